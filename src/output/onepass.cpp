// The output of a pass 1 that stands in for pass 2.
//
// Pass 1 stores every byte as pass 2 would; the only values it does not
// know are those of names defined further down (read as 128) and of
// imported names that a later label defines. Such reads are counted: an
// operand that an emission routine takes carries its count away; any
// count left at the end went somewhere else (a size, a condition, a
// message) and pass 2 has to run. A patch's program is translated when the
// patch is made, as in pass 2, as long as every name in it names the record
// pass 2 finds; from the first that names a local label its scope defines
// later, the programs wait for the end of the pass and are translated then
// in creation order, each name looked up in the scope it was read in, so
// the object file's symbol list comes out in pass 2's order.
#include "output/onepass.h"

#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/layers.h"
#include "expr/expr.h"
#include "input/context.h"
#include "output/patch.h"
#include "output/section.h"
#include "symbols/symbol.h"

int32_t onePassOpenReads = 0;

namespace {

// The value pass 1 gives an imported name nothing defines, as pass 2 does.
constexpr int32_t ImportedPlaceholderValue = 128;

// Programs of at most this many bytes are held in the record: a local
// label of up to seven characters is one SymRef of 9 bytes at most.
constexpr std::size_t PendingInlineProgram = 9;
constexpr uint32_t PendingNoPatch = UINT32_MAX;

// 40 bytes: a workload of many relative jumps to later local labels keeps
// one per jump. "@" stood in the section of the operand itself.
struct Pending {
    Section* section;
    Symbol* scope;
    uint32_t offset;     // of the operand's bytes
    uint32_t patchIndex; // in the section's list, or PendingNoPatch for a displacement
    int32_t anchorOffset;
    uint8_t hasAnchor;
    uint8_t forward; // the value has to be computed again
    uint8_t inlineLength;
    uint8_t program[PendingInlineProgram]; // inline, or start and length in the store
};
static_assert(sizeof(Pending) <= 40, "one record per forward relative jump: keep it small");
constexpr uint8_t PendingStoredProgram = 0xFF;

// The program of a record: inline, or a range of the store.
struct ProgramView {
    const uint8_t* data;
    uint32_t length;
};

// Never destroyed, like the other owners.
// In blocks: no copy of the whole when it grows, and no spare half.
std::deque<Pending>& pending = *new std::deque<Pending>();
std::vector<uint8_t>& pendingPrograms = *new std::vector<uint8_t>();
// The displacements kept since the current scope began: most name a local
// label of the scope, final when the scope ends.
std::vector<Pending>& scopePending = *new std::vector<Pending>();
std::vector<std::pair<std::string, Symbol*>>& defMisses = *new std::vector<std::pair<std::string, Symbol*>>();
std::vector<Symbol*>& exported = *new std::vector<Symbol*>();
std::vector<int32_t>& evalStack = *new std::vector<int32_t>();
// The patches translated at once that read an undefined name: their
// indexes in each section's list, by section index.
std::vector<std::deque<uint32_t>>& forwardPatches = *new std::vector<std::deque<uint32_t>>();
// Set from the first patch whose program has to wait for the end of the
// pass: every later one waits too, so the programs are still translated in
// creation order.
bool deferring = false;

ProgramView programOf(const Pending& p)
{
    if (p.inlineLength != PendingStoredProgram)
        return {p.program, p.inlineLength};
    uint32_t range[2];
    std::memcpy(range, p.program, sizeof range);
    return {pendingPrograms.data() + range[0], range[1]};
}

void keep(Expression& e, uint32_t patchIndex, bool inScope)
{
    // "@" is read where the operand is: in the current section.
    if (e.hasPcAnchor && e.pcAnchorSection != currentSection)
        needPassTwo(PassTwoReason::ForwardKind);
    try {
        Pending p{};
        p.section = currentSection;
        p.scope = currentScope;
        p.offset = static_cast<uint32_t>(currentOffset);
        p.patchIndex = patchIndex;
        p.anchorOffset = e.pcAnchorOffset;
        p.hasAnchor = e.hasPcAnchor;
        p.forward = e.forwardReads != 0;
        if (e.rpnLength <= PendingInlineProgram) {
            p.inlineLength = static_cast<uint8_t>(e.rpnLength);
            if (e.rpnLength)
                std::memcpy(p.program, e.rpn, e.rpnLength);
        } else {
            if (pendingPrograms.size() + e.rpnLength > UINT32_MAX)
                throw std::bad_alloc();
            const uint32_t range[2] = {static_cast<uint32_t>(pendingPrograms.size()), e.rpnLength};
            pendingPrograms.insert(pendingPrograms.end(), e.rpn, e.rpn + e.rpnLength);
            p.inlineLength = PendingStoredProgram;
            std::memcpy(p.program, range, sizeof range);
        }
        if (inScope)
            scopePending.push_back(p);
        else
            pending.push_back(p);
    } catch (const std::bad_alloc&) {
        needPassTwo(PassTwoReason::OutOfMemory);
    }
    onePassOpenReads -= e.forwardReads;
}

// The record a name of the program names in pass 2, where the operand is.
Symbol* lookUp(std::string_view name, const Pending& p)
{
    return findSymbolIn(name, !name.empty() && name[0] == '.' ? p.scope : nullptr);
}

// Applies an operator to the values on the stack as pass 2 folds it;
// false when the program is short of operands.
bool applyOperator(RpnOp op)
{
    if (objRpnOperandCount(op) == 1) {
        if (evalStack.empty())
            return false;
        evalStack.back() = exprFold(op, evalStack.back(), 0);
        return true;
    }
    if (evalStack.size() < 2)
        return false;
    const int32_t right = evalStack.back();
    evalStack.pop_back();
    evalStack.back() = exprFold(op, evalStack.back(), right);
    return true;
}

// The program's one result; false when it left more or fewer values.
bool stackResult(int32_t& value)
{
    if (evalStack.size() != 1)
        return false;
    value = evalStack.back();
    return true;
}

// The operand's value as pass 2 folds it, and the two flags a relative
// jump checks; false when pass 2 would build the operand otherwise or
// report an error on it.
bool evaluate(const Pending& p, int32_t& value, bool& pcRelative, bool& unplaced)
{
    const ProgramView program = programOf(p);
    const uint8_t* rpn = program.data;
    const uint32_t length = program.length;
    evalStack.clear();
    pcRelative = false;
    unplaced = false;
    for (uint32_t at = 0; at < length;) {
        const auto op = static_cast<RpnOp>(rpn[at++]);
        if (op == RpnOp::Const) {
            if (length - at < ObjIntSize)
                return false;
            evalStack.push_back(static_cast<int32_t>(objGetLong(rpn + at)));
            at += static_cast<uint32_t>(ObjIntSize);
            continue;
        }
        if (op == RpnOp::SymRef || op == RpnOp::Bank) {
            const char* name = reinterpret_cast<const char*>(rpn + at);
            const void* nul = std::memchr(name, 0, length - at);
            if (!nul)
                return false;
            const std::string_view symbolName(name, static_cast<const char*>(nul) - name);
            at += static_cast<uint32_t>(symbolName.size() + 1);
            if (p.hasAnchor && symbolName == "@") {
                if (op == RpnOp::SymRef)
                    pcRelative = true; // "@" stands in the operand's own section
                evalStack.push_back(op == RpnOp::SymRef ? p.anchorOffset : 0);
                continue;
            }
            const Symbol* s = lookUp(symbolName, p);
            // Pass 2 folds a constant, and reports a name it does not know.
            if (!s || (s->flags & SymbolFlags::Constant))
                return false;
            if (op == RpnOp::Bank) {
                evalStack.push_back(0);
                continue;
            }
            int32_t v = ImportedPlaceholderValue;
            if (s->flags & SymbolFlags::Defined) {
                if (s->flags & (SymbolFlags::Macro | SymbolFlags::Equs))
                    return false;
                v = s->value;
            } else if (!(s->flags & SymbolFlags::Import)) {
                return false;
            }
            pcRelative = pcRelative || !s->section || s->section == p.section;
            unplaced = unplaced || (!s->section && (s->flags & (SymbolFlags::Import | SymbolFlags::Label)));
            evalStack.push_back(v);
            continue;
        }
        if (!applyOperator(op))
            return false;
    }
    return stackResult(value);
}

// The value of a translated program as pass 2 folds it, its names read
// through the object's symbol list (the records pass 2 finds); false as
// for evaluate.
bool evaluateTranslated(const Patch& patch, int32_t& value)
{
    RpnCursor cursor({patchProgramData(patch), patchProgramLength(patch)});
    evalStack.clear();
    RpnStep step;
    while (!cursor.atEnd()) {
        if (cursor.next(step) != RpnFault::None)
            return false;
        const auto op = static_cast<RpnOp>(step.code);
        if (op == RpnOp::Const) {
            evalStack.push_back(static_cast<int32_t>(step.operand));
            continue;
        }
        if (objRpnOperandSize(step.code) > 0) {
            if (step.operand >= objectSymbols.size())
                return false;
            Symbol* s = objectSymbols[step.operand];
            if (s->flags & SymbolFlags::Constant)
                return false;
            if (op == RpnOp::Bank) {
                evalStack.push_back(0);
                continue;
            }
            int32_t symbolNumber = ImportedPlaceholderValue;
            if (s->flags & SymbolFlags::Defined) {
                if (s->flags & (SymbolFlags::Macro | SymbolFlags::Equs))
                    return false;
                symbolNumber = symbolValue(s);
            } else if (!(s->flags & SymbolFlags::Import)) {
                return false;
            }
            evalStack.push_back(symbolNumber);
            continue;
        }
        if (!applyOperator(op))
            return false;
    }
    return stackResult(value);
}

void storeWord(Section* section, uint32_t offset, uint32_t v, bool bigEndian)
{
    uint8_t* at = section->data.data() + offset;
    const uint8_t low = static_cast<uint8_t>(v);
    const uint8_t high = static_cast<uint8_t>(v >> 8);
    at[0] = bigEndian ? high : low;
    at[1] = bigEndian ? low : high;
}

// The displacement's byte as pass 2 computes it; false (with the reason
// set) when pass 2 would report it.
bool completeDisplacement(const Pending& p)
{
    constexpr int32_t PcRelMin = -128;
    constexpr int32_t PcRelMax = 127;
    int32_t value = 0;
    bool pcRelative = false;
    bool unplaced = false;
    if (!evaluate(p, value, pcRelative, unplaced)) {
        needPassTwo(PassTwoReason::ForwardKind);
        return false;
    }
    const uint32_t target = static_cast<uint32_t>(value) & 0xFFFFu;
    const int32_t d = static_cast<int32_t>(target - p.offset - 1u);
    if (!pcRelative || unplaced) {
        needPassTwo(PassTwoReason::ForwardRelative);
        return false;
    }
    if (d < PcRelMin || d > PcRelMax) {
        needPassTwo(PassTwoReason::RelativeRange);
        return false;
    }
    p.section->data[p.offset] = static_cast<uint8_t>(d);
    return true;
}

// Whether every name of the program has its final record: a defined one
// (a label keeps its place once defined).
bool namesSettled(const Pending& p)
{
    const ProgramView program = programOf(p);
    for (uint32_t at = 0; at < program.length;) {
        const auto op = static_cast<RpnOp>(program.data[at++]);
        if (op == RpnOp::Const) {
            at += 4;
            continue;
        }
        if (op != RpnOp::SymRef && op != RpnOp::Bank)
            continue;
        const char* name = reinterpret_cast<const char*>(program.data + at);
        const void* nul = std::memchr(name, 0, program.length - at);
        if (!nul)
            return false;
        const std::string_view symbolName(name, static_cast<const char*>(nul) - name);
        at += static_cast<uint32_t>(symbolName.size() + 1);
        if (p.hasAnchor && symbolName == "@")
            continue;
        const Symbol* s = lookUp(symbolName, p);
        if (!s || !(s->flags & SymbolFlags::Defined))
            return false;
    }
    return true;
}

// Every operand completed and every program translated; false (with the
// reason set) at the first that pass 2 could make otherwise.
bool complete()
{
    for (auto& section : sectionList) {
        if (section->index >= forwardPatches.size())
            break;
        for (uint32_t at : forwardPatches[section->index]) {
            const Patch& patch = section->patches[at];
            int32_t value = 0;
            if (!evaluateTranslated(patch, value)) {
                needPassTwo(PassTwoReason::ForwardKind);
                return false;
            }
            if (patch.kind != PatchKind::Byte)
                storeWord(section.get(), patch.offset, static_cast<uint32_t>(value) & 0xFFFFu,
                          patch.kind == PatchKind::WordBig);
        }
    }
    Symbol* const savedScope = currentScope;
    bool done = true;
    for (const Pending& p : pending) {
        if (p.patchIndex == PendingNoPatch) {
            if (!completeDisplacement(p)) {
                done = false;
                break;
            }
            continue;
        }
        int32_t value = 0;
        bool pcRelative = false;
        bool unplaced = false;
        if (p.forward && !evaluate(p, value, pcRelative, unplaced)) {
            needPassTwo(PassTwoReason::ForwardKind);
            done = false;
            break;
        }
        Patch& patch = p.section->patches[p.patchIndex];
        if (p.forward && patch.kind != PatchKind::Byte)
            storeWord(p.section, p.offset, static_cast<uint32_t>(value) & 0xFFFFu, patch.kind == PatchKind::WordBig);
        const ProgramView program = programOf(p);
        Expression e{};
        exprReset(e);
        e.rpn = const_cast<uint8_t*>(program.data);
        e.rpnLength = program.length;
        e.hasPcAnchor = p.hasAnchor;
        e.pcAnchorSection = p.section;
        e.pcAnchorOffset = p.anchorOffset;
        currentScope = p.scope;
        patchFill(patch, e);
    }
    currentScope = savedScope;
    return done;
}

void releasePending()
{
    std::deque<Pending>().swap(pending);
    std::vector<Pending>().swap(scopePending);
    std::vector<uint8_t>().swap(pendingPrograms);
    std::vector<std::pair<std::string, Symbol*>>().swap(defMisses);
    std::vector<Symbol*>().swap(exported);
    std::vector<std::deque<uint32_t>>().swap(forwardPatches);
    deferring = false;
}

// The output of pass 1 goes: pass 2 starts from what the classic pass 1
// leaves (no byte stored, no patch made).
void discard()
{
    for (auto& s : sectionList) {
        const std::size_t stored = s->size < s->data.size() ? s->size : s->data.size();
        if (stored)
            std::memset(s->data.data(), 0, stored);
        std::deque<Patch>().swap(s->patches);
    }
    resetPatches();
    releasePending();
}

} // namespace

