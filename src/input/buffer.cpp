// Source buffers: the text lies behind a zero-filled room into which the
// lexer pushes characters back. The room grows on demand, so a push-back of
// any length fits; growing moves the storage, never the text's content.
#include "input/buffer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "base/diag.h"
#include "input/bufcache.h"

LexBuffer* currentBuffer = nullptr;

namespace {

// Bytes read per step from a file whose size cannot be found by seeking.
constexpr std::size_t FileReadChunk = 64 * 1024;

// The buffer's text begins room bytes into its block, and reading starts
// over: the room is zero-filled (a kept block's only where earlier texts
// pushed characters back), the cursor at the text's start, nothing pushed,
// watched or taped.
void startOver(LexBuffer* buffer, std::size_t room)
{
    if (buffer->zeroBelow < room)
        std::memset(buffer->block.get() + buffer->zeroBelow, 0, room - buffer->zeroBelow);
    buffer->zeroBelow = room;
    buffer->text = buffer->block.get() + room;
    buffer->cursor = buffer->text;
    buffer->atLineStart = 1;
    buffer->ownFrom = 0;
    buffer->expansionEnds.clear();
    buffer->watcher = nullptr;
    buffer->tape.body.reset();
    buffer->tape.next = 0;
    buffer->tape.looked = false;
}

// A block of room + textCapacity bytes whose room is zero-filled; the text
// part is left for the caller to fill.
LexBuffer* allocateBuffer(std::size_t textCapacity)
{
    const std::size_t size = PushBackRoom + textCapacity;
    LexBuffer* buffer = bufCacheTake(size);
    if (!buffer) {
        try {
            auto made = std::make_unique<LexBuffer>();
            made->block = std::make_unique_for_overwrite<char[]>(size);
            made->blockCapacity = size;
            made->zeroBelow = 0;
            buffer = made.release();
        } catch (const std::bad_alloc&) {
            reportFatal("Out of memory!");
        }
    }
    buffer->blockSize = size;
    startOver(buffer, PushBackRoom);
    buffer->sourcePath.clear();
    return buffer;
}

// A file's size and modification time, when it is a regular file that has
// not changed for FileSettleMilliseconds.
struct FileStamp {
    bool valid = false;
    uintmax_t size = 0;
    int64_t time = 0;
};

FileStamp fileStampOf(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(path, error) || error)
        return {};
    const uintmax_t size = fs::file_size(path, error);
    if (error)
        return {};
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error || fs::file_time_type::clock::now() - time < std::chrono::milliseconds(FileSettleMilliseconds))
        return {};
    return {true, size, static_cast<int64_t>(time.time_since_epoch().count())};
}

// The kept buffer when it holds the text of the file at path as read, and
// the file is as it was then; its cursor and state start over.
LexBuffer* takeUnchangedText(const std::string& path, const FileStamp& stamp)
{
    if (!stamp.valid)
        return nullptr;
    LexBuffer* kept = bufCacheTakeText(path, stamp.size, stamp.time);
    if (kept)
        startOver(kept, static_cast<std::size_t>(kept->text - kept->block.get()));
    return kept;
}

// The file's size by seeking, or -1 when the stream cannot seek.
long fileSize(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

// Makes room for n more characters in front of the cursor of the current
// buffer, keeping one spare byte before them (readers look one back).
void ensureRoom(std::size_t n)
{
    LexBuffer* b = currentBuffer;
    const std::size_t available = static_cast<std::size_t>(b->cursor - b->block.get());
    if (available > n)
        return;
    if (b->watcher)
        b->watcher(b, BufferChange::Move);
    const std::size_t oldRoom = static_cast<std::size_t>(b->text - b->block.get());
    const std::size_t shortfall = n + 1 - available;
    const std::size_t newRoom = std::max(oldRoom * 2, oldRoom + shortfall + PushBackRoom);
    const std::size_t growth = newRoom - oldRoom;
    std::unique_ptr<char[]> block;
    try {
        block = std::make_unique_for_overwrite<char[]>(b->blockSize + growth);
    } catch (const std::bad_alloc&) {
        reportFatal("Out of memory!");
    }
    std::memset(block.get(), 0, growth);
    std::memcpy(block.get() + growth, b->block.get(), b->blockSize);
    const std::ptrdiff_t textOffset = b->text - b->block.get();
    const std::ptrdiff_t cursorOffset = b->cursor - b->block.get();
    b->block = std::move(block);
    b->blockSize += growth;
    b->blockCapacity = b->blockSize;
    b->zeroBelow += growth;
    b->text = b->block.get() + textOffset + growth;
    b->cursor = b->block.get() + cursorOffset + growth;
}

// Characters are about to be pushed back in front of the cursor.
void notePushBack(LexBuffer* b)
{
    if (b->watcher)
        b->watcher(b, BufferChange::Write);
    b->ownFrom = std::max(b->ownFrom, b->cursor - b->text);
}

// Characters were written from the cursor on: the zero part ends there.
void noteWrite(LexBuffer* b)
{
    b->zeroBelow = std::min(b->zeroBelow, static_cast<std::size_t>(b->cursor - b->block.get()));
}

} // namespace

