// The symbol table's one interface to its speed layers: the last-found memo
// (symmemo.h), the index with its recent-key slots in front of it
// (symindex.h, symrecent.h) and the look-up notes (symnotes.h). The table
// tells them here of every record made, relinked and unlinked, and asks them
// here before it walks a chain; whatever they answer is what that walk
// would find. Included at the end of symbol.h, for findSymbolIn's inline
// first step.
#pragma once
#include <cstdint>
#include <string_view>

#include "symbols/symbol.h"

// The memo's record when it has this key, else null: defined inline in
// symmemo.h (included below, or the file that included symbol.h first).
inline Symbol* symMemoFind(std::string_view name, const Symbol* scope);

// findSymbolIn (symbol.h): the memo inline, the rest in symbol.cpp.
inline Symbol* findSymbolIn(std::string_view name, const Symbol* scope)
{
    if (Symbol* s = symMemoFind(name, scope))
        return s;
    return findSymbolPast(name, scope);
}

// Whether the layers answer look-ups past the memo (the index is on);
// when they do not, the table walks its chain.
bool symLayersAnswer();
// Their answer: the first linked record of the key, or null.
Symbol* symLayersFind(std::string_view name, const Symbol* scope);
// The table's chain walk found this record: the memo keeps it.
void symLayersFound(Symbol* symbol);

// A record was made under this number, before it is linked. Throws
// std::bad_alloc when a layer cannot grow.
void symLayersRecordMade(Symbol* symbol, uint32_t number);
// An unlinked record is put back under its number; may throw likewise.
void symLayersRecordRelinked(Symbol* symbol, uint32_t number);
// The record is about to be unlinked (or is not linked at all: then only
// the memo forgets it).
void symLayersRecordUnlinking(Symbol* symbol);
// A linked record's number when the layers hold it, else 0.
uint32_t symLayersLinkedNumber(const Symbol* symbol);
// After an expression name missed in pass 1: the number of the record made
// for the name (0: none made in the global scope).
void symLayersNameMade(uint32_t number);
// The table was emptied: every layer forgets all it held.
void symLayersClear();

#include "symbols/symmemo.h"
