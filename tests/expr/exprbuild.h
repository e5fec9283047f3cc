// Builds operands the way the parser does, for tests of expressions and
// of what the emitters make of them.
#pragma once
#include <cstdint>

#include "expr/expr.h"
#include "symbols/symbol.h"

// An identifier operand: the reference, then its value when relocatable.
inline Expression ident(const char* name)
{
    Expression e{};
    exprSymbol(e, name);
    if (e.isRelocatable)
        e.value = expressionSymbolValue(name);
    return e;
}

inline Expression number(int32_t n)
{
    Expression e{};
    exprNumber(e, n);
    return e;
}

inline Expression binary(const Expression& l, const Expression& r, RpnOp op)
{
    Expression e{};
    exprBinary(e, l, r, op);
    return e;
}
