// Expression values, their RPN programs and folding; the arena beneath
// them; fixed-point arithmetic and its printed form.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "expr/arena.h"
#include "expr/expr.h"
#include "expr/exprbuild.h"
#include "expr/fixpoint.h"
#include "input/context.h"
#include "output/patch.h"
#include "output/section.h"
#include "symbols/define.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out of the expression, so a saved program can be compared after later
// operations have used the arena. An expression of length 0 gives an empty vector.
Bytes program(const Expression& e)
{
    return Bytes(e.rpn, e.rpn + e.rpnLength);
}

// Symbols, sections, the pass and the error count are global, so the fixture resets the assembler
// before each test. The name set here is the one the expected error messages begin with, as in
// "t.asm(1)".
class ExprTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetAssembler();
        currentName = "t.asm";
    }
};

// A block can grow where it stands while it is the last one handed out. Once another block
// follows, growing must move it, or it would run over its neighbour.
TEST(ArenaTest, GrowsInPlaceOnlyAtTheTop)
{
    Arena arena;
    char* a = arena.alloc(4);
    EXPECT_TRUE(arena.isTop(a, 4));
    EXPECT_EQ(arena.grow(a, 4, 10), a);
    // The 4 bytes became 10 in place, so the count is 10 and not 14, and no padding is added.
    EXPECT_EQ(arena.bytesInUse(), 10u);

    // This block now lies above `a`, which ends the in-place growth of `a`. The byte written below
    // shows that the contents travel with the move.
    char* b = arena.copyText("xyz", 3);
    EXPECT_STREQ(b, "xyz");
    EXPECT_FALSE(arena.isTop(a, 10));
    a[0] = 'q';
    char* moved = arena.grow(a, 10, 20);
    EXPECT_NE(moved, a);
    EXPECT_EQ(moved[0], 'q');
    EXPECT_STREQ(b, "xyz"); // the neighbour was not overwritten
}

TEST(ArenaTest, ValuesLargerThanAChunkAndReset)
{
    Arena arena;
    // Three chunks and 5 bytes more: no ordinary chunk can hold this, so the arena has to provide
    // room by the size asked for.
    const std::size_t big = Arena::ChunkSize * 3 + 5;
    std::string text(big, 'k');
    char* copy = arena.copyText(text.data(), text.size());
    EXPECT_EQ(std::string(copy, big), text);
    // The copy is zero-terminated past its stated length, as the source string's own length does
    // not count the terminator.
    EXPECT_EQ(copy[big], 0);
    char* grown = arena.grow(copy, big, big * 2);
    EXPECT_EQ(std::string(grown, big), text);

    // A reset brings the count back to 0, and the arena must serve new blocks afterwards, even
    // after oversized ones. `copy` and `grown` must not be read from here on.
    arena.reset();
    EXPECT_EQ(arena.bytesInUse(), 0u);
    char* again = arena.alloc(8);
    EXPECT_TRUE(arena.isTop(again, 8));
}

