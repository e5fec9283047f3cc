// The Z80 encoders: prefix and opcode bytes with emitByte, then the operands in order.
#include "parser/z80.h"

#include "base/diag.h"
#include "expr/expr.h"
#include "output/section.h"

void z80Op(int op)
{
    emitByte(op);
}

void z80Op2(int first, int second)
{
    emitByte(first);
    emitByte(second);
}

void z80OpN(int op, Expression& n)
{
    emitByte(op);
    emitRelocByte(n);
}

void z80OpNN(int op, Expression& nn)
{
    emitByte(op);
    emitRelocWord(nn);
}

void z80Op2NN(int first, int second, Expression& nn)
{
    emitByte(first);
    emitByte(second);
    emitRelocWord(nn);
}

void z80OpE(int op, Expression& target)
{
    if (target.hasUnplacedName) {
        // An imported name or a label outside any section: the distance to
        // it is unknown here, and no patch can carry a displacement. The
        // jump's two bytes stay reserved, so later labels keep their place.
        constexpr int32_t JumpSize = 2;
        sectCheckSpace(JumpSize);
        reportError("Relative jump target must be a label of the current section");
        exprReset(target);
        emitReserve(JumpSize);
        return;
    }
    emitByte(op);
    emitPcRelByte(target);
}

void z80JrConditional(int condition, Expression& target)
{
    constexpr int LastRelativeCondition = 3; // C
    if (condition > LastRelativeCondition)
        reportError("JR only takes the conditions NZ, Z, NC and C");
    else
        z80OpE(0x20 + 8 * condition, target);
}

void z80Indexed(int prefix, int op, Expression& d)
{
    emitByte(prefix);
    emitByte(op);
    emitRelocByte(d);
}

void z80IndexedN(int prefix, Expression& d, Expression& n)
{
    emitByte(prefix);
    emitByte(0x36);
    emitRelocByte(d);
    emitRelocByte(n);
}

void z80IndexedCB(int prefix, Expression& d, int op)
{
    emitByte(prefix);
    emitByte(0xCB);
    emitRelocByte(d);
    emitByte(op);
}
