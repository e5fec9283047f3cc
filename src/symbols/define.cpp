// The defining statements and their two-pass rules.
#include "symbols/define.h"

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/diag.h"
#include "base/onepass.h"
#include "base/pass.h"
#include "output/onepass.h"
#include "output/section.h"
#include "symbols/symbol.h"
#include "symbols/symnotes.h"

namespace {

void defReportNamed(const char* format, std::string_view name)
{
    reportError(formatMessage(format, std::string(name).c_str()));
}

// The last move reported in this pass for each section of pass 2 (slot 0:
// outside any section): labels after a moved one mostly moved by the same
// distance, and one report covers them.
struct DefMove {
    const Section* from;
    int64_t distance;
    bool reported;
};
std::vector<DefMove>& lastMoves = *new std::vector<DefMove>();

std::string defPlaceText(const Section* section, int32_t offset)
{
    char text[MessageTextSize];
    const unsigned long place = static_cast<uint32_t>(offset);
    if (section)
        std::snprintf(text, sizeof text, "$%04lX in section \"%s\"", place, section->name.c_str());
    else
        std::snprintf(text, sizeof text, "$%04lX outside any section", place);
    return text;
}

// Pass 2 reached the label s, which pass 1 defined: the code between has
// to have the same size in both passes, since the references of both use
// pass 1's place. A label that moved is a counted error, so no object file
// is written with code that does not match its references.
void defCheckPlace(const Symbol* s)
{
    if (s->value == currentOffset && s->section == currentSection)
        return;
    const DefMove move{s->section, int64_t{currentOffset} - int64_t{s->value}, true};
    const std::size_t slot = currentSection ? std::size_t{currentSection->index} + 1 : 0;
    if (slot >= lastMoves.size())
        lastMoves.resize(slot + 1, DefMove{nullptr, 0, false});
    DefMove& last = lastMoves[slot];
    if (last.reported && last.from == move.from && last.distance == move.distance)
        return;
    last = move;
    std::string name(s->name);
    if ((s->flags & SymbolFlags::Local) && s->scope)
        name.insert(0, s->scope->name);
    char text[MessageTextSize];
    std::snprintf(text, sizeof text, "Label '%s' moved between the passes: pass 1 put it at %s, pass 2 at %s",
                  name.c_str(), defPlaceText(s->section, s->value).c_str(),
                  defPlaceText(currentSection, currentOffset).c_str());
    reportError(text);
}

// Pass 1 always; pass 2 only for a name not defined yet in the scope the
// definition goes to (pass 1's labels, macros and the first EQU of pass 2
// stay as they are, silently).
bool defPassGate(std::string_view name, const Symbol* scope)
{
    if (pass == 1)
        return true;
    const Symbol* s = findSymbolIn(name, scope);
    return !s || !(s->flags & SymbolFlags::Defined);
}

// The global symbol of the name, created when there is none, with the
// redefinition complaint; the definition goes on either way.
Symbol* defGlobalForDefinition(std::string_view name)
{
    Symbol* s = findSymbolIn(name, nullptr);
    if (!s)
        s = createSymbol(name);
    else if (s->flags & SymbolFlags::Defined)
        defReportNamed("'%s' already defined", name);
    return s;
}

} // namespace

void defineLabel(std::string_view name)
{
    if (!name.empty() && name[0] == '.')
        defineLocalLabel(name);
    else
        defineGlobalLabel(name);
}

void defineGlobalLabel(std::string_view name)
{
    // Pass 2 finds the label where pass 1 noted it (the gate's look-up).
    const Symbol* known = pass == 1 ? nullptr : findLabelNoted(name);
    if (pass == 1 || !known || !(known->flags & SymbolFlags::Defined)) {
        Symbol* s = defGlobalForDefinition(name);
        s->value = currentOffset;
        s->flags |= SymbolFlags::Label | SymbolFlags::Defined;
        s->section = currentSection;
    } else if (known->flags & SymbolFlags::Label) {
        defCheckPlace(known);
    }
    if (onePassActive)
        onePassScopeEnds();
    currentScope = pass == 1 ? findLabelNoting(name) : findSymbolIn(name, nullptr);
}

