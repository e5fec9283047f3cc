// The symbol index: open addressing with linear probing over a
// power-of-two table beside the buckets, so that a look-up costs the same
// however many symbols there are. Without it (Layer::SymbolIndex off) a
// look-up walks its bucket's chain.
#include "symbols/symindex.h"

std::size_t symbolSharedKeys = 0;

#include <cstring>
#include <vector>

#include "base/layers.h"
#include "symbols/symname.h"
#include "symbols/symrecent.h"

namespace {

// The index: open addressing with linear probing over a power-of-two
// table, each slot holding the key's full hash and the number of the first
// record of the key in bucket order. A lookup touches one slot and, on a
// hash match, the record: no allocation, no list walked. Every caller
// creates a symbol only when its key is not found, so a key has one linked
// record; should a second one come, it is counted, and the removal of the
// first then looks for its successor.
struct SymbolSlot {
    uint32_t record; // the record's number (symbolRecord); 0: an empty slot
    uint32_t hash;   // the key's hash; its low bits give the home slot
};

constexpr std::size_t SymbolIndexInitialSlots = 1024;

std::vector<SymbolSlot>& symbolSlots = *new std::vector<SymbolSlot>();
std::size_t symbolSlotsUsed = 0;

uint64_t symMix(uint64_t h)
{
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

uint32_t symKeyHash(std::string_view name, const Symbol* scope)
{
    // Words of the name, not its bytes: a byte-wise hash waits for one
    // multiplication per character. The first and the last word cover
    // every length, as in symNameEquals; then the scope is mixed in so
    // that the low bits spread well.
    const char* p = name.data();
    const std::size_t n = name.size();
    uint64_t h = n;
    if (n >= sizeof(uint64_t)) {
        for (std::size_t i = 0; i + sizeof(uint64_t) < n; i += sizeof(uint64_t))
            h = symMix(h ^ symLoadWord<uint64_t>(p + i));
        h = symMix(h ^ symLoadWord<uint64_t>(p + n - sizeof(uint64_t)));
    } else if (n >= sizeof(uint32_t)) {
        h = symMix(h ^ symLoadWord<uint32_t>(p) ^ (uint64_t{symLoadWord<uint32_t>(p + n - sizeof(uint32_t))} << 32));
    } else if (n > 0) {
        const auto byte = [](char c) { return uint64_t{static_cast<unsigned char>(c)}; };
        h = symMix(h ^ byte(p[0]) ^ (byte(p[n / 2]) << 8) ^ (byte(p[n - 1]) << 16));
    }
    h ^= reinterpret_cast<uintptr_t>(scope) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

bool symSlotMatches(const SymbolSlot& slot, uint32_t hash, std::string_view name, const Symbol* scope)
{
    if (slot.hash != hash)
        return false;
    const Symbol* s = symbolRecord(slot.record);
    return s->scope == scope && symbolNameEquals(s->name, name);
}

// The slot of the key, or the empty slot where it would go.
std::size_t symSlotFor(uint32_t hash, std::string_view name, const Symbol* scope)
{
    const std::size_t mask = symbolSlots.size() - 1;
    std::size_t i = hash & mask;
    while (symbolSlots[i].record && !symSlotMatches(symbolSlots[i], hash, name, scope))
        i = (i + 1) & mask;
    return i;
}

void symIndexGrow()
{
    std::vector<SymbolSlot> old = std::move(symbolSlots);
    symbolSlots.assign(old.empty() ? SymbolIndexInitialSlots : old.size() * 2, SymbolSlot{0, 0});
    const std::size_t mask = symbolSlots.size() - 1;
    for (const SymbolSlot& slot : old) {
        if (!slot.record)
            continue;
        std::size_t i = slot.hash & mask;
        while (symbolSlots[i].record)
            i = (i + 1) & mask;
        symbolSlots[i] = slot;
    }
}

// Empties slot i and moves later slots of the probe run back into the gap.
void symIndexErase(std::size_t i)
{
    const std::size_t mask = symbolSlots.size() - 1;
    std::size_t j = i;
    for (;;) {
        j = (j + 1) & mask;
        if (!symbolSlots[j].record)
            break;
        const std::size_t home = symbolSlots[j].hash & mask;
        // The slot may fill the gap unless its home lies cyclically in (i, j].
        const bool homeBetween = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (!homeBetween) {
            symbolSlots[i] = symbolSlots[j];
            i = j;
        }
    }
    symbolSlots[i] = SymbolSlot{0, 0};
    symbolSlotsUsed--;
}

} // namespace

void symIndexAdd(Symbol* symbol, uint32_t number)
{
    if (!layerOn(Layer::SymbolIndex))
        return;
    // At most half full, so probe runs stay short.
    if ((symbolSlotsUsed + 1) * 2 > symbolSlots.size())
        symIndexGrow();
    const uint32_t hash = symKeyHash(symbol->name, symbol->scope);
    SymbolSlot& slot = symbolSlots[symSlotFor(hash, symbol->name, symbol->scope)];
    if (slot.record) {
        symbolSharedKeys++;
        return;
    }
    slot = SymbolSlot{number, hash};
    symbolSlotsUsed++;
}

void symIndexRemove(Symbol* symbol)
{
    if (!layerOn(Layer::SymbolIndex) || symbolSlots.empty())
        return;
    const uint32_t hash = symKeyHash(symbol->name, symbol->scope);
    symRecentForget(hash);
    const std::size_t i = symSlotFor(hash, symbol->name, symbol->scope);
    SymbolSlot& slot = symbolSlots[i];
    if (!slot.record)
        return;
    if (symbolRecord(slot.record) != symbol) {
        symbolSharedKeys--; // a later record of a shared key
        return;
    }
    if (symbolSharedKeys > 0) {
        // Rare: another record may have the same key; the earliest one in
        // its bucket takes over.
        for (Symbol* s = symbolBuckets[symbolHash(symbol->name)]; s; s = s->next) {
            if (s != symbol && s->scope == symbol->scope && s->name == symbol->name) {
                slot.record = symbolNumberOf(s);
                symbolSharedKeys--;
                return;
            }
        }
    }
    symIndexErase(i);
}

uint32_t symIndexFind(std::string_view name, const Symbol* scope)
{
    if (symbolSlots.empty())
        return 0;
    const uint32_t hash = symKeyHash(name, scope);
    if (const RecentKey* recent = symRecentFind(hash)) {
        const Symbol* s = symbolRecord(recent->record);
        if (s->scope == scope && symbolNameEquals(s->name, name))
            return recent->record;
    }
    const uint32_t record = symbolSlots[symSlotFor(hash, name, scope)].record;
    if (record)
        symRecentKeep(hash, record);
    return record;
}

void symIndexClear()
{
    std::vector<SymbolSlot>().swap(symbolSlots);
    symbolSlotsUsed = 0;
    symbolSharedKeys = 0;
    symRecentClear();
}
