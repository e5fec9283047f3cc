// The symbol index (Layer::SymbolIndex): a hash index on (name, scope)
// beside the 73 buckets, holding for each key its first record in bucket
// order. symbol.cpp tells it of every record made and unlinked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "symbols/symbol.h"

// The record numbered number (symbolRecord) was made.
void symIndexAdd(Symbol* symbol, uint32_t number);
// The record is being unlinked: a later record of its key, if any, takes
// its place.
void symIndexRemove(Symbol* symbol);
// The number of the first linked record of the key, or 0. Asks the
// recent-key slots (symrecent.h) first.
uint32_t symIndexFind(std::string_view name, const Symbol* scope);
// Records added under a key already held; true when some key has more
// than one linked record.
extern std::size_t symbolSharedKeys;
inline bool symIndexSharesKeys()
{
    return symbolSharedKeys != 0;
}
void symIndexClear();