void onePassBegin(PassTwoReason ahead)
{
    releasePending();
    onePassOpenReads = 0;
    passTwoReason = ahead;
    onePassActive = ahead == PassTwoReason::None;
    if (onePassActive)
        exprKeepPrograms = true;
}

bool onePassFinish()
{
    if (!onePassActive)
        return false;
    onePassScopeEnds();
    onePassActive = false;
    if (onePassOpenReads != 0)
        needPassTwo(PassTwoReason::OpenForward);
    // Pass 2 would count the same work again.
    if (workCounted() > workLimit - workCounted())
        needPassTwo(PassTwoReason::WorkLimit);
    for (const Symbol* s : exported)
        if (!(s->flags & SymbolFlags::Defined))
            needPassTwo(PassTwoReason::ExportUndefined);
    for (const auto& [name, scope] : defMisses) {
        // Pass 2 finds what pass 1 defined later, but for the kinds it
        // removes before it starts.
        const Symbol* s = findSymbolIn(name, scope);
        if (s && (s->flags & SymbolFlags::Defined) && !(s->flags & SymbolPassLocalKinds))
            needPassTwo(PassTwoReason::DefMiss);
    }
    if (passTwoReason == PassTwoReason::None && complete()) {
        releasePending();
        return true;
    }
    discard();
    return false;
}

