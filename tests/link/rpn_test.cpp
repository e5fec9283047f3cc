// The stack machine that runs a patch program (the operators' own table
// is in tests/format).
#include <gtest/gtest.h>

#include "link/linkfixture.h"
#include "reader/objbytes.h"

namespace {

// Runs linkEvaluate over hand-built byte programs and checks either the value or the refusal. The
// good cases pin down operand order, division that truncates toward zero and 32-bit wrap-round;
// the bad ones pin down the status and the exact message.
TEST(LinkEvaluate, LeavesAndStack)
{
    // Each pair is a value and a bank, read by index: rpnSym(1) gives $4002 and rpnBank(1) gives
    // 7. Index 3 must stay absent for a refusal below.
    const std::vector<LinkValue> symbols = {{0x9D95, 0}, {0x4002, 7}, {-5, 0}};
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
    // Division faults have their own status and an empty problem text. In the cut-short case byte
    // 1 is where the operand starts; its opcode is byte 0.
    const struct {
        std::vector<uint8_t> rpn;
        LinkEvalStatus status;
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
