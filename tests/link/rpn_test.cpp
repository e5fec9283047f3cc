// The operators of patch programs at their edge values, and the stack
// machine that runs a program.
#include <gtest/gtest.h>

#include "link/linkfixture.h"
#include "reader/objbytes.h"

namespace {

// Checks the arithmetic of patch programs in two layers: linkApply folds one operator over 32-bit
// values, and linkEvaluate runs a whole byte program against a list of symbols. Folded records
// drive the first layer; for the unary operators the operand is right, and left is 0. The second
// layer gets programs with a known value, then broken ones whose status and problem text must both
// match.
struct Folded {
    RpnOp op;
    int32_t left, right, result;
};

TEST(LinkApply, EveryOperatorAtItsEdges)
{
    // Results wrap to 32 bits: INT32_MAX + 1 gives INT32_MIN, and $10000 * $10000 gives 0. Plain
    // signed arithmetic in C++ leaves such overflow undefined, and INT32_MIN / -1 as well, so
    // these rows pin the results down. Division rounds toward zero and the remainder takes the
    // sign of left: -7 and 2 give -3 and -1. Shift counts are taken modulo 32, so 33 shifts by 1
    // and -1 by 31, and Shr keeps the sign.
    const Folded cases[] = {
        {RpnOp::Add, INT32_MAX, 1, INT32_MIN},
        {RpnOp::Add, -1, 1, 0},
        {RpnOp::Sub, INT32_MIN, 1, INT32_MAX},
        {RpnOp::Sub, 0, INT32_MIN, INT32_MIN},
        {RpnOp::Mul, 0x10000, 0x10000, 0},
        {RpnOp::Mul, -3, 5, -15},
        {RpnOp::Mul, INT32_MIN, -1, INT32_MIN},
        {RpnOp::Div, 7, -2, -3},
        {RpnOp::Div, -7, 2, -3},
        {RpnOp::Div, INT32_MIN, -1, INT32_MIN},
        {RpnOp::Div, INT32_MIN, 1, INT32_MIN},
        {RpnOp::Mod, -7, 2, -1},
        {RpnOp::Mod, 7, -2, 1},
        {RpnOp::Mod, INT32_MIN, -1, 0},
        {RpnOp::Mod, INT32_MIN, INT32_MAX, -1},
        {RpnOp::Neg, 0, INT32_MIN, INT32_MIN},
        {RpnOp::Neg, 0, 5, -5},
        {RpnOp::Cpl, 0, 0, -1},
        {RpnOp::Cpl, 0, INT32_MIN, INT32_MAX},
        {RpnOp::LogNot, 0, 7, 0},
        {RpnOp::LogNot, 0, 0, 1},
        {RpnOp::LogNot, 0, INT32_MIN, 0},
        {RpnOp::Or, 0x0F, 0xF0, 0xFF},
        {RpnOp::Or, INT32_MIN, 1, INT32_MIN + 1},
        {RpnOp::And, 0x0F, 0x3C, 0x0C},
        {RpnOp::And, -1, INT32_MIN, INT32_MIN},
        {RpnOp::Xor, 0x0F, 0x3C, 0x33},
        {RpnOp::Xor, -1, INT32_MAX, INT32_MIN},
        {RpnOp::LogAnd, 2, 3, 1},
        {RpnOp::LogAnd, 2, 0, 0},
        {RpnOp::LogAnd, INT32_MIN, -1, 1},
        {RpnOp::LogOr, 0, -4, 1},
        {RpnOp::LogOr, 0, 0, 0},
        {RpnOp::Eq, 4, 4, 1},
        {RpnOp::Eq, INT32_MIN, INT32_MAX, 0},
        {RpnOp::Ne, 4, 4, 0},
        {RpnOp::Ne, 0, INT32_MIN, 1},
        {RpnOp::Gt, -1, 1, 0},
        {RpnOp::Gt, INT32_MAX, INT32_MIN, 1},
        {RpnOp::Lt, -1, 1, 1},
        {RpnOp::Lt, INT32_MIN, INT32_MIN, 0},
        {RpnOp::Ge, 1, 1, 1},
        {RpnOp::Ge, INT32_MIN, INT32_MAX, 0},
        {RpnOp::Le, 2, 1, 0},
        {RpnOp::Le, INT32_MIN, INT32_MIN, 1},
        {RpnOp::Shl, 1, 33, 2},
        {RpnOp::Shl, 1, -1, INT32_MIN},
        {RpnOp::Shl, 1, 31, INT32_MIN},
        {RpnOp::Shl, 3, 32, 3},
        {RpnOp::Shr, -8, 1, -4},
        {RpnOp::Shr, INT32_MIN, 31, -1},
        {RpnOp::Shr, 256, 32, 256},
        {RpnOp::Shr, INT32_MAX, 30, 1},
        {RpnOp::Shr, -1, 63, -1},
    };
    for (const Folded& c : cases)
        EXPECT_EQ(linkApply(c.op, c.left, c.right), c.result)
            << "op " << int(c.op) << " on " << c.left << ", " << c.right;
    // A zero divisor yields no value at all, whatever the left side; linkEvaluate reports it as a
    // status of its own for each of the two operators.
    EXPECT_EQ(linkApply(RpnOp::Div, 5, 0), std::nullopt);
    EXPECT_EQ(linkApply(RpnOp::Div, INT32_MIN, 0), std::nullopt);
    EXPECT_EQ(linkApply(RpnOp::Mod, 5, 0), std::nullopt);
}

TEST(LinkEvaluate, LeavesAndStack)
{
    // Each entry is a value and its bank, with bank 0 for an unbanked symbol. Three entries make
    // index 3 the first invalid one.
    const std::vector<LinkValue> symbols = {{0x9D95, 0}, {0x4002, 7}, {-5, 0}};
    // Binary operators take right from the top of the stack and left from below it. In the last
    // program 2 * 3 = 6 is folded first and then added to the 1 underneath, giving 7. Symbol 2 is
    // -5, which is negated to 5 and shifted left by 2 to give 20.
    struct Case {
        std::vector<uint8_t> rpn;
        int32_t value;
    } cases[] = {
        {rpnSym(0), 0x9D95},
        {rpnBank(1), 7},
        {rpnBank(0), 0},
        {rpnJoin({rpnSym(1), rpnSym(0), op(RpnOp::Sub)}), 0x4002 - 0x9D95}, // left minus right
        {rpnJoin({rpnSym(2), op(RpnOp::Neg), rpnConst(2), op(RpnOp::Shl)}), 20},
        {rpnJoin({rpnConst(7), rpnConst(-2), op(RpnOp::Div)}), -3},
        {rpnJoin({rpnConst(INT32_MIN), rpnConst(-1), op(RpnOp::Div)}), INT32_MIN},
        {rpnJoin({rpnConst(1), rpnConst(2), rpnConst(3), op(RpnOp::Mul), op(RpnOp::Add)}), 7},
    };
    for (const Case& c : cases) {
        LinkEval eval = linkEvaluate(c.rpn, symbols);
        EXPECT_EQ(eval.status, LinkEvalStatus::Ok) << eval.problem;
        EXPECT_EQ(eval.value, c.value);
    }
    const struct {
        std::vector<uint8_t> rpn;
        LinkEvalStatus status;
        // Empty for a zero divisor, where the status says enough. The byte named is the opcode for
        // an unknown opcode or an underflow, but the operand's first byte, 1, when the operand is
        // cut short.
        const char* problem;
    } bad[] = {
        {rpnJoin({rpnConst(1), rpnConst(0), op(RpnOp::Div)}), LinkEvalStatus::DivideByZero, ""},
        {rpnJoin({rpnConst(INT32_MIN), rpnConst(0), op(RpnOp::Mod)}), LinkEvalStatus::RemainderByZero, ""},
        {rpnSym(3), LinkEvalStatus::Malformed, "symbol index 3 past the 3 symbols"},
        {{0x16}, LinkEvalStatus::Malformed, "unknown opcode $16 at byte 0"},
        {{0x80, 1, 2}, LinkEvalStatus::Malformed, "operand cut short at byte 1"},
        {op(RpnOp::Neg), LinkEvalStatus::Malformed, "stack underflow at byte 0"},
    };
    for (const auto& c : bad) {
        LinkEval eval = linkEvaluate(c.rpn, symbols);
        EXPECT_EQ(eval.status, c.status) << c.problem;
        EXPECT_EQ(eval.problem, c.problem);
    }
}

} // namespace
