// The look-up notes (Layer::LookupNotes): global labels are defined, and
// expression names looked up, in the same order in both passes. Pass 1
// notes the record each finds; pass 2 looks at the record noted at the same
// place first, and so reads the noted records as one stream instead of
// missing the cache on every look-up of the index. Both give what
// findSymbolIn gives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "symbols/symbol.h"

// Notes of each kind pass 1 keeps at most (16 MiB): a repeat block may
// look names up without end, and past this pass 2 looks them up.
constexpr std::size_t MaxSymbolNotes = std::size_t{1} << 22;

// findSymbolIn(name, nullptr) for a global label's definition, noted in
// pass 1 and found where it was noted in pass 2.
Symbol* findLabelNoting(std::string_view name);
Symbol* findLabelNoted(std::string_view name);
// findSymbol for a name in an expression, likewise: pass 1 notes the
// record found (or the one made for the name right after a miss, through
// symNotesNameMade).
Symbol* findExpressionSymbol(std::string_view name);
// After findExpressionSymbol missed in pass 1: the record made for the
// name has this number (0: none made in the global scope).
void symNotesNameMade(uint32_t number);
// A global record was made: when pass 2 makes it for a key that the removal
// before pass 2 took out, the removed record names it in its next, so the
// notes of pass 1 that name the removed record find it there.
void symNotesRecordMade(Symbol* symbol);
// Back to the first notes, for pass 2.
void rewindNotedLookups();
// Releases the notes (once pass 2 is done with them, and with the table).
void forgetNotedLookups();
// The notes kept of both kinds.
std::size_t symbolNoteCount();
