// Relocatable expression values with their RPN programs, and folding.
#pragma once
#include <cstdint>
#include <string_view>

#include "expr/arena.h"
#include "format/objformat.h"

struct Section;

constexpr int RpnEnd = 0xDEAD;

// RPN programs are kept in this arena (reset by the parser after each
// line), so an Expression is a small plain value and a program has no
// fixed capacity.
extern Arena rpnArena;
// False while only values matter (pass 1, which writes no patch): the
// expressions then carry no program, only their values and flags.
extern bool exprKeepPrograms;

// Pointers first, then the 32-bit fields, then the flags: no padding in
// between, so the record is 40 bytes (the parser copies it on every
// reduction).
struct Expression {
    uint8_t* rpn; // rpnLength bytes in rpnArena
    // Where "@" stood when the expression read it (one position per
    // expression: nothing is emitted while an operand is being read).
    Section* pcAnchorSection;
    int32_t pcAnchorOffset;
    int32_t value;
    uint32_t rpnLength;
    uint32_t rpnReadPos;
    uint8_t isRelocatable;
    uint8_t isPcRelative;
    uint8_t hasPcAnchor;
    // Names an imported symbol or a label outside any section: no
    // distance from the current section to it can be known.
    uint8_t hasUnplacedName;
    // Reads of names not defined yet in a one-pass pass 1 (output/onepass.h),
    // and whether one of them is a name whose record the end of the pass
    // has yet to find (a local name of the current scope, BANK of a name
    // no record bears).
    uint8_t forwardReads;
    uint8_t lateLookup;
};

void exprReset(Expression& e);
void exprPushByte(Expression& e, uint8_t byte);
int exprNextByte(Expression& e);
void exprNumber(Expression& result, int32_t n);
void exprSymbol(Expression& result, std::string_view name); // a name has no NUL in it
// exprSymbol with the value the name has in an expression
// (expressionSymbolValue), from one look-up of the name.
void exprSymbolValue(Expression& result, std::string_view name);
void exprBank(Expression& result, const char* name);
void exprUnary(Expression& result, const Expression& operand, RpnOp op);
void exprBinary(Expression& result, const Expression& left, const Expression& right, RpnOp op);
bool exprIsRelocatable(const Expression& e);
bool exprIsPcRelative(const Expression& e);

// The folding rule of an operator in signed 32-bit two's complement; never
// traps: x / 0 and x % 0 give 0, INT32_MIN / -1 gives INT32_MIN, % gives 0.
int32_t exprFold(RpnOp op, int32_t left, int32_t right);
