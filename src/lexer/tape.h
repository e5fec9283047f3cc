// Read-ahead of the main source file. While the parser works through the
// file, a second thread scans it ahead with a snapshot of the lexer's tables
// and leaves the tokens on a tape (a ring of entries keyed by their offset
// in the text). The scanner takes a token from the tape only when it stands
// at exactly that offset in the file's own text, in normal mode, with the
// tables unchanged, and a name there is not a string equate; everything else
// (push-backs, macro arguments, interpolation, escapes, fixed-point literals)
// is scanned as before. A token depends only on the text from its first
// character on, so a taped token is the one the scanner would have made.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/buffer.h"
#include "lexer/tokens.h"

enum class TapeMode {
    Off,    // no read-ahead
    Thread, // a second thread reads ahead of the parser
    Inline, // the whole file is read ahead at once (tests, fuzzing)
};

// A setting: Thread on machines with two or more hardware threads, else
// Off. resetTape leaves it.
extern TapeMode tapeMode;

// Entries of the ring a reading thread fills; it waits while the ring is full.
constexpr std::size_t TapeRingEntries = std::size_t{1} << 16;
// Restarts of the reading thread in one file (after it fell behind a write
// into the text) before the file is scanned without it.
constexpr int MaxTapeRestarts = 64;
// Tokens longer than this are left to the scanner.
constexpr uint32_t MaxTapeTokenLength = 0xFFFF;

// Kinds from Name on carry a text.
enum class TapeKind : uint8_t { Keyword, Char, Number, Name, String };

// TapeEntry::gap of an entry that does not follow the one before it on
// the tape with nothing but blanks between.
constexpr uint8_t TapeNoChain = 0xFF;

struct TapeEntry {
    uint32_t offset; // of the token's first character in the text
    uint16_t length; // characters of the token
    TapeKind kind;
    uint8_t gap;    // blanks after the entry before it, or TapeNoChain
    int32_t code;   // token code (a name's as in the middle of a line)
    int32_t number; // value (Number)
};

// Starts reading ahead over buffer's text (a file just opened and
// normalised) with the lexer's tables as they are now; the buffer must stay
// current's main file until it is released.
void tapeAttach(LexBuffer* buffer);
// Stops the reader and forgets the tape.
void tapeDetach();
// The tables changed (an option): the tape no longer matches them.
void tapeTablesChanged();
void resetTape();

// Texts other than the main file's (macro bodies, repeat runs, included
// files) get a tape of their own, made when the scanner first reads them
// and found again when the same text comes back with the same tables: a
// macro's body is scanned once, not on every call.
struct BodyTape {
    std::string text;
    std::vector<TapeEntry> entries; // by offset
    uint32_t generation;            // tapeGeneration when made
};
// Texts longer than this get no tape of their own.
constexpr std::size_t MaxBodyTapeText = std::size_t{1} << 20;
// Bytes of texts and entries the kept tapes may hold; past it they are
// forgotten and kept anew.
constexpr std::size_t BodyTapeCacheBytes = std::size_t{8} << 20;

// Changes whenever the lexer's tables change.
extern uint32_t tapeGeneration;
// Gives buffer the tape of its text, unless something was pushed into it.
void tapeAttachBody(LexBuffer* buffer);

// The entry of buffer's own tape for the token at p, or null; entries
// before p are passed. The scanner takes it with ++buffer->tape.next.
inline const TapeEntry* tapeFindIn(LexBuffer* buffer, const char* p)
{
    const BodyTape& tape = *buffer->tape.body;
    const std::ptrdiff_t offset = p - buffer->text;
    if (tape.generation != tapeGeneration || offset < buffer->ownFrom)
        return nullptr;
    const std::size_t count = tape.entries.size();
    std::size_t i = buffer->tape.next;
    while (i < count && tape.entries[i].offset < offset)
        i++;
    buffer->tape.next = static_cast<uint32_t>(i);
    return i < count && tape.entries[i].offset == offset ? &tape.entries[i] : nullptr;
}

// The buffer whose text is taped, or null.
extern const LexBuffer* tapeBuffer;
// The entry for the token at p in tapeBuffer's text, or null; entries before
// p are dropped. The entry stays valid until tapeConsume.
const TapeEntry* tapeFind(const char* p);
// When the cursor stands where the last entry taken ended and the next
// entry follows it with blanks only between, that entry (and *start, where
// its token starts); else null. Spares the scanner the offset and blanks.
const TapeEntry* tapeFindChained(const char* cursor, const char** start);
// The entry tapeFind or tapeFindChained returned was used; its token ends
// at end.
void tapeConsume(const char* end);
