// The symbol table. The 73 buckets keep every chain in creation order (the
// order the object file follows); beside them a hash index on (name, scope)
// makes a lookup cost the same however many symbols there are.
#include "symbols/symbol.h"

#include <functional>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/diag.h"
#include "driver/driver.h"

Symbol* currentScope = nullptr;
Symbol* symbolBuckets[SymbolBuckets] = {};

namespace {

Symbol* symbolTails[SymbolBuckets] = {};

// Every record ever created. Unlinked ones (PURGE, the removal before pass
// 2) stay here, so currentScope, scopes of local labels and the object
// file's list never point at freed memory.
std::vector<std::unique_ptr<Symbol>> symbolStore;

struct SymbolKey {
    std::string_view name; // points into the record's own name
    const Symbol* scope;
    bool operator==(const SymbolKey&) const = default;
};

struct SymbolKeyHash {
    std::size_t operator()(const SymbolKey& key) const
    {
        const std::size_t h = std::hash<std::string_view>{}(key.name);
        return h ^ (std::hash<const void*>{}(key.scope) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    }
};

// The first symbol of a key in bucket order, and how many linked symbols
// share the key (createSymbol does not look for an existing one).
struct SymbolIndexEntry {
    Symbol* first;
    uint32_t count;
};

std::unordered_map<SymbolKey, SymbolIndexEntry, SymbolKeyHash> symbolIndex;
std::unordered_set<std::string_view> removedNames;

std::string symText(std::string_view name)
{
    return std::string(name);
}

void symReportNamed(const char* format, std::string_view name)
{
    reportError(formatMessage(format, symText(name).c_str()));
}

void symIndexAdd(Symbol* symbol)
{
    auto [it, inserted] = symbolIndex.try_emplace(SymbolKey{symbol->name, symbol->scope}, SymbolIndexEntry{symbol, 1});
    if (!inserted)
        it->second.count++;
}

void symIndexRemove(Symbol* symbol)
{
    auto it = symbolIndex.find(SymbolKey{symbol->name, symbol->scope});
    if (it == symbolIndex.end())
        return;
    SymbolIndexEntry& entry = it->second;
    if (entry.first != symbol) {
        entry.count--;
        return;
    }
    const uint32_t remaining = entry.count - 1;
    symbolIndex.erase(it);
    if (remaining == 0)
        return;
    // Rare: another record has the same key; the earliest one in its
    // bucket takes over (its own name becomes the key).
    for (Symbol* s = symbolBuckets[symbolHash(symbol->name)]; s; s = s->next) {
        if (s != symbol && s->scope == symbol->scope && s->name == symbol->name) {
            symbolIndex.emplace(SymbolKey{s->name, s->scope}, SymbolIndexEntry{s, remaining});
            return;
        }
    }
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
    auto it = symbolIndex.find(SymbolKey{name, scope});
    return it == symbolIndex.end() ? nullptr : it->second.first;
}

Symbol* findSymbol(std::string_view name)
{
    return findSymbolIn(name, !name.empty() && name[0] == '.' ? currentScope : nullptr);
}

Symbol* createSymbolIn(std::string_view name, Symbol* scope)
{
    Symbol* symbol = nullptr;
    try {
        symbolStore.push_back(std::make_unique<Symbol>());
        symbol = symbolStore.back().get();
        symbol->name.assign(name);
        symbol->scope = scope;
        symIndexAdd(symbol);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for symbol");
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
    return symbol->valueCallback ? symbol->valueCallback(symbol) : symbol->value;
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

bool isStringSymbol(std::string_view name)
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
    return &s->text;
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
        createSymbol(name);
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
    std::string().swap(s->text); // the body or string is not needed any more
    s->textLength = 0;
}

void unlinkSymbol(Symbol* symbol)
{
    const uint32_t bucket = symbolHash(symbol->name);
    // Only a linked record is taken out (unlinking twice changes nothing).
    if (!symbol->prev && symbolBuckets[bucket] != symbol)
        return;
    symIndexRemove(symbol);
    if (symbol->prev)
        symbol->prev->next = symbol->next;
    else
        symbolBuckets[bucket] = symbol->next;
    if (symbol->next)
        symbol->next->prev = symbol->prev;
    else
        symbolTails[bucket] = symbol->prev;
    symbol->next = symbol->prev = nullptr;
}

void rememberRemovedName(Symbol* symbol)
{
    removedNames.insert(symbol->name);
}

bool wasRemovedForPass2(std::string_view name)
{
    return removedNames.count(name) != 0;
}

void clearSymbolTable()
{
    removedNames.clear();
    symbolIndex.clear();
    for (int i = 0; i < SymbolBuckets; i++)
        symbolBuckets[i] = symbolTails[i] = nullptr;
    symbolStore.clear();
    symbolStore.shrink_to_fit();
    currentScope = nullptr;
}