std::FILE* openInputFile(const char* path, const char* mode)
{
    std::FILE* file = std::fopen(path, mode);
    if (!file)
        return nullptr;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

LexBuffer* createFileBuffer(std::FILE* file)
{
    const long size = fileSize(file);
    LexBuffer* buffer = nullptr;
    std::size_t n = 0;
    if (size >= 0) {
        if (static_cast<unsigned long>(size) > MaxSourceFileSize)
            reportFatal("Out of memory!");
        // Line feed and NUL after the text.
        buffer = allocateBuffer(static_cast<std::size_t>(size) + 2);
        n = std::fread(buffer->text, 1, static_cast<std::size_t>(size), file);
    } else {
        std::vector<char> data;
        for (;;) {
            const std::size_t old = data.size();
            if (old > MaxSourceFileSize)
                reportFatal("Out of memory!");
            data.resize(old + FileReadChunk);
            const std::size_t got = std::fread(data.data() + old, 1, FileReadChunk, file);
            data.resize(old + got);
            if (got < FileReadChunk)
                break;
        }
        n = data.size();
        if (n > MaxSourceFileSize)
            reportFatal("Out of memory!");
        buffer = allocateBuffer(n + 2);
        std::memcpy(buffer->text, data.data(), n);
    }
    if (std::ferror(file)) {
        releaseBuffer(buffer);
        return nullptr;
    }
    buffer->text[n] = '\n';
    buffer->text[n + 1] = '\0';
    buffer->length = static_cast<uint32_t>(n + 1);
    normaliseText(buffer->text);
    return buffer;
}

LexBuffer* readFileBuffer(const std::string& path)
{
    // The stamp before the file is opened: a change after it shows as a
    // different stamp next time.
    const FileStamp stamp = fileStampOf(path);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openInputFile(path.c_str(), "r"), std::fclose);
    if (!file)
        return nullptr;
    if (LexBuffer* again = takeUnchangedText(path, stamp))
        return again;
    LexBuffer* buffer = createFileBuffer(file.get());
    if (!buffer)
        return nullptr;
    // Only a text read whole, as large as the stamp says.
    if (stamp.valid && std::size_t{buffer->length} == stamp.size + 1) {
        buffer->sourcePath = path;
        buffer->sourceSize = stamp.size;
        buffer->sourceTime = stamp.time;
    }
    return buffer;
}

LexBuffer* createTextBuffer(const char* text, std::size_t length)
{
    LexBuffer* buffer = allocateBuffer(length + 1);
    if (length)
        std::memcpy(buffer->text, text, length);
    buffer->text[length] = '\0';
    buffer->length = static_cast<uint32_t>(length);
    return buffer;
}

void releaseBuffer(LexBuffer* buffer)
{
    if (!buffer)
        return;
    if (buffer->watcher)
        buffer->watcher(buffer, BufferChange::Release);
    if (buffer == currentBuffer)
        currentBuffer = nullptr;
    buffer->tape.body.reset();
    if (!bufCacheKeep(buffer))
        delete buffer;
}

void releaseKeptBuffer()
{
    bufCacheReleaseKept();
}

void setCurrentBuffer(LexBuffer* buffer)
{
    currentBuffer = buffer;
}

void skipInput(std::size_t n)
{
    // Never past the block's final NUL.
    char* last = currentBuffer->block.get() + currentBuffer->blockSize - 1;
    const std::size_t left = static_cast<std::size_t>(last - currentBuffer->cursor);
    currentBuffer->cursor += std::min(n, left);
}

void stepBackInput(std::size_t n)
{
    // The cursor stays inside the block even when the characters in front
    // were pushed-back text since dropped: the room grows to hold the step.
    ensureRoom(n);
    currentBuffer->cursor -= n;
}

void unreadChar(char c)
{
    notePushBack(currentBuffer);
    ensureRoom(1);
    *--currentBuffer->cursor = c;
    noteWrite(currentBuffer);
}

void unreadText(const char* text, std::size_t length)
{
    if (length == 0)
        return;
    notePushBack(currentBuffer);
    ensureRoom(length);
    currentBuffer->cursor -= length;
    std::memmove(currentBuffer->cursor, text, length);
    noteWrite(currentBuffer);
}

void normaliseText(char* text)
{
    char* p = text;
    for (;;) {
        // Plain text runs to a NUL, a quote, a carriage return or a
        // semicolon, found by the library's block scan. A line feed does not
        // end it: it changes only when a carriage return follows, and that
        // is seen from the carriage return.
        char* const run = p;
        p += std::strcspn(p, "\"\r;");
        switch (*p) {
        case '\0':
            return;
        case '"':
            // A string runs to the next quote, across line ends, untouched.
            p++;
            p += std::strcspn(p, "\"");
            if (*p)
                p++;
            break;
        case '\r':
            // A line feed skipped just before pairs with it; one that an
            // earlier step consumed or wrote is no longer free to.
            if (p > run && p[-1] == '\n') {
                p[-1] = ' ';
                *p++ = '\n';
            } else if (p[1] == '\n') {
                *p = ' ';
                p += 2;
            } else {
                *p++ = '\n';
            }
            break;
        default: { // ';'
            // A comment ends at any line end, a lone carriage return
            // included, so that every kind of line end counts the same.
            const std::size_t length = std::strcspn(p, "\n\r");
            std::memset(p, ' ', length);
            p += length;
            break;
        }
        }
    }
}

LineView currentLineText()
{
    if (!currentBuffer || !currentBuffer->block)
        return {};
    const char* first = currentBuffer->block.get();
    const char* cursor = currentBuffer->cursor;
    const char* end = cursor;
    if (end > first && end[-1] == '\n') {
        cursor = --end;
    } else {
        while (*end && *end != '\n')
            end++;
    }
    // The room in front of the text is zero where nothing was pushed back.
    const char* start = cursor;
    while (start > first && start[-1] != '\n' && start[-1] != '\0')
        start--;
    const bool exact = start >= currentBuffer->text && start - currentBuffer->text >= currentBuffer->ownFrom;
    return {std::string_view(start, static_cast<std::size_t>(end - start)), static_cast<std::size_t>(cursor - start),
            exact};
}