TEST_F(ExprTest, LeafPrograms)
{
    defineEqu("ten", 10);
    sectSelect("code", SectionKind::Code);
    defineGlobalLabel("label");

    const Expression five = number(5);
    // A constant is the opcode 0x80 and four bytes, least significant first, so 5 gives 05 00 00
    // 00 and -1 gives four FF bytes.
    EXPECT_EQ(program(five), (Bytes{0x80, 0x05, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(five.isRelocatable);
    EXPECT_FALSE(five.isPcRelative);
    EXPECT_EQ(program(number(-1)), (Bytes{0x80, 0xFF, 0xFF, 0xFF, 0xFF}));

    // An equate folds into the very number.
    const Expression ten = ident("ten");
    EXPECT_EQ(program(ten), program(number(10)));
    EXPECT_EQ(ten.value, 10);
    EXPECT_FALSE(ten.isRelocatable);

    const Expression sym = ident("label");
    // A symbol reference is 0x81 and the name with its closing zero. The name stays in the program
    // because a label's final address is not known here, unlike the equate above.
    EXPECT_EQ(program(sym), (Bytes{0x81, 'l', 'a', 'b', 'e', 'l', 0}));
    EXPECT_TRUE(sym.isRelocatable);
    EXPECT_TRUE(sym.isPcRelative); // in the current section

    // A bank reference has the same layout under opcode 0x15. Its value stays 0, and it is not
    // PC-relative although the label is in the current section: a bank number is no distance from
    // the current position.
    Expression bank{};
    exprBank(bank, "label");
    EXPECT_EQ(program(bank), (Bytes{0x15, 'l', 'a', 'b', 'e', 'l', 0}));
    EXPECT_EQ(bank.value, 0);
    EXPECT_TRUE(bank.isRelocatable);
    EXPECT_FALSE(bank.isPcRelative);
}

// The flag compares the symbol's section with the section selected now, not with the one selected
// at its definition. "here" loses it once section "two" is selected, while a symbol without a
// known section gets the benefit of the doubt.
TEST_F(ExprTest, PcRelativeFlagFollowsTheSymbolsSection)
{
    sectSelect("one", SectionKind::Code);
    defineGlobalLabel("here");
    sectSelect("two", SectionKind::Code);
    defineGlobalLabel("there");
    importSymbol("far");
    EXPECT_FALSE(ident("here").isPcRelative);
    EXPECT_TRUE(ident("there").isPcRelative);
    EXPECT_TRUE(ident("far").isPcRelative);     // no section
    EXPECT_TRUE(ident("unknown").isPcRelative); // no symbol yet
}

TEST_F(ExprTest, OperatorsAppendAndFold)
{
    sectSelect("code", SectionKind::Code);
    // The reserved bytes fix the label offsets used below: "label" is at 3 and "lab2" at 3 + 7 =
    // 10.
    emitReserve(3);
    defineGlobalLabel("label");
    emitReserve(7);
    defineGlobalLabel("lab2");

    Expression neg{};
    // The operator's byte follows its operand, so negating 1 leaves the constant 1 in the program
    // with 0x05 after it. The folded -1 is found in `value` alone.
    exprUnary(neg, number(1), RpnOp::Neg);
    EXPECT_EQ(program(neg), (Bytes{0x80, 0x01, 0x00, 0x00, 0x00, 0x05}));
    EXPECT_EQ(neg.value, -1);

    // Value and program are kept side by side: 3 + 1 = 4 is folded at once, yet the program still
    // names the label and the flag stays set.
    const Expression sum = binary(ident("label"), number(1), RpnOp::Add);
    EXPECT_EQ(program(sum), (Bytes{0x81, 'l', 'a', 'b', 'e', 'l', 0, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(sum.isRelocatable);
    EXPECT_EQ(sum.value, 4);

    // The difference of two labels in one section is 10 - 3 = 7 wherever the section lands, but
    // the result still counts as relocatable.
    const Expression diff = binary(ident("lab2"), ident("label"), RpnOp::Sub);
    EXPECT_TRUE(diff.isRelocatable);
    EXPECT_EQ(diff.value, 7);
    EXPECT_EQ(diff.rpn[diff.rpnLength - 1], 0x01);
}

TEST_F(ExprTest, OperandsThatAreNotNeighboursAreCopied)
{
    // The right operand is built first and a spacer last, so the operands are in the wrong order
    // in the arena and neither is at its top. Joining them in place is impossible: the result
    // needs a fresh copy, and both originals must stay as they were.
    const Expression right = number(2);
    const Expression left = number(1);
    Expression spacer = number(3); // something after left in the arena
    const Bytes rightBefore = program(right);
    const Bytes leftBefore = program(left);

    Expression result = binary(left, right, RpnOp::Sub);
    EXPECT_EQ(program(result), (Bytes{0x80, 1, 0, 0, 0, 0x80, 2, 0, 0, 0, 0x01}));
    EXPECT_EQ(result.value, -1);
    EXPECT_EQ(program(left), leftBefore);
    EXPECT_EQ(program(right), rightBefore);
    EXPECT_EQ(program(spacer), (Bytes{0x80, 3, 0, 0, 0}));

    // The result may be one of the operands.
    exprBinary(result, result, spacer, RpnOp::Mul);
    // (1 - 2) * 3 = -3. The length is 11 bytes for the difference, 5 for the constant and 1 for
    // the operator, 17 in all, with Mul's 0x02 last at index 16.
    EXPECT_EQ(result.value, -3);
    EXPECT_EQ(result.rpnLength, 17u);
    EXPECT_EQ(result.rpn[16], 0x02);
}

// Each new constant is built directly after the chain, so the chain can take it over in place and
// add one operator byte. Copying the whole chain for each term would move about 3 million bytes on
// average, a million times over.
TEST_F(ExprTest, MillionTermChainStaysLinear)
{
    constexpr int Terms = 1000000;
    Expression chain = number(1);
    for (int i = 1; i < Terms; i++) {
        const Expression one = number(1);
        exprBinary(chain, chain, one, RpnOp::Add);
    }
    EXPECT_EQ(chain.value, Terms);
    // Five bytes for each constant and one for each of the 999,999 operators make 5,999,999 bytes.
    // The start reads constant, constant, Add, which puts the second 0x80 at index 5 and the first
    // Add at index 10.
    const std::size_t length = 5u * Terms + (Terms - 1);
    ASSERT_EQ(chain.rpnLength, length);
    EXPECT_EQ(program(chain).size(), length);
    EXPECT_EQ(chain.rpn[5], 0x80);
    EXPECT_EQ(chain.rpn[10], 0x00);
    EXPECT_EQ(chain.rpn[length - 1], 0x00);
    // Only a few chunk changes may copy; a quadratic scheme would not fit.
    EXPECT_LT(rpnArena.bytesInUse(), 3 * length);
}

// Reading consumes the expression, which is why it is not const here. At the end the marker is
// returned again on every further call made here, so a reader may ask once too often.
TEST_F(ExprTest, NextByteReadsToTheEndMarker)
{
    Expression e = number(0x01020304);
    std::vector<int> read;
    for (int b = exprNextByte(e); b != RpnEnd; b = exprNextByte(e))
        read.push_back(b);
    EXPECT_EQ(read, (std::vector<int>{0x80, 4, 3, 2, 1}));
    EXPECT_EQ(exprNextByte(e), RpnEnd);
    exprReset(e);
    EXPECT_EQ(e.rpnLength, 0u);
    EXPECT_EQ(e.value, 0x01020304); // the value stays
}

TEST_F(ExprTest, BankErrors)
{
    // An equate is a plain number and lies in no bank, so BANK refuses it with an error that is
    // counted, and the value is 0.
    defineEqu("k", 1);
    Expression e{};
    RunResult r = captureStdout([&] { exprBank(e, "k"); });
    EXPECT_EQ(r.out, "*ERROR*\tt.asm(1) :\n\tBANK argument must be a relocatable identifier\n");
    EXPECT_EQ(e.value, 0);
    EXPECT_EQ(errorCount, 1);

    // In pass 2 an unknown name is reported, but the expression is still built with its reference
    // and its flag, so the caller gets a complete operand despite the error.
    pass = 2;
    r = captureStdout([&] { exprBank(e, "nowhere"); });
    EXPECT_EQ(r.out, "*ERROR*\tt.asm(1) :\n\t'nowhere' not defined\n");
    EXPECT_EQ(program(e), (Bytes{0x15, 'n', 'o', 'w', 'h', 'e', 'r', 'e', 0}));
    EXPECT_TRUE(e.isRelocatable);
}

TEST_F(ExprTest, PcSymbolLeavesAnAnchorThatOperatorsCarry)
{
    // Both tests that use "@" make this call first, after the fixture's reset.
    initPredefinedSymbols();
    sectSelect("code", SectionKind::Code);
    emitReserve(6);
    Expression at = ident("@");
    EXPECT_TRUE(at.hasPcAnchor);
    EXPECT_EQ(at.pcAnchorSection, currentSection);
    EXPECT_EQ(at.pcAnchorOffset, 6);
    EXPECT_EQ(at.value, 6);

    // The position moves on to 8 after "@" was read. The anchor must keep the 6 from the moment of
    // reading, through the subtraction, where it comes from the right operand, and then through
    // the complement.
    emitReserve(2);
    const Expression right = binary(number(4), at, RpnOp::Sub);
    EXPECT_TRUE(right.hasPcAnchor);
    EXPECT_EQ(right.pcAnchorOffset, 6);
    Expression unary{};
    exprUnary(unary, right, RpnOp::Cpl);
    EXPECT_EQ(unary.pcAnchorOffset, 6);
    EXPECT_FALSE(number(4).hasPcAnchor);
}

// Pass 1 writes no patch: expressions then carry values, flags and the
// "@" anchor, and no program.
TEST_F(ExprTest, WithoutProgramsValuesAndFlagsStay)
{
    initPredefinedSymbols();
    sectSelect("code", SectionKind::Code);
    emitReserve(3);
    defineGlobalLabel("label");
    defineEqu("k", 5);
    // This switch is global, so it is turned on again before the checks; the last check needs it
    // to build a program.
    exprKeepPrograms = false;
    const Expression sum = binary(ident("label"), ident("k"), RpnOp::Add);
    Expression e{};
    // With "label" and "@" both at 3 and k = 5, the value is -((3 + 5) - 3) = -5.
    exprUnary(e, binary(sum, ident("@"), RpnOp::Sub), RpnOp::Neg);
    Expression bank{};
    exprBank(bank, "label");
    exprKeepPrograms = true;
    EXPECT_EQ(e.rpnLength, 0u);
    EXPECT_EQ(e.value, -5);
    EXPECT_TRUE(e.isRelocatable);
    EXPECT_TRUE(e.isPcRelative);
    EXPECT_TRUE(e.hasPcAnchor);
    EXPECT_EQ(e.pcAnchorOffset, 3);
    EXPECT_EQ(bank.rpnLength, 0u);
    EXPECT_TRUE(bank.isRelocatable);
    EXPECT_EQ(program(number(2)), (Bytes{0x80, 0x02, 0x00, 0x00, 0x00}));
}

// Fixed point with 16 fraction bits: 1.5 becomes 0x18000. Converting a double that does not fit is
// undefined, so +32768.0 cannot be passed; the table writes INT32_MIN for it.
constexpr FixedPoint fix(double v)
{
    return static_cast<FixedPoint>(v * 65536.0);
}

TEST(FixPointTest, ArithmeticAndFunctions)
{
    struct Case {
        const char* what;
        FixedPoint got, expected;
    };
    // Angles divide the circle into 65536.0 parts, so 16384.0 is a right angle and 8192.0 half of
    // one. Results are cut toward zero: sin 8192 is 46340.95 in raw units and gives 0xB504, and
    // -1/3 gives -0x5555. 256 * 256 needs bit 32 and wraps to 0. atan2(0, -1) is half a circle,
    // 32768.0, which wraps to the most negative value. Undefined or too large results are 0.
    const Case cases[] = {
        {"mul 1.5 2.0", fixMul(fix(1.5), fix(2.0)), 0x30000},
        {"mul 256 256 wraps", fixMul(fix(256.0), fix(256.0)), 0},
        {"mul -1.5 2.0", fixMul(fix(-1.5), fix(2.0)), -0x30000},
        {"div 1 3", fixDiv(fix(1.0), fix(3.0)), 0x5555},
        {"div -1 3", fixDiv(fix(-1.0), fix(3.0)), -0x5555},
        {"div 1 0", fixDiv(fix(1.0), 0), 0},
        {"div 0 0", fixDiv(0, 0), 0},
        {"sin 16384", fixSin(fix(16384.0)), 0x10000},
        {"sin -16384", fixSin(fix(-16384.0)), -0x10000},
        {"sin 8192", fixSin(fix(8192.0)), 0xB504},
        {"cos 0", fixCos(0), 0x10000},
        {"cos 16384", fixCos(fix(16384.0)), 0},
        {"cos 32768 (most negative)", fixCos(INT32_MIN), -0x10000},
        {"tan 8192 truncated", fixTan(fix(8192.0)), 0xFFFF},
        {"tan 16384 too large", fixTan(fix(16384.0)), 0},
        {"atan 1", fixAtan(fix(1.0)), fix(8192.0)},
        {"asin 1", fixAsin(fix(1.0)), fix(16384.0)},
        {"acos 0", fixAcos(0), fix(16384.0)},
        {"atan2 -1 0", fixAtan2(fix(-1.0), 0), fix(-16384.0)},
        {"atan2 0 -1", fixAtan2(0, fix(-1.0)), INT32_MIN},
        {"asin 2 undefined", fixAsin(fix(2.0)), 0},
        {"acos -2 undefined", fixAcos(fix(-2.0)), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(FixPointTest, FromRealTruncatesAndWraps)
{
    // The argument is taken as a raw count and not scaled by 65536. The fraction is dropped toward
    // zero, so -1.9 gives -1 and not -2.
    EXPECT_EQ(fixFromReal(1.9), 1);
    EXPECT_EQ(fixFromReal(-1.9), -1);
    // Beyond 32 bits the low half of the whole number is kept: 2^32 + 5 gives 5, and 2^31 turns
    // into INT32_MIN.
    EXPECT_EQ(fixFromReal(4294967296.0 + 5.0), 5);
    EXPECT_EQ(fixFromReal(2147483648.0), INT32_MIN);
    // 2^63 does not fit a signed 64-bit integer, and converting it directly would be undefined.
    // Its low 32 bits are zero, so 0 agrees with the wrapping rule; infinity and NaN have no such
    // bits and give 0 as well.
    EXPECT_EQ(fixFromReal(9223372036854775808.0), 0);
    EXPECT_EQ(fixFromReal(-9223372036854775808.0), 0);
    EXPECT_EQ(fixFromReal(9223372036854774784.0), -1024); // 2^63 - 1024, low 32 bits
    EXPECT_EQ(fixFromReal(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(fixFromReal(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(FixPointTest, PrintedWithFiveRoundedDecimals)
{
    struct Case {
        FixedPoint value;
        const char* text;
    };
    // The fifth decimal is rounded: 1/65536 is 0.0000152..., printed as 0.00002. The sign must
    // survive when the whole part is 0, as for -1, and INT32_MIN has to print although its
    // magnitude does not fit in 32 signed bits.
    const Case cases[] = {
        {0x18000, "1.50000"},
        {-0x18000, "-1.50000"},
        {1, "0.00002"},
        {-1, "-0.00002"},
        {205887, "3.14159"},
        {INT32_MAX, "32767.99998"},
        {INT32_MIN, "-32768.00000"},
        {0x5555, "0.33333"},
        {-0x5555, "-0.33333"},
        {0xB504, "0.70709"},
        {0xFFFF, "0.99998"},
        {0, "0.00000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixFormat(c.value), c.text) << c.value;

    // The printing form writes the same text and adds no line end.
    EXPECT_EQ(captureStdout([] { fixPrint(-0x18000); }).out, "-1.50000");
}

} // namespace
