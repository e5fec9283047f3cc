// The symbol table. The 73 buckets keep every chain in creation order (the
// order the object file follows); beside them a hash index on (name, scope)
// makes a lookup cost the same however many symbols there are.
#include "symbols/symbol.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/diag.h"
#include "base/layers.h"
#include "base/pass.h"

Symbol* currentScope = nullptr;
Symbol* symbolBuckets[SymbolBuckets] = {};

namespace {

Symbol* symbolTails[SymbolBuckets] = {};

// The owners below are never destroyed: nothing is released when the
// program ends (it would only cost time at exit).

// Every record ever created, in chunks that never move. Unlinked ones
// (PURGE, the removal before pass 2) stay here, so currentScope, scopes of
// local labels and the object file's list never point at freed memory.
constexpr std::size_t SymbolChunkRecords = 1024;
std::vector<std::unique_ptr<Symbol[]>>& symbolChunks = *new std::vector<std::unique_ptr<Symbol[]>>();
std::size_t symbolChunkUsed = SymbolChunkRecords; // records used in the last chunk

// The prev of every unlinked record: linked or not is one compare, with no
// need to hash the name for the bucket of a chain's head.
Symbol& unlinkedMark = *new Symbol();

Symbol* symNewRecord()
{
    if (symbolChunkUsed == SymbolChunkRecords) {
        symbolChunks.push_back(std::make_unique<Symbol[]>(SymbolChunkRecords));
        symbolChunkUsed = 0;
    }
    return &symbolChunks.back()[symbolChunkUsed++];
}

// The chars of every name, likewise in chunks that never move; a name
// longer than a chunk gets one of its own.
constexpr std::size_t SymbolNameChunkSize = 64 * 1024;
std::vector<std::unique_ptr<char[]>>& nameChunks = *new std::vector<std::unique_ptr<char[]>>();
char* nameCursor = nullptr;
std::size_t nameChunkFree = 0; // chars left after nameCursor

std::string_view symKeepName(std::string_view name)
{
    if (name.empty())
        return {};
    if (name.size() > SymbolNameChunkSize) {
        nameChunks.push_back(std::make_unique_for_overwrite<char[]>(name.size()));
        std::memcpy(nameChunks.back().get(), name.data(), name.size());
        return {nameChunks.back().get(), name.size()};
    }
    if (name.size() > nameChunkFree) {
        nameChunks.push_back(std::make_unique_for_overwrite<char[]>(SymbolNameChunkSize));
        nameCursor = nameChunks.back().get();
        nameChunkFree = SymbolNameChunkSize;
    }
    std::memcpy(nameCursor, name.data(), name.size());
    const std::string_view kept(nameCursor, name.size());
    nameCursor += name.size();
    nameChunkFree -= name.size();
    return kept;
}

// The index: open addressing with linear probing over a power-of-two
// table, each slot holding the key's full hash and the number of the first
// record of the key in bucket order. A lookup touches one slot and, on a
// hash match, the record: no allocation, no list walked. Every caller
// creates a symbol only when its key is not found, so a key has one linked
// record; should a second one come, it is counted, and the removal of the
// first then looks for its successor.
struct SymbolSlot {
    uint32_t record; // the record's number (symRecord); 0: an empty slot
    uint32_t hash;   // the key's hash; its low bits give the home slot
};

constexpr std::size_t SymbolIndexInitialSlots = 1024;

std::vector<SymbolSlot>& symbolSlots = *new std::vector<SymbolSlot>();
std::size_t symbolSlotsUsed = 0;
std::size_t symbolSharedKeys = 0; // records added under a key already held

// Keys found lately, by the low bits of their hash, beside the index: a
// name is mostly looked up again a few lines after its last use, and these
// slots stay in the processor's cache where the index's (one per symbol,
// spread by the hash) do not.
constexpr std::size_t RecentKeySlots = 4096;
static_assert((RecentKeySlots & (RecentKeySlots - 1)) == 0, "a mask picks the slot");
SymbolSlot recentKeys[RecentKeySlots];

// Records are numbered from 1 in creation order.
uint32_t symbolRecords = 0;

Symbol* symRecord(uint32_t number)
{
    const uint32_t i = number - 1;
    return &symbolChunks[i / SymbolChunkRecords][i % SymbolChunkRecords];
}

// The bytes at p as one word (memcpy: any alignment, one load).
template <typename Word>
Word loadWord(const char* p)
{
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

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
            h = symMix(h ^ loadWord<uint64_t>(p + i));
        h = symMix(h ^ loadWord<uint64_t>(p + n - sizeof(uint64_t)));
    } else if (n >= sizeof(uint32_t)) {
        h = symMix(h ^ loadWord<uint32_t>(p) ^ (uint64_t{loadWord<uint32_t>(p + n - sizeof(uint32_t))} << 32));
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

// Names are short: a few word compares in place beat a call of the
// library's compare and a byte loop alike. Every length is covered by two
// words that may overlap: the first and the last of the name.
template <typename Word>
bool wordsEqual(const char* p, const char* q, std::size_t n)
{
    return loadWord<Word>(p) == loadWord<Word>(q) && loadWord<Word>(p + n - sizeof(Word)) == loadWord<Word>(q + n - sizeof(Word));
}

bool symNameEquals(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= sizeof(uint64_t)) {
        for (std::size_t i = 0; i + sizeof(uint64_t) < n; i += sizeof(uint64_t))
            if (loadWord<uint64_t>(p + i) != loadWord<uint64_t>(q + i))
                return false;
        return loadWord<uint64_t>(p + n - sizeof(uint64_t)) == loadWord<uint64_t>(q + n - sizeof(uint64_t));
    }
    if (n >= sizeof(uint32_t))
        return wordsEqual<uint32_t>(p, q, n);
    if (n >= sizeof(uint16_t))
        return wordsEqual<uint16_t>(p, q, n);
    return n == 0 || p[0] == q[0];
}

bool symSlotMatches(const SymbolSlot& slot, uint32_t hash, std::string_view name, const Symbol* scope)
{
    if (slot.hash != hash)
        return false;
    const Symbol* s = symRecord(slot.record);
    return s->scope == scope && symNameEquals(s->name, name);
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

// The number of a linked record, found from its chunk.
uint32_t symNumberOf(const Symbol* symbol)
{
    for (std::size_t c = 0; c < symbolChunks.size(); c++) {
        const Symbol* first = symbolChunks[c].get();
        if (symbol >= first && symbol < first + SymbolChunkRecords)
            return static_cast<uint32_t>(c * SymbolChunkRecords + static_cast<std::size_t>(symbol - first) + 1);
    }
    return 0;
}

void symIndexRemove(Symbol* symbol)
{
    if (symbolSlots.empty())
        return;
    const uint32_t hash = symKeyHash(symbol->name, symbol->scope);
    // Whatever the index decides for this key, the recent slot forgets it.
    recentKeys[hash & (RecentKeySlots - 1)] = SymbolSlot{0, 0};
    const std::size_t i = symSlotFor(hash, symbol->name, symbol->scope);
    SymbolSlot& slot = symbolSlots[i];
    if (!slot.record)
        return;
    if (symRecord(slot.record) != symbol) {
        symbolSharedKeys--; // a later record of a shared key
        return;
    }
    if (symbolSharedKeys > 0) {
        // Rare: another record may have the same key; the earliest one in
        // its bucket takes over.
        for (Symbol* s = symbolBuckets[symbolHash(symbol->name)]; s; s = s->next) {
            if (s != symbol && s->scope == symbol->scope && s->name == symbol->name) {
                slot.record = symNumberOf(s);
                symbolSharedKeys--;
                return;
            }
        }
    }
    symIndexErase(i);
}

// The record findSymbolIn found last: linked, and the first of its key;
// and its number (0 when pass 2 found it as a successor).
Symbol* lastFound = nullptr;
uint32_t lastFoundNumber = 0;

// What a kind of pass-1 look-up found, in turn (0: none), and the next
// entry pass 2 looks at.
struct SymbolNotes {
    std::vector<uint32_t> records;
    std::size_t next = 0;
};
// The global label definitions, and the names of expressions.
SymbolNotes& labelNotes = *new SymbolNotes();
SymbolNotes& nameNotes = *new SymbolNotes();
// The name note of pass 1's last expression name when it found nothing
// (SIZE_MAX: none), for the record made for that name next.
std::size_t pendingNameNote = SIZE_MAX;
// How far ahead pass 2 asks for the noted records; at half the distance a
// record removed before pass 2 has arrived and names its successor.
constexpr std::size_t NotedPrefetch = 8;

// A look-up found record number of the key with this hash: it answers the
// next look-ups of the key from the recent slot and as lastFound.
Symbol* symFound(uint32_t number, uint32_t hash)
{
    if (layerOn(Layer::RecentKeys))
        recentKeys[hash & (RecentKeySlots - 1)] = SymbolSlot{number, hash};
    lastFoundNumber = number;
    return lastFound = symRecord(number);
}

// The records resetSymbolsForPass2 removed (or kept as export
// placeholders), by name.
std::unordered_map<std::string_view, Symbol*>& removedNames = *new std::unordered_map<std::string_view, Symbol*>();

std::string symText(std::string_view name)
{
    return std::string(name);
}

void symReportNamed(const char* format, std::string_view name)
{
    reportError(formatMessage(format, symText(name).c_str()));
}

} // namespace

uint32_t symbolHash(std::string_view name)
{
    uint32_t sum = 0;
    for (char c : name)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return sum % SymbolBuckets;
}

Symbol* findSymbolIn(std::string_view name, const Symbol* scope)
{
    // A name is usually looked up several times in a row (the scanner's
    // string equate check, the expression, its value): the last record
    // found answers again until it is unlinked.
    if (layerOn(Layer::LastFound) && lastFound && lastFound->scope == scope && symNameEquals(lastFound->name, name))
        return lastFound;
    if (!layerOn(Layer::SymbolIndex)) {
        for (Symbol* s = symbolBuckets[symbolHash(name)]; s; s = s->next) {
            if (s->scope == scope && symNameEquals(s->name, name)) {
                lastFoundNumber = symNumberOf(s);
                return lastFound = s;
            }
        }
        return nullptr;
    }
    if (symbolSlots.empty())
        return nullptr;
    const uint32_t hash = symKeyHash(name, scope);
    const SymbolSlot& recent = recentKeys[hash & (RecentKeySlots - 1)];
    if (layerOn(Layer::RecentKeys) && recent.record && symSlotMatches(recent, hash, name, scope)) {
        lastFoundNumber = recent.record;
        return lastFound = symRecord(recent.record);
    }
    const uint32_t record = symbolSlots[symSlotFor(hash, name, scope)].record;
    return record ? symFound(record, hash) : nullptr;
}

Symbol* findLabelNoting(std::string_view name)
{
    Symbol* s = findSymbolIn(name, nullptr);
    if (layerOn(Layer::LookupNotes) && labelNotes.records.size() < MaxSymbolNotes)
        labelNotes.records.push_back(s ? lastFoundNumber : 0);
    return s;
}

namespace {

// The scope findSymbol looks a name up in: a local name's is the current one.
const Symbol* symScopeOf(std::string_view name)
{
    return !name.empty() && name[0] == '.' ? currentScope : nullptr;
}

// Pass 2's look-up of the key at the place of a note: the noted record,
// or the one after it when pass 1 had one look-up more here. With no key
// held twice, a linked record of the key is the one the index holds, so
// this gives what findSymbolIn gives. When neither is the key the place
// stays: if pass 2 has one look-up more here, the next one finds its note
// there; if this look-up found something else in pass 1, the next one
// finds its note just after.
Symbol* symFindNoted(SymbolNotes& notes, std::string_view name, const Symbol* scope)
{
    if (!layerOn(Layer::LookupNotes) || !layerOn(Layer::SymbolIndex))
        return findSymbolIn(name, scope);
    // The prefetches stay in this function: GCC takes a function that only
    // prefetches for pure and drops calls of it.
    const std::size_t size = notes.records.size();
    if (notes.next + NotedPrefetch < size) {
        if (const uint32_t ahead = notes.records[notes.next + NotedPrefetch])
            __builtin_prefetch(symRecord(ahead));
    }
    if (notes.next + NotedPrefetch / 2 < size) {
        if (const uint32_t ahead = notes.records[notes.next + NotedPrefetch / 2]) {
            const Symbol* s = symRecord(ahead);
            __builtin_prefetch(s->name.data());
            if (!symbolIsLinked(s) && s->next)
                __builtin_prefetch(s->next);
        }
    }
    for (std::size_t skip = 0; symbolSharedKeys == 0 && skip < 2 && notes.next + skip < size; skip++) {
        const uint32_t number = notes.records[notes.next + skip];
        if (!number)
            continue;
        // The noted record, or when the removal before pass 2 took it out,
        // the record that took its key over since (its next), with the
        // same name.
        Symbol* const noted = symRecord(number);
        Symbol* s = noted;
        if (!symbolIsLinked(s)) {
            s = s->next;
            if (!s || !symbolIsLinked(s))
                continue;
        }
        if (s->scope == scope && symNameEquals(noted->name, name)) {
            notes.next += skip + 1;
            // A successor's number is not known here; only pass 1's
            // noting reads lastFoundNumber.
            lastFoundNumber = s == noted ? number : 0;
            return lastFound = s;
        }
    }
    return findSymbolIn(name, scope);
}

} // namespace

Symbol* findLabelNoted(std::string_view name)
{
    return symFindNoted(labelNotes, name, nullptr);
}

Symbol* findExpressionSymbol(std::string_view name)
{
    const Symbol* scope = symScopeOf(name);
    if (pass == 1) {
        Symbol* s = findSymbolIn(name, scope);
        pendingNameNote = SIZE_MAX;
        if (layerOn(Layer::LookupNotes) && nameNotes.records.size() < MaxSymbolNotes) {
            if (!s)
                pendingNameNote = nameNotes.records.size();
            nameNotes.records.push_back(s ? lastFoundNumber : 0);
        }
        return s;
    }
    return symFindNoted(nameNotes, name, scope);
}

std::size_t symbolNoteCount()
{
    return labelNotes.records.size() + nameNotes.records.size();
}

void forgetNotedLookups()
{
    for (SymbolNotes* notes : {&labelNotes, &nameNotes}) {
        std::vector<uint32_t>().swap(notes->records);
        notes->next = 0;
    }
    pendingNameNote = SIZE_MAX;
}

void rewindNotedLookups()
{
    labelNotes.next = 0;
    nameNotes.next = 0;
    pendingNameNote = SIZE_MAX;
}

Symbol* findSymbol(std::string_view name)
{
    return findSymbolIn(name, symScopeOf(name));
}

Symbol* createSymbolIn(std::string_view name, Symbol* scope)
{
    Symbol* symbol = nullptr;
    try {
        if (symbolRecords == UINT32_MAX)
            throw std::bad_alloc(); // record numbers are 32 bits
        symbol = symNewRecord();
        symbolRecords++;
        symbol->name = symKeepName(name);
        symbol->scope = scope;
        symIndexAdd(symbol, symbolRecords);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for symbol");
    }
    if (!scope && !removedNames.empty()) {
        // The record pass 2 makes for a removed key is its successor: the
        // notes of pass 1 that name the removed record find it there.
        const auto removed = removedNames.find(symbol->name);
        if (removed != removedNames.end() && !symbolIsLinked(removed->second))
            removed->second->next = symbol;
    }
    const uint32_t bucket = symbolHash(name);
    symbol->prev = symbolTails[bucket];
    if (symbolTails[bucket])
        symbolTails[bucket]->next = symbol;
    else
        symbolBuckets[bucket] = symbol;
    symbolTails[bucket] = symbol;
    return symbol;
}

Symbol* createSymbol(std::string_view name)
{
    return createSymbolIn(name, nullptr);
}

int32_t symbolValue(Symbol* symbol)
{
    if (symbol->extra && symbol->extra->valueCallback)
        return symbol->extra->valueCallback(symbol);
    return symbol->value;
}

SymbolExtra& symbolExtra(Symbol* symbol)
{
    if (!symbol->extra) {
        try {
            symbol->extra = std::make_unique<SymbolExtra>();
        } catch (const std::bad_alloc&) {
            reportFatal("No memory for symbol");
        }
    }
    return *symbol->extra;
}

const std::string& symbolText(const Symbol* symbol)
{
    static const std::string noText;
    return symbol->extra ? symbol->extra->text : noText;
}

uint32_t symbolTextLength(const Symbol* symbol)
{
    return symbol->extra ? symbol->extra->textLength : 0;
}

bool isSymbolDefined(std::string_view name)
{
    const Symbol* s = findSymbol(name);
    return s && (s->flags & SymbolFlags::Defined);
}

bool isSymbolConstant(std::string_view name)
{
    const Symbol* s = findSymbol(name);
    return s && (s->flags & SymbolFlags::Constant);
}

uint64_t stringSymbolNames = 0;

void markStringSymbol(Symbol* s)
{
    s->flags |= SymbolFlags::Equs;
    stringSymbolNames |= stringNameBit(s->name);
}

bool findStringSymbol(std::string_view name)
{
    const Symbol* s = findSymbolIn(name, nullptr);
    return s && (s->flags & SymbolFlags::Equs);
}

const std::string* stringSymbolText(std::string_view name)
{
    const Symbol* s = findSymbol(name);
    if (!s) {
        symReportNamed("Stringsymbol '%s' not defined", name);
        return nullptr;
    }
    return &symbolText(s);
}

int32_t constantSymbolValue(std::string_view name)
{
    Symbol* s = findSymbol(name);
    if (!s) {
        symReportNamed("'%s' not defined", name);
        return 0;
    }
    if (!(s->flags & SymbolFlags::Constant))
        reportFatal("Expression must have a constant value");
    return symbolValue(s);
}

namespace {

// The value of a defined symbol, after the complaint when it is a macro or
// a string equate (its stored value is used all the same).
int32_t symDefinedValue(Symbol* s)
{
    if (s->flags & (SymbolFlags::Macro | SymbolFlags::Equs))
        symReportNamed("'%s' is a macro or string symbol", s->name);
    return symbolValue(s);
}

} // namespace

int32_t expressionSymbolValue(std::string_view name)
{
    // Stands for a value not known yet in pass 1.
    constexpr int32_t ForwardPlaceholderValue = 128;
    Symbol* s = findSymbol(name);
    if (s) {
        if (s->flags & SymbolFlags::Defined)
            return symDefinedValue(s);
        if (pass == 1 || (s->flags & SymbolFlags::Import))
            return ForwardPlaceholderValue;
        symReportNamed("'%s' not defined", name);
        return 0;
    }
    if (pass == 1) {
        // A local name used in a scope before its definition there: its
        // main-scope record is made once, not at every such use (a lookup
        // in any scope still sees the same first record).
        const bool scoped = !name.empty() && name[0] == '.' && currentScope;
        if (!scoped) {
            // The note of the look-up that missed names the record now.
            createSymbol(name);
            if (pendingNameNote != SIZE_MAX)
                nameNotes.records[pendingNameNote] = symbolRecords;
        } else if (!findSymbolIn(name, nullptr)) {
            createSymbol(name);
        }
        pendingNameNote = SIZE_MAX;
        return ForwardPlaceholderValue;
    }
    symReportNamed("'%s' not defined", name);
    return 0;
}

int32_t definedSymbolValue(std::string_view name)
{
    Symbol* s = findSymbol(name);
    if (s && (s->flags & SymbolFlags::Defined))
        return symDefinedValue(s);
    symReportNamed("'%s' not defined", name);
    return 0;
}

int32_t defFunction(std::string_view name)
{
    const Symbol* s = findSymbol(name);
    if (!s || !(s->flags & SymbolFlags::Defined))
        return 0;
    if (s->flags & (SymbolFlags::Equ | SymbolFlags::Set | SymbolFlags::Macro | SymbolFlags::Equs))
        return 1;
    reportFatal(formatMessage("'%s' is not allowed as argument to the DEF function", symText(name).c_str()));
}

void purgeSymbol(std::string_view name)
{
    Symbol* s = findSymbol(name);
    if (!s) {
        symReportNamed("'%s' not defined", name);
        return;
    }
    unlinkSymbol(s);
    if (s->extra) {
        // The body or string is not needed any more.
        std::string().swap(s->extra->text);
        s->extra->textLength = 0;
    }
}

void unlinkSymbol(Symbol* symbol)
{
    if (symbol == lastFound)
        lastFound = nullptr;
    // Only a linked record is taken out (unlinking twice changes nothing).
    if (!symbolIsLinked(symbol))
        return;
    const uint32_t bucket = symbolHash(symbol->name);
    symIndexRemove(symbol);
    if (symbol->prev)
        symbol->prev->next = symbol->next;
    else
        symbolBuckets[bucket] = symbol->next;
    if (symbol->next)
        symbol->next->prev = symbol->prev;
    else
        symbolTails[bucket] = symbol->prev;
    symbol->next = nullptr;
    symbol->prev = &unlinkedMark;
}

uint32_t symbolRecordCount()
{
    return symbolRecords;
}

Symbol* symbolRecord(uint32_t number)
{
    return symRecord(number);
}

bool symbolIsLinked(const Symbol* symbol)
{
    return symbol->prev != &unlinkedMark;
}

std::vector<Symbol*> symbolsInBucketOrder(uint32_t flags)
{
    // Creation order, then a stable sort by bucket: each chain is in
    // creation order, so this is the chains' order without walking them.
    std::vector<std::pair<uint32_t, Symbol*>> found;
    forEachRecord([&](Symbol* s) {
        if (s->flags & flags)
            found.emplace_back(symbolHash(s->name), s);
    });
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Symbol*> symbols;
    symbols.reserve(found.size());
    for (const auto& entry : found)
        symbols.push_back(entry.second);
    return symbols;
}

void rememberRemovedName(Symbol* symbol)
{
    removedNames.emplace(symbol->name, symbol);
}

bool wasRemovedForPass2(std::string_view name)
{
    return removedNames.count(name) != 0;
}

void clearSymbolTable()
{
    removedNames.clear();
    std::vector<SymbolSlot>().swap(symbolSlots);
    symbolSlotsUsed = 0;
    symbolSharedKeys = 0;
    symbolRecords = 0;
    for (int i = 0; i < SymbolBuckets; i++)
        symbolBuckets[i] = symbolTails[i] = nullptr;
    std::vector<std::unique_ptr<Symbol[]>>().swap(symbolChunks);
    symbolChunkUsed = SymbolChunkRecords;
    std::vector<std::unique_ptr<char[]>>().swap(nameChunks);
    nameCursor = nullptr;
    nameChunkFree = 0;
    currentScope = nullptr;
    lastFound = nullptr;
    lastFoundNumber = 0;
    forgetNotedLookups();
    for (SymbolSlot& slot : recentKeys)
        slot = SymbolSlot{0, 0};
    stringSymbolNames = 0;
}
