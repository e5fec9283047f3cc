// The look-up notes: pass 1 records what each look-up found, pass 2 reads it back in order.
#include "symbols/symnotes.h"

#include <vector>

#include "base/layers.h"
#include "base/onepass.h"
#include "base/pass.h"
#include "symbols/symindex.h"
#include "symbols/symmemo.h"
#include "symbols/symname.h"

namespace {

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

bool symNoting()
{
    return layerOn(Layer::LookupNotes) && layerOn(Layer::SymbolIndex);
}

// Pass 1 notes its look-ups for pass 2, unless it stands in for pass 2
// (output/onepass.h): a pass 2 after all then looks its names up itself.
bool symNotingPass1()
{
    return symNoting() && !onePassActive;
}

// The scope findSymbol looks a name up in: a local name's is the current one.
const Symbol* symScopeOf(std::string_view name)
{
    return !name.empty() && name[0] == '.' ? currentScope : nullptr;
}

void symNote(SymbolNotes& notes, const Symbol* found, uint32_t number)
{
    if (notes.records.size() < MaxSymbolNotes)
        notes.records.push_back(found ? number : 0);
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
    if (!symNoting())
        return findSymbolIn(name, scope);
    // The prefetches stay in this function: GCC takes a function that only
    // prefetches for pure and drops calls of it.
    const std::size_t size = notes.records.size();
    if (notes.next + NotedPrefetch < size) {
        if (const uint32_t ahead = notes.records[notes.next + NotedPrefetch])
            __builtin_prefetch(symbolRecord(ahead));
    }
    if (notes.next + NotedPrefetch / 2 < size) {
        if (const uint32_t ahead = notes.records[notes.next + NotedPrefetch / 2]) {
            const Symbol* s = symbolRecord(ahead);
            __builtin_prefetch(s->name.data());
            if (!symbolIsLinked(s) && s->next)
                __builtin_prefetch(s->next);
        }
    }
    for (std::size_t skip = 0; !symIndexSharesKeys() && skip < 2 && notes.next + skip < size; skip++) {
        const uint32_t number = notes.records[notes.next + skip];
        if (!number)
            continue;
        // The noted record, or when the removal before pass 2 took it out,
        // the record that took its key over since (its next), with the
        // same name.
        Symbol* const noted = symbolRecord(number);
        Symbol* s = noted;
        if (!symbolIsLinked(s)) {
            s = s->next;
            if (!s || !symbolIsLinked(s))
                continue;
        }
        if (s->scope == scope && symbolNameEquals(noted->name, name)) {
            notes.next += skip + 1;
            // A successor's number is not known here; only pass 1's
            // noting reads the memo's number.
            symMemoKeep(s, s == noted ? number : 0);
            return s;
        }
    }
    return findSymbolIn(name, scope);
}

} // namespace

Symbol* findLabelNoting(std::string_view name)
{
    Symbol* s = findSymbolIn(name, nullptr);
    if (symNotingPass1())
        symNote(labelNotes, s, symMemoNumber);
    return s;
}

Symbol* findLabelNoted(std::string_view name)
{
    return symFindNoted(labelNotes, name, nullptr);
}

Symbol* findExpressionSymbol(std::string_view name)
{
    const Symbol* scope = symScopeOf(name);
    if (pass != 1)
        return symFindNoted(nameNotes, name, scope);
    Symbol* s = findSymbolIn(name, scope);
    pendingNameNote = SIZE_MAX;
    if (symNotingPass1() && nameNotes.records.size() < MaxSymbolNotes) {
        if (!s)
            pendingNameNote = nameNotes.records.size();
        symNote(nameNotes, s, symMemoNumber);
    }
    return s;
}

void symNotesNameMade(uint32_t number)
{
    if (pendingNameNote != SIZE_MAX && number)
        nameNotes.records[pendingNameNote] = number;
    pendingNameNote = SIZE_MAX;
}

void symNotesRecordMade(Symbol* symbol)
{
    if (!symNoting())
        return;
    Symbol* removed = removedRecord(symbol->name);
    if (removed && !symbolIsLinked(removed))
        removed->next = symbol;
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