void resetOnePass()
{
    onePassActive = false;
    passTwoReason = PassTwoReason::None;
    onePassOpenReads = 0;
    releasePending();
}

void onePassKeepPatch(Patch& patch, Expression& e)
{
    // While every name's record is the one pass 2 finds, the program is
    // translated now, when its records are at hand; only an operand that
    // read an undefined name is kept, for its value.
    if (!deferring && !e.lateLookup) {
        patchFill(patch, e);
        if (e.forwardReads) {
            try {
                if (currentSection->index >= forwardPatches.size())
                    forwardPatches.resize(currentSection->index + 1);
                forwardPatches[currentSection->index].push_back(
                    static_cast<uint32_t>(currentSection->patches.size() - 1));
            } catch (const std::bad_alloc&) {
                needPassTwo(PassTwoReason::OutOfMemory);
            }
            onePassOpenReads -= e.forwardReads;
        }
        return;
    }
    deferring = true;
    keep(e, static_cast<uint32_t>(currentSection->patches.size() - 1), false);
}

void onePassScopeEnds()
{
    for (const Pending& p : scopePending) {
        if (passTwoReason != PassTwoReason::None)
            break; // the output goes anyway
        if (!namesSettled(p)) {
            try {
                pending.push_back(p);
            } catch (const std::bad_alloc&) {
                needPassTwo(PassTwoReason::OutOfMemory);
            }
            continue;
        }
        completeDisplacement(p);
    }
    scopePending.clear();
}

void onePassKeepDisplacement(Expression& e)
{
    keep(e, PendingNoPatch, true);
}

void onePassDefMiss(std::string_view name)
{
    try {
        defMisses.emplace_back(std::string(name), !name.empty() && name[0] == '.' ? currentScope : nullptr);
    } catch (const std::bad_alloc&) {
        needPassTwo(PassTwoReason::OutOfMemory);
    }
}

void onePassExported(Symbol* symbol)
{
    try {
        exported.push_back(symbol);
    } catch (const std::bad_alloc&) {
        needPassTwo(PassTwoReason::OutOfMemory);
    }
}
