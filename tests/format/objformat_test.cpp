// The object format's shared pieces: the operators of patch programs at
// their edge values (one table for the assembler's folding and the
// linker's evaluation, which both apply them), the little-endian integers,
// and the cursor every walker of a program reads it through.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "format/objformat.h"
#include "reader/objbytes.h"

namespace {

// Wraps an operator as a program of one byte, so that it can be joined with constants and
// references that carry operands.
std::vector<uint8_t> op(RpnOp code)
{
    return {static_cast<uint8_t>(code)};
}

TEST(RpnApply, EveryOperatorAtItsEdges)
{
    // `byZero` has a default, so just the rows that divide by zero need to name it.
    struct Case {
        RpnOp op;
        int32_t left, right, result;
        bool byZero = false;
    };
    // Sums, differences and products wrap to 32 bits. Division cuts toward zero, so -7 / 2 is -3,
    // and the remainder takes the sign of the left side: -7 mod 2 is -1. INT32_MIN / -1 has no
    // 32-bit answer and must wrap instead of trapping. A zero divisor gives 0 and raises the flag.
    // Comparisons are signed. Shift counts use their low five bits, so 33 acts as 1 and -1 as 31,
    // and a right shift copies the sign: -8 by 1 is -4.
    const Case cases[] = {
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
        {RpnOp::Div, 5, 0, 0, true},
        {RpnOp::Div, INT32_MIN, 0, 0, true},
        {RpnOp::Mod, -7, 2, -1},
        {RpnOp::Mod, 7, -2, 1},
        {RpnOp::Mod, INT32_MIN, -1, 0},
        {RpnOp::Mod, INT32_MIN, INT32_MAX, -1},
        {RpnOp::Mod, 5, 0, 0, true},
        // A one-operand operator takes `left` and ignores `right`.
        {RpnOp::Neg, INT32_MIN, 0, INT32_MIN},
        {RpnOp::Neg, 5, 0, -5},
        {RpnOp::Neg, 5, 7, -5},
        {RpnOp::Cpl, 0, 0, -1},
        {RpnOp::Cpl, INT32_MIN, 0, INT32_MAX},
        {RpnOp::Cpl, 0, 5, -1},
        {RpnOp::LogNot, 7, 0, 0},
        {RpnOp::LogNot, 0, 0, 1},
        {RpnOp::LogNot, INT32_MIN, 0, 0},
        {RpnOp::LogNot, 0, 3, 1},
        {RpnOp::Or, 0x0F, 0xF0, 0xFF},
        {RpnOp::Or, INT32_MIN, 1, INT32_MIN + 1},
        {RpnOp::And, 0x0F, 0x3C, 0x0C},
        {RpnOp::And, 0x0F, 0xFC, 0x0C},
        {RpnOp::And, -1, INT32_MIN, INT32_MIN},
        {RpnOp::Xor, 0x0F, 0x3C, 0x33},
        {RpnOp::Xor, 0x0F, 0xFF, 0xF0},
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
        {RpnOp::Shl, -1, 31, INT32_MIN},
        {RpnOp::Shl, 3, 32, 3},
        {RpnOp::Shr, -8, 1, -4},
        {RpnOp::Shr, INT32_MIN, 31, -1},
        {RpnOp::Shr, 256, 32, 256},
        {RpnOp::Shr, 0x40, 34, 0x10},
        {RpnOp::Shr, INT32_MAX, 30, 1},
        {RpnOp::Shr, -1, 63, -1},
    };
    for (const Case& c : cases) {
        // Starts false for each row, so the flag from one division by zero cannot make a later row
        // pass or fail.
        bool byZero = false;
        EXPECT_EQ(objRpnApply(c.op, c.left, c.right, byZero), c.result)
            << "op " << int(c.op) << " on " << c.left << ", " << c.right;
        EXPECT_EQ(byZero, c.byZero) << "op " << int(c.op) << " on " << c.left << ", " << c.right;
    }
}

TEST(ObjLong, LeastSignificantByteFirst)
{
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
    // The second read starts one byte further on, so the address need not be a multiple of four.
    // Its top byte 0xFF must also come back unsigned, not as a sign spread over the value.
    EXPECT_EQ(objGetLong(bytes), 0x12345678u);
    EXPECT_EQ(objGetLong(bytes + 1), 0xFF123456u);
    // The 0xAA is a guard: storing must write exactly four bytes and leave the fifth alone.
    uint8_t out[5] = {0, 0, 0, 0, 0xAA};
    objStoreLong(out, 0x80000001u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x80, 0xAA}));
}

