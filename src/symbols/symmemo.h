// The last-found memo (Layer::LastFound): a name is usually looked up
// several times in a row (the scanner's string equate check, the
// expression, its value), so the record found last answers again until it
// is unlinked.
#pragma once
#include <cstdint>
#include <string_view>

#include "base/layers.h"
#include "symbols/symbol.h"
#include "symbols/symname.h"

extern Symbol* symMemoLast;
// Its number, or 0 when it is not known (the look-up notes read it).
extern uint32_t symMemoNumber;

// The record kept when it has this key, else null.
inline Symbol* symMemoFind(std::string_view name, const Symbol* scope)
{
    Symbol* s = symMemoLast;
    if (!layerOn(Layer::LastFound) || !s || s->scope != scope || !symbolNameEquals(s->name, name))
        return nullptr;
    return s;
}
inline void symMemoKeep(Symbol* symbol, uint32_t number)
{
    symMemoLast = symbol;
    symMemoNumber = number;
}
// The record is unlinked: it answers no more.
inline void symMemoForget(const Symbol* symbol)
{
    if (symbol == symMemoLast)
        symMemoLast = nullptr;
}
