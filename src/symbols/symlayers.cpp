// The symbol table's speed layers behind one interface: each call tells or
// asks the layers it concerns, in the order they depend on each other.
#include "symbols/symlayers.h"

#include "base/layers.h"
#include "symbols/symindex.h"
#include "symbols/symnotes.h"

bool symLayersAnswer()
{
    return layerOn(Layer::SymbolIndex);
}

Symbol* symLayersFind(std::string_view name, const Symbol* scope)
{
    const uint32_t number = symIndexFind(name, scope);
    if (!number)
        return nullptr;
    Symbol* s = symbolRecord(number);
    symMemoKeep(s, number);
    return s;
}

void symLayersFound(Symbol* symbol)
{
    // Without the index the number is not known here.
    symMemoKeep(symbol, 0);
}

void symLayersRecordMade(Symbol* symbol, uint32_t number)
{
    symIndexAdd(symbol, number);
    if (!symbol->scope)
        symNotesRecordMade(symbol);
}

void symLayersRecordRelinked(Symbol* symbol, uint32_t number)
{
    symIndexAdd(symbol, number);
}

void symLayersRecordUnlinking(Symbol* symbol)
{
    symMemoForget(symbol);
    // The index may look along the bucket for another record of the key:
    // it is told while the record is still linked.
    if (symbolIsLinked(symbol))
        symIndexRemove(symbol);
}

uint32_t symLayersLinkedNumber(const Symbol* symbol)
{
    // The index holds the number of the first linked record of the key.
    if (!symLayersAnswer())
        return 0;
    const uint32_t record = symIndexFind(symbol->name, symbol->scope);
    return record && symbolRecord(record) == symbol ? record : 0;
}

void symLayersNameMade(uint32_t number)
{
    symNotesNameMade(number);
}

void symLayersClear()
{
    symIndexClear();
    symMemoKeep(nullptr, 0);
    forgetNotedLookups();
}
