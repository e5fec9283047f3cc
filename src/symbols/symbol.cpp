// The symbol table. The 73 buckets keep every chain in creation order (the
// order the object file follows); a look-up asks the speed layers
// (symlayers.h) and, when none can tell, walks its bucket's chain.
#include "symbols/symbol.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/diag.h"
#include "base/onepass.h"
#include "base/pass.h"
#include "output/onepass.h"
#include "symbols/purgechain.h"
#include "symbols/symlayers.h"
#include "symbols/symname.h"

Symbol* currentScope = nullptr;
Symbol* symbolBuckets[SymbolBuckets] = {};

namespace {

Symbol* symbolTails[SymbolBuckets] = {};

// The owners below are never destroyed: nothing is released when the
// program ends (it would only cost time at exit).

// Every record ever created, in chunks that never move. Unlinked ones
// (PURGE, the removal before pass 2) stay here, so currentScope, scopes of
// local labels and the object file's list never point at freed memory.
std::vector<std::unique_ptr<Symbol[]>>& symbolChunks = *new std::vector<std::unique_ptr<Symbol[]>>();
std::size_t symbolChunkUsed = SymbolChunkRecords; // records used in the last chunk

// The prev of every unlinked record: linked or not is one compare, with no
// need to hash the name for the bucket of a chain's head.
Symbol& unlinkedMark = *new Symbol();

} // namespace

namespace symbolStore {
std::unique_ptr<Symbol[]>* chunks = nullptr;
Symbol* unlinked = &unlinkedMark;
} // namespace symbolStore

namespace {

// Records are numbered from 1 in creation order.
uint32_t symbolRecords = 0;

Symbol* symNewRecord()
{
    if (symbolChunkUsed == SymbolChunkRecords) {
        symbolChunks.push_back(std::make_unique<Symbol[]>(SymbolChunkRecords));
        symbolStore::chunks = symbolChunks.data();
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

// Cold and apart, so the value look-ups that call it stay small.
[[gnu::cold, gnu::noinline]] void symReportUndefined(std::string_view name)
{
    symReportNamed("'%s' not defined", name);
    if (undefinedNameHook)
        undefinedNameHook(name);
}

} // namespace

uint32_t symbolHash(std::string_view name)
{
    uint32_t sum = 0;
    for (char c : name)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return sum % SymbolBuckets;
}

namespace {

// The plain look-up: the first record of the key in its bucket's chain.
Symbol* symFindInChain(std::string_view name, const Symbol* scope)
{
    for (Symbol* s = symbolBuckets[symbolHash(name)]; s; s = s->next)
        if (s->scope == scope && symbolNameEquals(s->name, name))
            return s;
    return nullptr;
}

} // namespace

Symbol* findSymbolPast(std::string_view name, const Symbol* scope)
{
    if (symLayersAnswer())
        return symLayersFind(name, scope);
    Symbol* s = symFindInChain(name, scope);
    if (s)
        symLayersFound(s);
    return s;
}

namespace {

// The scope findSymbol looks a name up in: a local name's is the current one.
const Symbol* symScopeOf(std::string_view name)
{
    return !name.empty() && name[0] == '.' ? currentScope : nullptr;
}

// Links a record at the end of its bucket's chain (its `next` is null).
void symAppendToChain(Symbol* symbol)
{
    const uint32_t bucket = symbolHash(symbol->name);
    symbol->prev = symbolTails[bucket];
    if (symbolTails[bucket])
        symbolTails[bucket]->next = symbol;
    else
        symbolBuckets[bucket] = symbol;
    symbolTails[bucket] = symbol;
}

} // namespace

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
        symLayersRecordMade(symbol, symbolRecords);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for symbol");
    }
    symAppendToChain(symbol);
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
void (*undefinedNameHook)(std::string_view name) = nullptr;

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
        symReportUndefined(name);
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
    return expressionRecordValue(findSymbol(name), name);
}

