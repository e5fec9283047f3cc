// Source text in memory, with room in front of the cursor for pushed-back text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Initial push-back room in front of every buffer's text. The room grows
// when more text is pushed back than fits, so it never overflows.
constexpr std::size_t PushBackRoom = 1024;

struct BodyTape; // lexer/tape.h

// What the read-ahead keeps in a buffer: the scanner's tokens of this text
// read before (a macro body, a repeat run, an included file), or null; the
// entry it looks at next; whether the tape was looked for.
struct BufferTape {
    std::shared_ptr<const BodyTape> body;
    uint32_t next = 0;
    bool looked = false;
};

// What a buffer's watcher is told of, before it happens.
enum class BufferChange {
    Write,   // characters are pushed back in front of the cursor
    Move,    // the storage moves (the push-back room grows)
    Release, // the buffer is released
};

struct LexBuffer {
    char* text;                    // start of the text; NUL-terminated
    char* cursor;                  // next character to read
    uint32_t length;               // characters of the text, without the NUL
    int32_t atLineStart;           // 1 while the next token starts a line
    std::unique_ptr<char[]> block; // room + text + NUL
    std::size_t blockSize;         // bytes in use: the text's NUL is the last
    std::size_t blockCapacity;     // bytes allocated, blockSize or more
    std::size_t zeroBelow;         // the block's first bytes, all zero so far
    // Where the texts of the expansions being read end, innermost last, as
    // distances from the end of the block (they survive the room growing).
    std::vector<std::size_t> expansionEnds;
    // From this distance from text on, the text is the file's own: every
    // push-back so far wrote in front of it.
    std::ptrdiff_t ownFrom;
    // Told before the buffer changes (a reader of its text), or null.
    void (*watcher)(LexBuffer* buffer, BufferChange change);
    // The read-ahead's state of this buffer (lexer/tape.h).
    BufferTape tape;
    // The file the text was read from by readFileBuffer, with its size and
    // modification time as they were before the read; empty otherwise.
    std::string sourcePath;
    uintmax_t sourceSize;
    int64_t sourceTime;
};

extern LexBuffer* currentBuffer;

// Largest source file read into a buffer: its length, with the appended
// line feed, must fit the buffer's 32-bit length. A larger file is the
// fatal "Out of memory!", before anything is allocated for it.
constexpr std::size_t MaxSourceFileSize = UINT32_MAX - 1;

// fopen for a file to read, refusing what only looks openable: a folder
// opens on some systems but reads as an error or as a huge length. Null
// (errno set) when path names no readable file.
std::FILE* openInputFile(const char* path, const char* mode);

// Reads the whole file (appending a line feed) and normalises it; null when
// the file gives a read error (a folder, a device that fails), so it counts
// as a file that could not be opened.
LexBuffer* createFileBuffer(std::FILE* file);
// createFileBuffer for the file at path, or null when it cannot be opened
// or read.
// When the released buffer kept for reuse holds this file's text, not
// written into since, and the file has the same size and modification time
// as when it was read (and had not changed for FileSettleMilliseconds
// then), that text is taken again without reading: pass 2 re-opens the
// main file.
LexBuffer* readFileBuffer(const std::string& path);
// A file changed more recently than this when it is read may change again
// within one tick of the file system's clock, unseen: it is always read.
constexpr int FileSettleMilliseconds = 1000;
// Copies length characters of text; no normalisation.
LexBuffer* createTextBuffer(const char* text, std::size_t length);
// Small released buffers are kept for reuse (macro and repeat runs make
// and release one each), and the largest large one (the main file's, read
// again in pass 2).
void releaseBuffer(LexBuffer* buffer);
// Lets the kept large buffer go (each assembly starts without one).
void releaseKeptBuffer();
void setCurrentBuffer(LexBuffer* buffer);

// Cursor operations on currentBuffer. Pushing back may move the buffer's
// storage: callers re-read currentBuffer->cursor afterwards.
void skipInput(std::size_t n);
void stepBackInput(std::size_t n);
void unreadChar(char c);
void unreadText(const char* text, std::size_t length);

// The line the cursor stands in (the one a line feed just read ends), and
// the cursor's place in it: what hints quote. Text pushed back in front of
// the cursor (an expansion) overwrites what was read before it, so the
// line is the source's own text only when exact is set.
struct LineView {
    std::string_view text;
    std::size_t cursor;
    bool exact;
};
LineView currentLineText();

// The normalising pass over a NUL-terminated text: line ends become one
// line feed, comments become blanks. Changes characters in place.
void normaliseText(char* text);
