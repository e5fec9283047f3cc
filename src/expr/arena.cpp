// Chunked bump allocator for the per-line values of the parser.
#include "expr/arena.h"

#include <algorithm>
#include <cstring>

char* Arena::newChunk(std::size_t minimum)
{
    const std::size_t size = std::max(ChunkSize, minimum);
    chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
    chunkSizes_.push_back(size);
    base_ = top_ = chunks_.back().get();
    end_ = top_ + size;
    spread_ = chunks_.size() != 1 || size != ChunkSize;
    return top_;
}

bool Arena::isTop(const char* data, std::size_t length) const
{
    if (!data || !top_)
        return false;
    return data >= base_ && data + length == top_;
}

char* Arena::growElsewhere(char* data, std::size_t oldLength, std::size_t newLength)
{
    if (isTop(data, oldLength)) {
        if (newLength <= oldLength) {
            top_ = data + newLength;
            used_ -= oldLength - newLength;
            return data;
        }
        const std::size_t extra = newLength - oldLength;
        if (static_cast<std::size_t>(end_ - top_) >= extra) {
            top_ += extra;
            used_ += extra;
            return data;
        }
    }
    // A fresh chunk with room to spare, so that a value growing a byte at a
    // time is copied only a logarithmic number of times.
    if (!top_ || static_cast<std::size_t>(end_ - top_) < newLength)
        newChunk(newLength > ChunkSize / 2 ? newLength * 2 : newLength);
    char* p = alloc(newLength);
    if (data && oldLength)
        std::memcpy(p, data, std::min(oldLength, newLength));
    return p;
}

void Arena::resetChunks()
{
    if (chunks_.empty()) {
        base_ = top_ = end_ = nullptr;
    } else {
        // The first chunk is kept; a chunk made larger for one big value is
        // not worth keeping at that size.
        if (chunkSizes_.front() != ChunkSize) {
            chunks_.front() = std::unique_ptr<char[]>(new char[ChunkSize]);
            chunkSizes_.front() = ChunkSize;
        }
        chunks_.resize(1);
        chunkSizes_.resize(1);
        base_ = top_ = chunks_.front().get();
        end_ = top_ + ChunkSize;
    }
    used_ = 0;
    spread_ = chunks_.empty();
}

std::size_t Arena::bytesInUse() const
{
    return used_;
}
