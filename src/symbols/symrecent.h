// The recent-key slots (Layer::RecentKeys), in front of the index: a name
// is mostly looked up again a few lines after its last use, and these
// slots, few and by the low bits of the key's hash, stay in the
// processor's cache where the index's (one per symbol, spread by the hash)
// do not. The index (symindex.cpp) is their only user.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/layers.h"

constexpr std::size_t RecentKeySlots = 4096;
static_assert((RecentKeySlots & (RecentKeySlots - 1)) == 0, "a mask picks the slot");

struct RecentKey {
    uint32_t record; // the record's number; 0: empty
    uint32_t hash;   // the key's full hash
};
extern RecentKey recentKeys[RecentKeySlots];

// The slot of a key with this hash: the caller compares the key itself.
inline const RecentKey* symRecentFind(uint32_t hash)
{
    if (!layerOn(Layer::RecentKeys))
        return nullptr;
    const RecentKey& slot = recentKeys[hash & (RecentKeySlots - 1)];
    return slot.record && slot.hash == hash ? &slot : nullptr;
}
inline void symRecentKeep(uint32_t hash, uint32_t number)
{
    if (layerOn(Layer::RecentKeys))
        recentKeys[hash & (RecentKeySlots - 1)] = RecentKey{number, hash};
}
// Whatever becomes of the key, its slot forgets it.
inline void symRecentForget(uint32_t hash)
{
    recentKeys[hash & (RecentKeySlots - 1)] = RecentKey{0, 0};
}
void symRecentClear();
