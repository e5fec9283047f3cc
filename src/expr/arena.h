// Bump storage for the values of the statement being parsed: token texts
// and RPN programs live here instead of inside the parser's value records,
// so copying a record costs a few words whatever its contents.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

class Arena {
public:
    // Fresh uninitialised space; never moves until reset.
    char* alloc(std::size_t n)
    {
        if (!top_ || static_cast<std::size_t>(end_ - top_) < n)
            newChunk(n);
        char* p = top_;
        top_ += n;
        used_ += n;
        return p;
    }
    // Copies n bytes and a NUL; returns the copy.
    char* copyText(const char* text, std::size_t n)
    {
        char* p = alloc(n + 1);
        if (n)
            std::memcpy(p, text, n);
        p[n] = 0;
        return p;
    }
    // Makes room for newLength bytes at data (which holds oldLength bytes):
    // in place when data is the newest allocation and the chunk has room,
    // otherwise a copy at a new place. Returns where the bytes now are.
    char* grow(char* data, std::size_t oldLength, std::size_t newLength)
    {
        // Inline for the usual cases: the newest value growing in its chunk,
        // and a first allocation that fits.
        const std::size_t room = static_cast<std::size_t>(end_ - top_);
        if (data && data >= base_ && data + oldLength == top_ && newLength >= oldLength &&
            room >= newLength - oldLength) {
            top_ += newLength - oldLength;
            used_ += newLength - oldLength;
            return data;
        }
        if (!data && top_ && room >= newLength)
            return alloc(newLength);
        return growElsewhere(data, oldLength, newLength);
    }
    // True when data + length is the end of the newest allocation.
    bool isTop(const char* data, std::size_t length) const;
    // Forgets everything; keeps the first chunk for reuse.
    void reset()
    {
        // The usual case, after every line: one chunk of the normal size.
        if (!spread_) {
            top_ = base_;
            used_ = 0;
            return;
        }
        resetChunks();
    }
    std::size_t bytesInUse() const;

    static constexpr std::size_t ChunkSize = 64 * 1024;

private:
    // Appends a chunk of at least minimum bytes and makes it current.
    char* newChunk(std::size_t minimum);
    // grow() for all but the in-place growth of the newest value.
    char* growElsewhere(char* data, std::size_t oldLength, std::size_t newLength);
    // reset() when there is no chunk yet or more than the normal one.
    void resetChunks();

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::size_t> chunkSizes_;
    // Not just the one chunk of the normal size (or no chunk at all).
    bool spread_ = true;
    char* base_ = nullptr; // start of the current chunk
    char* top_ = nullptr;
    char* end_ = nullptr;
    std::size_t used_ = 0;
};