void defineLocalLabel(std::string_view name)
{
    Symbol* s = findSymbolIn(name, currentScope);
    if (pass != 1 && s && (s->flags & SymbolFlags::Defined)) {
        // The gate, with the place check of a label pass 1 defined.
        if (s->flags & SymbolFlags::Label)
            defCheckPlace(s);
        return;
    }
    if (!currentScope)
        reportFatal("Local label in main scope");
    if (!s)
        s = createSymbolIn(name, currentScope);
    else if (s->flags & SymbolFlags::Defined)
        defReportNamed("'%s' already defined", name);
    s->value = currentOffset;
    s->flags |= SymbolFlags::Label | SymbolFlags::Local | SymbolFlags::Defined;
    s->section = currentSection;
}

void defineEqu(std::string_view name, int32_t value)
{
    if (!defPassGate(name, nullptr))
        return;
    Symbol* s = defGlobalForDefinition(name);
    s->value = value;
    s->flags |= SymbolFlags::Equ | SymbolFlags::Defined | SymbolFlags::Constant;
}

void defineSet(std::string_view name, int32_t value)
{
    Symbol* s = findSymbolIn(name, nullptr);
    if (!s)
        s = createSymbol(name);
    else if (s->flags & (SymbolFlags::Label | SymbolFlags::Macro))
        needPassTwo(PassTwoReason::SetOnLabel);
    s->value = value;
    s->flags |= SymbolFlags::Set | SymbolFlags::Defined | SymbolFlags::Constant;
}

void defineEqus(std::string_view name, std::string_view text)
{
    Symbol* s = defGlobalForDefinition(name);
    SymbolExtra& extra = symbolExtra(s);
    try {
        extra.text.assign(text);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for stringequate");
    }
    extra.textLength = static_cast<uint32_t>(text.size());
    markStringSymbol(s);
    s->flags |= SymbolFlags::Defined;
}

void defineStartPass()
{
    std::vector<DefMove>().swap(lastMoves);
}

void defineMacro(std::string_view name, std::string&& body, uint32_t length)
{
    if (!defPassGate(name, nullptr))
        return; // pass 2 keeps the macro of pass 1
    Symbol* s = defGlobalForDefinition(name);
    s->value = currentOffset;
    s->flags |= SymbolFlags::Macro | SymbolFlags::Defined;
    SymbolExtra& extra = symbolExtra(s);
    extra.text = std::move(body);
    extra.textLength = length;
}

void exportSymbol(std::string_view name)
{
    Symbol* s = findSymbolIn(name, nullptr);
    if (pass == 1) {
        if (!s)
            s = createSymbol(name);
        s->flags |= SymbolFlags::Export;
        if (onePassActive)
            onePassExported(s);
        return;
    }
    // An equate that pass 1 defined counts as defined all through pass 2,
    // also on lines before its definition comes round again.
    if ((!s || !(s->flags & SymbolFlags::Defined)) && !wasRemovedForPass2(name))
        defReportNamed("'%s' not defined", name);
}

void importSymbol(std::string_view name)
{
    if (pass != 1)
        return;
    if (findSymbolIn(name, nullptr)) {
        defReportNamed("'%s' already defined", name);
        return;
    }
    createSymbol(name)->flags |= SymbolFlags::Import;
}

void globalSymbol(std::string_view name)
{
    if (pass != 2) {
        needPassTwo(PassTwoReason::Global);
        return;
    }
    Symbol* s = findSymbolIn(name, nullptr);
    if (!s)
        s = createSymbol(name);
    const bool defined = (s->flags & SymbolFlags::Defined) || wasRemovedForPass2(name);
    s->flags |= defined ? SymbolFlags::Export : SymbolFlags::Import;
}
