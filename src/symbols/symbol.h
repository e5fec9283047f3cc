// The symbol table: 73 hashed buckets in creation order (the order the
// object file follows), scopes for local labels, and the value queries.
// Look-ups go through the speed layers (symlayers.h) when those are on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Section;

struct SymbolFlags {
    enum : uint32_t {
        Label = 0x001,
        Equ = 0x002,
        Set = 0x004,
        Export = 0x008,
        Import = 0x010,
        Local = 0x020,
        Defined = 0x040,
        Macro = 0x080,
        Equs = 0x100,
        Constant = 0x200,
    };
};

// The kinds removed before pass 2, which defines them afresh.
constexpr uint32_t SymbolPassLocalKinds = SymbolFlags::Equ | SymbolFlags::Set | SymbolFlags::Equs;

constexpr int SymbolBuckets = 73;

struct Symbol;
using ValueCallback = int32_t (*)(Symbol*);

// What only macros, string equates and computed equates have: kept out of
// the record so that the many labels stay small.
struct SymbolExtra {
    std::string text;        // macro body or string value
    uint32_t textLength = 0; // how much of text a macro invocation reads
    ValueCallback valueCallback = nullptr;
};

struct Symbol {
    std::string_view name; // chars held by the symbol table until it is cleared
    int32_t value = 0;
    uint32_t flags = 0;
    Symbol* scope = nullptr;
    Symbol* next = nullptr; // unlinked: the successor of its key, or null
    // The bucket is doubly linked, so unlinking costs O(1); an unlinked
    // record's prev is a mark that no chain holds.
    Symbol* prev = nullptr;
    Section* section = nullptr;
    std::unique_ptr<SymbolExtra> extra;
    // Position in the object file's symbol list (output/patch.cpp); valid
    // while objectListId names the current list.
    uint32_t objectIndex = 0;
    uint32_t objectListId = 0;
};
static_assert(sizeof(Symbol) <= 72, "labels are most of the records: keep them small");

// The extra record of a symbol, made when it has none yet.
SymbolExtra& symbolExtra(Symbol* symbol);
// The text of a macro or string equate ("" for any other symbol).
const std::string& symbolText(const Symbol* symbol);
uint32_t symbolTextLength(const Symbol* symbol);

extern Symbol* currentScope;
// Called after each "'name' not defined" of a value look-up, for the hint
// that may explain it; installed by the parser (null: none).
extern void (*undefinedNameHook)(std::string_view name);
extern Symbol* symbolBuckets[SymbolBuckets];

uint32_t symbolHash(std::string_view name);
// The first linked record of the key, or null. It answers as the memo's
// record (symmemo.h), which then also holds its number; the memo is asked
// inline (symlayers.h), the rest is findSymbolPast.
inline Symbol* findSymbolIn(std::string_view name, const Symbol* scope);
Symbol* findSymbolPast(std::string_view name, const Symbol* scope);
Symbol* findSymbol(std::string_view name);
Symbol* createSymbol(std::string_view name);
// createSymbol with the scope set from the start (a local label); the scope
// is part of the lookup key and never changes afterwards.
Symbol* createSymbolIn(std::string_view name, Symbol* scope);
int32_t symbolValue(Symbol* symbol);

bool isSymbolDefined(std::string_view name);
bool isSymbolConstant(std::string_view name);
// A filter of the names string equates have had since the table was
// cleared: the bit stringNameBit gives for each is set. A clear bit means
// no string equate of that name exists, so the scanner's check of every
// identifier mostly ends without a look-up.
extern uint64_t stringSymbolNames;
inline uint64_t stringNameBit(std::string_view name)
{
    constexpr std::size_t FilterBits = 64;
    const std::size_t last = name.empty() ? 0 : static_cast<unsigned char>(name.back());
    return uint64_t{1} << ((name.size() + last) % FilterBits);
}
// Marks s as a string equate, in its flags and in the filter.
void markStringSymbol(Symbol* s);
// isStringSymbol past the filter: the look-up itself.
bool findStringSymbol(std::string_view name);
inline bool isStringSymbol(std::string_view name)
{
    return (stringSymbolNames & stringNameBit(name)) != 0 && findStringSymbol(name);
}
// Null (after "Stringsymbol '%s' not defined") when there is none.
const std::string* stringSymbolText(std::string_view name);
int32_t constantSymbolValue(std::string_view name);
int32_t expressionSymbolValue(std::string_view name);
// expressionSymbolValue for the record the name's look-up found (null:
// none), for a caller that has looked it up already.
int32_t expressionRecordValue(Symbol* found, std::string_view name);
int32_t definedSymbolValue(std::string_view name);
int32_t defFunction(std::string_view name);
void purgeSymbol(std::string_view name);

// Takes the symbol out of its bucket and the index. The record itself is
// kept until the table is cleared, so references to it never dangle.
void unlinkSymbol(Symbol* symbol);
// Puts an unlinked record back, at the tail of its bucket, under its
// record number; its key must have no linked record.
void relinkSymbol(Symbol* symbol, uint32_t number);
// The record number of a linked record.
uint32_t symbolLinkedNumber(const Symbol* symbol);
// Empties the table and releases every record.
void clearSymbolTable();

// Names whose equate, variable or string equate resetSymbolsForPass2 removed:
// those were defined in pass 1 (EXPORT and GLOBAL in pass 2 ask).
void rememberRemovedName(Symbol* symbol);
bool wasRemovedForPass2(std::string_view name);
// The record of that name resetSymbolsForPass2 removed, or null.
Symbol* removedRecord(std::string_view name);

// Visits buckets 0..72, each chain from its head.
template <typename F>
void forEachSymbol(F&& visit)
{
    for (Symbol* head : symbolBuckets)
        for (Symbol* s = head; s; s = s->next)
            visit(s);
}

// Records are numbered from 1 in creation order; unlinked ones keep their
// number. A chain holds its records in creation order too, but for a
// record that relinkSymbol put back.
uint32_t symbolRecordCount();
// Where the records lie, for the inline look-ups below.
constexpr std::size_t SymbolChunkRecords = 1024;
namespace symbolStore {
extern std::unique_ptr<Symbol[]>* chunks; // the chunks' array, null when empty
extern Symbol* unlinked;                  // the prev of every unlinked record
} // namespace symbolStore
inline Symbol* symbolRecord(uint32_t number)
{
    const uint32_t i = number - 1;
    return &symbolStore::chunks[i / SymbolChunkRecords][i % SymbolChunkRecords];
}
// The number of a record (a search over the chunks: for rare paths).
uint32_t symbolNumberOf(const Symbol* symbol);
inline bool symbolIsLinked(const Symbol* symbol)
{
    return symbol->prev != symbolStore::unlinked;
}

// Visits every linked record in creation order. The records lie side by
// side in memory, so on a large table this is much cheaper than walking
// the chains, whose neighbours are scattered; the visit may unlink the
// record it is given.
template <typename F>
void forEachRecord(F&& visit)
{
    const uint32_t count = symbolRecordCount();
    for (uint32_t number = 1; number <= count; number++) {
        Symbol* s = symbolRecord(number);
        if (symbolIsLinked(s))
            visit(s);
    }
}

// The linked symbols that have any of the flags, in the order
// forEachSymbol visits them.
std::vector<Symbol*> symbolsInBucketOrder(uint32_t flags);

// The layers (and findSymbolIn's inline part) need Symbol: they come after it.
#include "symbols/symlayers.h"
