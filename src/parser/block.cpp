// The capture of REPT and MACRO bodies and the skipping of IF branches, on the raw text.
#include "parser/block.h"

#include <cstddef>
#include <new>
#include <utility>

#include "base/diag.h"
#include "input/buffer.h"
#include "input/context.h"
#include "listing/listing.h"

CapturedBlock capturedBlock;

CapturedBlock takeCapturedBlock()
{
    CapturedBlock body = std::move(capturedBlock);
    // A moved-from string has an unspecified value and the length would keep its old number, so
    // both are reset for the next capture.
    capturedBlock = CapturedBlock{};
    return body;
}

namespace {

bool isBlockBlank(char c)
{
    // NUL counts as a blank, so a closing word at the very end of the buffer is still recognised.
    return c == 0 || c == '\t' || c == '\n' || c == ' ';
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The word (upper case) stands at p between block blanks. The character
// before p is readable: buffers keep room in front of their text.
bool isBlockWord(const char* p, const char* word)
{
    // Looking at the character in front keeps a word such as MYENDR from matching ENDR.
    if (!isBlockBlank(p[-1]))
        return false;
    std::size_t i = 0;
    for (; word[i]; i++)
        if (upper(p[i]) != word[i])
            return false;
    return isBlockBlank(p[i]);
}

struct BlockWord {
    const char* word;
    int length;
};

enum class ScanKind { Repeat, Macro, FalseBranch, ElseBranch };

// Walks from start with a depth counter and a string flag; returns where
// the scan ended (at the NUL or where the depth became 0) and whether the
// closing word was found.
const char* scanBlock(const char* start, ScanKind kind, bool& closed)
{
    // Branch scans count lines as they go. Captures leave that to captureBody, so that an error
    // for an unterminated block is reported at the opening line.
    const bool countLines = kind == ScanKind::FalseBranch || kind == ScanKind::ElseBranch;
    int depth = 1;
    bool inString = false;
    const char* p = start;
    while (*p && depth > 0) {
        if (countLines && *p == '\n')
            currentLine++;
        if (inString) {
            // Stepping over the pair keeps an escaped quote from ending the string. The step is 1
            // when NUL follows, so the scan cannot pass the terminator.
            if (*p == '\\')
                p += p[1] ? 2 : 1; // the escaped character is not examined
            else {
                if (*p == '"')
                    inString = false;
                p++;
            }
            continue;
        }
        switch (kind) {
        case ScanKind::Repeat:
        case ScanKind::Macro: {
            const char* open = kind == ScanKind::Repeat ? "REPT" : "MACRO";
            const char* close = kind == ScanKind::Repeat ? "ENDR" : "ENDM";
            if (isBlockWord(p, open)) {
                depth++;
                // The scan stops right behind the word, on the blank that ends it, which can also
                // be the blank in front of the next word.
                p += kind == ScanKind::Repeat ? 4 : 5;
                continue;
            }
            if (isBlockWord(p, close)) {
                depth--;
                p += 4;
                continue;
            }
            break;
        }
        case ScanKind::FalseBranch:
        case ScanKind::ElseBranch:
            if (isBlockWord(p, "IF")) {
                depth++;
                p += 2;
                continue;
            }
            // ELSE ends the skip only at depth 1; one inside a nested IF belongs to that IF and is
            // passed over as plain text.
            if (kind == ScanKind::FalseBranch && depth == 1 && isBlockWord(p, "ELSE")) {
                depth = 0;
                p += 4;
                continue;
            }
            if (isBlockWord(p, "ENDC")) {
                // The ENDC that closes the skipped branch is left unread for the parser, while a
                // nested one is consumed here.
                if (depth != 1)
                    p += 4;
                depth--;
                continue;
            }
            break;
        }
        if (*p == '"')
            inString = true;
        p++;
    }
    closed = depth == 0;
    return p;
}

bool captureBody(ScanKind kind, const char* unterminated, const char* noMemory)
{
    const char* start = currentBuffer->cursor;
    bool closed = false;
    const char* end = scanBlock(start, kind, closed);
    const std::size_t scanned = static_cast<std::size_t>(end - start);
    if (!closed) {
        // The buffer ended first: report at the opening line, then count the
        // lines passed over and keep nothing.
        reportError(unterminated);
        for (const char* p = start; p < end; p++)
            if (*p == '\n')
                currentLine++;
        skipInput(scanned);
        return false;
    }
    // The scan ended just behind ENDR or ENDM. For "\n nop\n ENDR" it covers 11 characters, and
    // the body is the first 7.
    const std::size_t bodyLength = scanned - 4; // the closing word has 4 letters
    try {
        capturedBlock.text.assign(start, bodyLength);
    } catch (const std::bad_alloc&) {
        reportFatal(noMemory);
    }
    capturedBlock.length = static_cast<uint32_t>(bodyLength);
    if (listActive)
        listCaptured(start);
    // Newlines are counted after the listing call, bringing currentLine to the line of the closing
    // word.
    for (char c : capturedBlock.text)
        if (c == '\n')
            currentLine++;
    skipInput(scanned);
    return true;
}

void skipBranch(ScanKind kind)
{
    // A branch whose end is not found is skipped to the end of the buffer, with no error raised
    // here.
    const char* start = currentBuffer->cursor;
    bool closed = false;
    const char* end = scanBlock(start, kind, closed);
    if (listActive)
        listSkipped(start, end);
    skipInput(static_cast<std::size_t>(end - start));
    // The newline put back gives the parser a line end to complete the IF or ELSE line. Completing
    // it raises currentLine once more, so one is taken off beforehand.
    unreadChar('\n');
    currentLine--;
}

} // namespace

bool captureRepeatBody()
{
    return captureBody(ScanKind::Repeat, "Unterminated REPT block", "No mem for REPT block");
}

bool captureMacroBody()
{
    return captureBody(ScanKind::Macro, "Unterminated MACRO definition", "No mem for MACRO definition");
}

void skipFalseBranch()
{
    skipBranch(ScanKind::FalseBranch);
}

void skipElseBranch()
{
    skipBranch(ScanKind::ElseBranch);
}
