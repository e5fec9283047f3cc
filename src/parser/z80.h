// Emission helpers for Z80 instruction encodings: each writes prefix and
// opcode bytes with emitByte, then the operands in order.
#pragma once
#include <cstdint>

#include "base/diag.h"
#include "parser/hints.h"

struct Expression;

void z80Op(int op);
void z80Op2(int first, int second);
void z80OpN(int op, Expression& n);                   // op n
void z80OpNN(int op, Expression& nn);                 // op nn
void z80Op2NN(int first, int second, Expression& nn); // prefix op nn
void z80OpE(int op, Expression& target);              // op e
// JR cc,e for condition code cc (0-7); only NZ, Z, NC and C have the form.
void z80JrConditional(int condition, Expression& target);
void z80Indexed(int prefix, int op, Expression& d);         // P op d
void z80IndexedN(int prefix, Expression& d, Expression& n); // P 36 d n
void z80IndexedCB(int prefix, Expression& d, int op);       // P CB d op

// call nn, call cc,nn, jp nn, jp cc,nn: z80OpNN with the hint for an OS
// routine's address.
[[gnu::always_inline]] inline void z80JumpNN(int op, Expression& target)
{
    if (hintsEnabled) [[unlikely]]
        hintOsRoutineJump(op, target);
    z80OpNN(op, target);
}
