// Relocatable expressions: folded value, RPN program and flags.
#include "expr/expr.h"

#include <cstring>
#include <string_view>

#include "base/diag.h"
#include "base/onepass.h"
#include "base/pass.h"
#include "output/onepass.h"
#include "output/section.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"
#include "symbols/symnotes.h"

Arena rpnArena;
bool exprKeepPrograms = true;

namespace {

// Makes room for n more bytes at the end of the program and returns where
// they go. Extends in place when the program is the newest value.
uint8_t* exprExtend(Expression& e, std::size_t n)
{
    char* data = reinterpret_cast<char*>(e.rpn);
    char* p = rpnArena.grow(data, e.rpnLength, static_cast<std::size_t>(e.rpnLength) + n);
    e.rpn = reinterpret_cast<uint8_t*>(p);
    uint8_t* at = e.rpn + e.rpnLength;
    e.rpnLength += static_cast<uint32_t>(n);
    return at;
}

// Opcode, the name's bytes and its terminator, in one step.
void exprPushName(Expression& e, RpnOp op, std::string_view name)
{
    const std::size_t length = name.size();
    uint8_t* at = exprExtend(e, length + 2);
    at[0] = static_cast<uint8_t>(op);
    std::memcpy(at + 1, name.data(), length);
    at[length + 1] = 0;
}

// Remembers where "@" stands now, for the patch that may refer to it.
void exprAnchorPc(Expression& e, std::string_view name)
{
    if (name != "@")
        return;
    e.hasPcAnchor = 1;
    e.pcAnchorSection = pcSymbol ? pcSymbol->section : currentSection;
    e.pcAnchorOffset = pcSymbol ? pcSymbol->value : currentOffset;
}

// A read of a name that pass 1 does not know the value of yet: counted
// until an operand takes it (output/onepass.h).
void exprNoteForward(Expression& e, const Symbol* symbol, bool late)
{
    if (onePassActive && (!symbol || !(symbol->flags & SymbolFlags::Defined))) {
        e.forwardReads = 1;
        e.lateLookup = late;
        onePassOpenReads++;
    }
}

// The reads of both operands, in one count.
void exprAddForward(Expression& e, uint8_t more)
{
    if (!more)
        return;
    if (e.forwardReads > UINT8_MAX - more) {
        needPassTwo(PassTwoReason::ForwardCount);
        return;
    }
    e.forwardReads = static_cast<uint8_t>(e.forwardReads + more);
}

} // namespace

void exprReset(Expression& e)
{
    e.rpn = nullptr;
    e.rpnLength = 0;
    e.rpnReadPos = 0;
    e.isRelocatable = 0;
    e.isPcRelative = 0;
    e.hasPcAnchor = 0;
    e.hasUnplacedName = 0;
    e.forwardReads = 0;
    e.lateLookup = 0;
    e.pcAnchorSection = nullptr;
    e.pcAnchorOffset = 0;
}

void exprPushByte(Expression& e, uint8_t byte)
{
    *exprExtend(e, 1) = byte;
}

int exprNextByte(Expression& e)
{
    if (e.rpnReadPos >= e.rpnLength)
        return RpnEnd;
    return e.rpn[e.rpnReadPos++];
}

void exprNumber(Expression& result, int32_t n)
{
    exprReset(result);
    result.value = n;
    if (!exprKeepPrograms)
        return;
    uint8_t* at = exprExtend(result, 1 + ObjIntSize);
    at[0] = static_cast<uint8_t>(RpnOp::Const);
    objStoreLong(at + 1, static_cast<uint32_t>(n));
}

namespace {

// exprSymbol, returning the record found.
Symbol* exprSymbolFound(Expression& result, std::string_view name)
{
    Symbol* symbol = findExpressionSymbol(name);
    if (symbol && (symbol->flags & SymbolFlags::Constant)) {
        exprNumber(result, symbolValue(symbol)); // folds: the name leaves no trace
        return symbol;
    }
    exprReset(result);
    result.isRelocatable = 1;
    if (!symbol || !symbol->section || symbol->section == currentSection)
        result.isPcRelative = 1;
    if (symbol && !symbol->section && (symbol->flags & (SymbolFlags::Import | SymbolFlags::Label)))
        result.hasUnplacedName = 1;
    if (exprKeepPrograms)
        exprPushName(result, RpnOp::SymRef, name);
    exprAnchorPc(result, name);
    // A local name read before its scope defines it: pass 1 makes its
    // record in the main scope, pass 2 finds the scope's own.
    exprNoteForward(result, symbol, !name.empty() && name[0] == '.' && currentScope);
    return symbol;
}

} // namespace

void exprSymbol(Expression& result, std::string_view name)
{
    exprSymbolFound(result, name);
}

void exprSymbolValue(Expression& result, std::string_view name)
{
    Symbol* symbol = exprSymbolFound(result, name);
    result.value = expressionRecordValue(symbol, name);
}

void exprBank(Expression& result, const char* name)
{
    const Symbol* symbol = findSymbol(name);
    if (symbol && (symbol->flags & SymbolFlags::Constant)) {
        reportError("BANK argument must be a relocatable identifier");
        exprNumber(result, 0);
        return;
    }
    exprReset(result);
    result.value = 0;
    if (pass == 2 && !symbol)
        reportError(formatMessage("'%s' not defined", name));
    result.isRelocatable = 1;
    if (exprKeepPrograms)
        exprPushName(result, RpnOp::Bank, name);
    exprAnchorPc(result, name);
    exprNoteForward(result, symbol, !symbol);
}

void exprUnary(Expression& result, const Expression& operand, RpnOp op)
{
    Expression e = operand; // result and operand may be one record
    e.value = exprFold(op, operand.value, 0);
    if (exprKeepPrograms)
        exprPushByte(e, static_cast<uint8_t>(op));
    result = e;
}

void exprBinary(Expression& result, const Expression& left, const Expression& right, RpnOp op)
{
    const Expression r = right; // result may be left or right
    Expression e = left;
    if (r.rpnLength) {
        if (e.rpn && e.rpn + e.rpnLength == r.rpn) {
            // The right program follows the left one in the arena (bottom-up
            // parsing makes it so): the two are already one program.
            e.rpnLength += r.rpnLength;
        } else {
            uint8_t* at = exprExtend(e, r.rpnLength);
            std::memcpy(at, r.rpn, r.rpnLength);
        }
    }
    e.isRelocatable = left.isRelocatable | r.isRelocatable;
    e.isPcRelative = left.isPcRelative | r.isPcRelative;
    e.hasUnplacedName = left.hasUnplacedName | r.hasUnplacedName;
    exprAddForward(e, r.forwardReads);
    e.lateLookup = left.lateLookup | r.lateLookup;
    if (!e.hasPcAnchor && r.hasPcAnchor) {
        e.hasPcAnchor = 1;
        e.pcAnchorSection = r.pcAnchorSection;
        e.pcAnchorOffset = r.pcAnchorOffset;
    }
    e.value = exprFold(op, left.value, r.value);
    if (exprKeepPrograms)
        exprPushByte(e, static_cast<uint8_t>(op));
    result = e;
}

bool exprIsRelocatable(const Expression& e)
{
    return e.isRelocatable != 0;
}

bool exprIsPcRelative(const Expression& e)
{
    return e.isPcRelative != 0;
}

int32_t exprFold(RpnOp op, int32_t left, int32_t right)
{
    bool divisionByZero = false; // folds to 0: only the linker knows the value
    return objRpnApply(op, left, right, divisionByZero);
}
