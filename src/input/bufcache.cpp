// Buffer reuse: released buffers are kept for the next ones, and the main
// file's text for pass 2.
#include "input/bufcache.h"

#include <memory>
#include <utility>

#include "base/layers.h"

namespace {

// Released buffers kept for the next allocations: every macro or repeat
// run reads a buffer of its own, and a kept one saves two allocations and
// two releases, the block's through the allocator's slow large-chunk path.
constexpr std::size_t BufferCacheSize = 4;
// Larger blocks (file texts) go back to the allocator.
constexpr std::size_t CachedBlockLimit = 64 * 1024;
std::unique_ptr<LexBuffer> bufferCache[BufferCacheSize];
std::size_t cachedBuffers = 0;
// The largest released block beyond that limit is kept as well: the main
// file's block is released just before pass 2 reads the file again, and
// reading into pages already mapped saves the faults of fresh ones.
// Never destroyed: releasing it would only cost time at exit.
std::unique_ptr<LexBuffer>& keptLargeBuffer = *new std::unique_ptr<LexBuffer>();

} // namespace

LexBuffer* bufCacheTake(std::size_t size)
{
    if (!layerOn(Layer::BufferReuse))
        return nullptr;
    if (size > CachedBlockLimit) {
        if (!keptLargeBuffer || keptLargeBuffer->blockCapacity < size)
            return nullptr;
        return keptLargeBuffer.release();
    }
    for (std::size_t i = cachedBuffers; i-- > 0;) {
        if (bufferCache[i]->blockCapacity < size)
            continue;
        LexBuffer* buffer = bufferCache[i].release();
        bufferCache[i] = std::move(bufferCache[--cachedBuffers]);
        return buffer;
    }
    return nullptr;
}

bool bufCacheKeep(LexBuffer* buffer)
{
    if (!layerOn(Layer::BufferReuse))
        return false;
    if (buffer->blockCapacity > CachedBlockLimit) {
        if (!keptLargeBuffer || keptLargeBuffer->blockCapacity < buffer->blockCapacity) {
            keptLargeBuffer.reset(buffer);
            return true;
        }
    } else if (cachedBuffers < BufferCacheSize) {
        bufferCache[cachedBuffers++].reset(buffer);
        return true;
    }
    return false;
}

LexBuffer* bufCacheTakeText(const std::string& path, uintmax_t size, int64_t time)
{
    LexBuffer* kept = keptLargeBuffer.get();
    if (!layerOn(Layer::BufferReuse) || !kept || kept->sourcePath.empty() || kept->sourcePath != path ||
        kept->sourceSize != size || kept->sourceTime != time || kept->ownFrom != 0)
        return nullptr;
    return keptLargeBuffer.release();
}

void bufCacheReleaseKept()
{
    keptLargeBuffer.reset();
}
