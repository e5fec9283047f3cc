// PURGE replayed in pass 2: the records of each purged name, by stretch.
#include "symbols/purgechain.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/pass.h"
#include "symbols/symbol.h"

namespace {

struct ChainKey {
    std::string_view name; // held by the symbol table
    const Symbol* scope;
    bool operator==(const ChainKey&) const = default;
};

struct ChainKeyHash {
    std::size_t operator()(const ChainKey& key) const
    {
        return std::hash<std::string_view>{}(key.name) ^ (std::hash<const void*>{}(key.scope) * 0x9E3779B97F4A7C15ull);
    }
};

// A record pass 2 shows again, and the stretch it stands for (the count of
// the name's PURGEs before it).
struct ChainShown {
    uint32_t stretch;
    uint32_t number; // its record number, for the index
    Symbol* record;
};

struct PurgeChain {
    // In stretch order; only labels, macros and placeholders: an equate's
    // stretch has no entry, its definition makes the record again.
    std::vector<ChainShown> shown;
    uint32_t purges = 0;       // PURGEs of the name in this pass
    std::size_t nextShown = 0; // pass 2: the first entry not shown yet
};

// Never destroyed, like the table's other owners.
std::unordered_map<ChainKey, PurgeChain, ChainKeyHash>& purgeChains =
    *new std::unordered_map<ChainKey, PurgeChain, ChainKeyHash>();

bool chainKeptForPass2(const Symbol* s)
{
    return !(s->flags & SymbolPassLocalKinds);
}

// Links the entry of this stretch, if it has one and the name has no
// record now (as in pass 1, where the PURGE had just unlinked it).
void chainShow(const ChainKey& key, PurgeChain& chain)
{
    while (chain.nextShown < chain.shown.size() && chain.shown[chain.nextShown].stretch < chain.purges)
        chain.nextShown++; // pass 2 purged more often here than pass 1
    if (chain.nextShown == chain.shown.size() || chain.shown[chain.nextShown].stretch != chain.purges)
        return;
    const ChainShown& entry = chain.shown[chain.nextShown++];
    if (!findSymbolIn(key.name, key.scope))
        relinkSymbol(entry.record, entry.number);
}

} // namespace

bool purgeChainUnlink(Symbol* s)
{
    const ChainKey key{s->name, s->scope};
    if (pass == 1) {
        PurgeChain& chain = purgeChains[key];
        const bool kept = chainKeptForPass2(s);
        if (kept)
            chain.shown.push_back(ChainShown{chain.purges, symbolLinkedNumber(s), s});
        chain.purges++;
        unlinkSymbol(s);
        return kept;
    }
    unlinkSymbol(s);
    const auto found = purgeChains.find(key);
    if (found != purgeChains.end()) {
        found->second.purges++;
        chainShow(key, found->second);
    }
    return false;
}

void purgeChainRewind()
{
    for (auto& [key, chain] : purgeChains) {
        // The record of the last stretch, if it survived the removal of
        // the equates, is shown again when pass 2 reaches that stretch.
        if (Symbol* last = findSymbolIn(key.name, key.scope)) {
            chain.shown.push_back(ChainShown{chain.purges, symbolLinkedNumber(last), last});
            unlinkSymbol(last);
        }
        chain.purges = 0;
        chain.nextShown = 0;
        chainShow(key, chain);
    }
}

void purgeChainClear()
{
    purgeChains.clear();
}