int32_t expressionRecordValue(Symbol* s, std::string_view name)
{
    // Stands for a value not known yet in pass 1.
    constexpr int32_t ForwardPlaceholderValue = 128;
    if (s) {
        if (s->flags & SymbolFlags::Defined)
            return symDefinedValue(s);
        if (pass == 1 || (s->flags & SymbolFlags::Import))
            return ForwardPlaceholderValue;
        symReportUndefined(name);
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
            symLayersNameMade(symbolRecords);
        } else if (!findSymbolIn(name, nullptr)) {
            createSymbol(name);
        }
        symLayersNameMade(0);
        return ForwardPlaceholderValue;
    }
    symReportUndefined(name);
    return 0;
}

int32_t definedSymbolValue(std::string_view name)
{
    Symbol* s = findSymbol(name);
    if (s && (s->flags & SymbolFlags::Defined))
        return symDefinedValue(s);
    symReportUndefined(name);
    return 0;
}

int32_t defFunction(std::string_view name)
{
    const Symbol* s = findSymbol(name);
    if (!s || !(s->flags & SymbolFlags::Defined)) {
        if (onePassActive)
            onePassDefMiss(name);
        return 0;
    }
    if (s->flags & (SymbolFlags::Equ | SymbolFlags::Set | SymbolFlags::Macro | SymbolFlags::Equs))
        return 1;
    reportFatal(formatMessage("'%s' is not allowed as argument to the DEF function", symText(name).c_str()));
}

void purgeSymbol(std::string_view name)
{
    needPassTwo(PassTwoReason::Purge);
    Symbol* s = findSymbol(name);
    if (!s) {
        symReportNamed("'%s' not defined", name);
        return;
    }
    if (!purgeChainUnlink(s) && s->extra) {
        // The body or string is not needed any more.
        std::string().swap(s->extra->text);
        s->extra->textLength = 0;
    }
}

void unlinkSymbol(Symbol* symbol)
{
    symLayersRecordUnlinking(symbol);
    // Only a linked record is taken out (unlinking twice changes nothing).
    if (!symbolIsLinked(symbol))
        return;
    const uint32_t bucket = symbolHash(symbol->name);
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

void relinkSymbol(Symbol* symbol, uint32_t number)
{
    if (symbolIsLinked(symbol))
        return;
    try {
        symLayersRecordRelinked(symbol, number);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for symbol");
    }
    symbol->next = nullptr;
    symAppendToChain(symbol);
}

uint32_t symbolLinkedNumber(const Symbol* symbol)
{
    if (const uint32_t number = symLayersLinkedNumber(symbol))
        return number;
    return symbolNumberOf(symbol);
}

uint32_t symbolRecordCount()
{
    return symbolRecords;
}

uint32_t symbolNumberOf(const Symbol* symbol)
{
    for (std::size_t c = 0; c < symbolChunks.size(); c++) {
        const Symbol* first = symbolChunks[c].get();
        if (symbol >= first && symbol < first + SymbolChunkRecords)
            return static_cast<uint32_t>(c * SymbolChunkRecords + static_cast<std::size_t>(symbol - first) + 1);
    }
    return 0;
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

Symbol* removedRecord(std::string_view name)
{
    if (removedNames.empty())
        return nullptr;
    const auto removed = removedNames.find(name);
    return removed == removedNames.end() ? nullptr : removed->second;
}

void clearSymbolTable()
{
    purgeChainClear();
    removedNames.clear();
    symbolRecords = 0;
    for (int i = 0; i < SymbolBuckets; i++)
        symbolBuckets[i] = symbolTails[i] = nullptr;
    std::vector<std::unique_ptr<Symbol[]>>().swap(symbolChunks);
    symbolStore::chunks = nullptr;
    symbolChunkUsed = SymbolChunkRecords;
    std::vector<std::unique_ptr<char[]>>().swap(nameChunks);
    nameCursor = nullptr;
    nameChunkFree = 0;
    currentScope = nullptr;
    symLayersClear();
    stringSymbolNames = 0;
}