TEST(RpnCursor, StepsAndFaults)
{
    // One reading of the cursor: the offset of the opcode in the program, the opcode, and its
    // operand, or 0 where it has none or the operand is cut short.
    struct Step {
        std::size_t at;
        uint8_t code;
        uint32_t operand;
    };
    struct Case {
        std::vector<uint8_t> program;
        std::vector<Step> steps; // the steps read, the last one the fault's when there is one
        RpnFault fault;
    };
    // In the long program, constants and references take 5 bytes and operators 1, which gives the
    // offsets 0, 5, 10, 11 and 16. References carry a 4-byte number here, not a name. The constant
    // -2 reads as 0xFFFFFFFE because operands are unsigned. The empty program yields no step and
    // no fault.
    const Case cases[] = {
        {{}, {}, RpnFault::None},
        {rpnJoin({rpnConst(-2), rpnSym(0x01020304), op(RpnOp::Neg), rpnBank(7), op(RpnOp::Shr)}),
         {{0, 0x80, 0xFFFFFFFE}, {5, 0x81, 0x01020304}, {10, 0x05, 0}, {11, 0x15, 7}, {16, 0x14, 0}},
         RpnFault::None},
        // Every byte up to Shr is an operator, then Bank; 0x16 to 0x7F and
        // 0x82 up are no opcodes.
        {{0x16}, {{0, 0x16, 0}}, RpnFault::UnknownOpcode},
        {{0x00, 0x7F, 0x00}, {{0, 0x00, 0}, {1, 0x7F, 0}}, RpnFault::UnknownOpcode},
        {{0x82}, {{0, 0x82, 0}}, RpnFault::UnknownOpcode},
        {{0xFF}, {{0, 0xFF, 0}}, RpnFault::UnknownOpcode},
        // An operand one byte short, or with none at all.
        {{0x80, 1, 2, 3}, {{0, 0x80, 0}}, RpnFault::CutOperand},
        {rpnJoin({rpnConst(1), {0x81}}), {{0, 0x80, 1}, {5, 0x81, 0}}, RpnFault::CutOperand},
        {{0x15}, {{0, 0x15, 0}}, RpnFault::CutOperand},
    };
    for (std::size_t n = 0; n < std::size(cases); n++) {
        const Case& c = cases[n];
        RpnCursor cursor(c.program);
        std::vector<Step> got;
        RpnFault fault = RpnFault::None;
        // The step is recorded before the loop looks at the fault, so a faulty step is compared
        // too: its offset and opcode must be filled in for an error to be located.
        while (!cursor.atEnd() && fault == RpnFault::None) {
            RpnStep step;
            fault = cursor.next(step);
            got.push_back({step.at, step.code, step.operand});
        }
        // A fault leaves the cursor at the end.
        EXPECT_TRUE(cursor.atEnd()) << "case " << n;
        // The row 00 7F 00 shows why the position at the end matters: one byte still follows the
        // bad opcode, and it must not be taken for another instruction by a loop that tests just
        // for the end.
        EXPECT_EQ(fault, c.fault) << "case " << n;
        // Must stop the test on a mismatch, since the loop below uses one index for both lists and
        // would read past the shorter one.
        ASSERT_EQ(got.size(), c.steps.size()) << "case " << n;
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].at, c.steps[i].at) << "case " << n << " step " << i;
            EXPECT_EQ(got[i].code, c.steps[i].code) << "case " << n << " step " << i;
            EXPECT_EQ(got[i].operand, c.steps[i].operand) << "case " << n << " step " << i;
        }
    }
}

} // namespace
