// RPN printing: every operator, parentheses exactly where precedence and
// left associativity need them, and malformed programs.
#include <gtest/gtest.h>

#include "expr/expr.h"
#include "reader/objbytes.h"
#include "reader/rpnprint.h"

namespace {

// A symbol index in a program selects from this list, so 0 to 3 are valid and 4 is the first index
// out of range.
const std::vector<std::string> names = {"a", "b", "c", "table"};
// Each leaf is 5 bytes long, which the byte positions in the malformed cases rely on.
const std::vector<uint8_t> a = rpnSym(0), b = rpnSym(1), c = rpnSym(2);

std::vector<uint8_t> op(RpnOp o)
{
    return {static_cast<uint8_t>(o)};
}

std::string show(const std::vector<uint8_t>& program)
{
    std::string out;
    // On failure out holds the error text, which is streamed here and also returned. An ASSERT
    // cannot be used because the function returns a value.
    EXPECT_TRUE(rpnFormat(program, names, out)) << out;
    return out;
}

TEST(RpnFormat, EveryBinaryOperator)
{
    // The value pushed first is the left operand, which matters for operators such as "-" and "<<"
    // that do not commute.
    const std::pair<RpnOp, const char*> cases[] = {
        {RpnOp::Add, "a + b"},     {RpnOp::Sub, "a - b"},    {RpnOp::Mul, "a * b"}, {RpnOp::Div, "a / b"},
        {RpnOp::Mod, "a % b"},     {RpnOp::Or, "a | b"},     {RpnOp::And, "a & b"}, {RpnOp::Xor, "a ^ b"},
        {RpnOp::LogAnd, "a && b"}, {RpnOp::LogOr, "a || b"}, {RpnOp::Eq, "a == b"}, {RpnOp::Ne, "a != b"},
        {RpnOp::Gt, "a > b"},      {RpnOp::Lt, "a < b"},     {RpnOp::Ge, "a >= b"}, {RpnOp::Le, "a <= b"},
        {RpnOp::Shl, "a << b"},    {RpnOp::Shr, "a >> b"},
    };
    for (const auto& [o, text] : cases)
        EXPECT_EQ(show(rpnJoin({a, b, op(o)})), text);
}

TEST(RpnFormat, LeavesAndPrefixOperators)
{
    EXPECT_EQ(show(rpnJoin({rpnSym(3), rpnConst(1), op(RpnOp::Add)})), "table + 1");
    EXPECT_EQ(show(rpnBank(3)), "bank(table)");
    EXPECT_EQ(show(rpnConst(0)), "0");
    EXPECT_EQ(show(rpnConst(-1)), "-1");
    // The magnitude 2147483648 does not fit an int32_t, so a printer that negated the value in 32
    // bits would overflow.
    EXPECT_EQ(show(rpnConst(INT32_MIN)), "-2147483648");
    EXPECT_EQ(show(rpnJoin({a, op(RpnOp::Neg)})), "-a");
    EXPECT_EQ(show(rpnJoin({a, op(RpnOp::Cpl)})), "~a");
    EXPECT_EQ(show(rpnJoin({a, op(RpnOp::LogNot)})), "!a");
    // The operator applied last ends up outermost, so the prefixes appear in the reverse of their
    // program order.
    EXPECT_EQ(show(rpnJoin({a, op(RpnOp::Neg), op(RpnOp::LogNot), op(RpnOp::Cpl)})), "~!-a");
    EXPECT_EQ(show(rpnJoin({rpnBank(0), op(RpnOp::Neg)})), "-bank(a)");
}

// A program and the text expected for it: the printed expression, or the error message in the
// malformed cases.
struct Shape {
    std::vector<uint8_t> program;
    const char* text;
};

TEST(RpnFormat, ParenthesesOnlyWherePrecedenceNeedsThem)
{
    // The text has to parse back to the same tree. With a = 5, b = 3 and c = 1, "a - (b - c)" is
    // 3, while "a - b - c" is 1. The parentheses stay for "a || (b && c)" too, since both
    // operators share a level here, unlike in C++.
    const Shape cases[] = {
        // Left-associative: equal strength needs parentheses on the right only.
        {rpnJoin({a, b, op(RpnOp::Sub), c, op(RpnOp::Sub)}), "a - b - c"},
        {rpnJoin({a, b, c, op(RpnOp::Sub), op(RpnOp::Sub)}), "a - (b - c)"},
        {rpnJoin({a, b, c, op(RpnOp::Add), op(RpnOp::Sub)}), "a - (b + c)"},
        {rpnJoin({a, b, op(RpnOp::Div), c, op(RpnOp::Mul)}), "a / b * c"},
        {rpnJoin({a, b, c, op(RpnOp::Mul), op(RpnOp::Div)}), "a / (b * c)"},
        // Tighter operators inside looser ones need none; the other way round they do.
        {rpnJoin({a, b, c, op(RpnOp::Mul), op(RpnOp::Add)}), "a + b * c"},
        {rpnJoin({a, b, op(RpnOp::Add), c, op(RpnOp::Mul)}), "(a + b) * c"},
        {rpnJoin({a, b, op(RpnOp::Shl), c, op(RpnOp::Or)}), "a << b | c"},
        {rpnJoin({a, b, c, op(RpnOp::Or), op(RpnOp::Shl)}), "a << (b | c)"},
        // "|" "^" "&" bind tighter than "+" "-" in this language.
        {rpnJoin({a, b, op(RpnOp::And), c, op(RpnOp::Add)}), "a & b + c"},
        {rpnJoin({a, b, c, op(RpnOp::Add), op(RpnOp::And)}), "a & (b + c)"},
        {rpnJoin({a, b, op(RpnOp::Add), c, op(RpnOp::Xor)}), "(a + b) ^ c"},
        // "||" "&&" "==" share the weakest level; "!=" sits one above "==".
        {rpnJoin({a, b, op(RpnOp::LogOr), c, op(RpnOp::LogAnd)}), "a || b && c"},
        {rpnJoin({a, b, c, op(RpnOp::LogAnd), op(RpnOp::LogOr)}), "a || (b && c)"},
        {rpnJoin({a, b, op(RpnOp::Gt), c, op(RpnOp::Eq)}), "a > b == c"},
        {rpnJoin({a, b, c, op(RpnOp::Eq), op(RpnOp::Ne)}), "a != (b == c)"},
        {rpnJoin({a, b, op(RpnOp::Eq), c, op(RpnOp::Ne)}), "(a == b) != c"},
        {rpnJoin({a, b, op(RpnOp::Lt), c, op(RpnOp::Ge)}), "a < b >= c"},
        {rpnJoin({a, b, op(RpnOp::Add), c, op(RpnOp::Le)}), "a + b <= c"},
        // Prefix operators bind tighter than any two-operand operator.
        {rpnJoin({a, b, op(RpnOp::Add), op(RpnOp::Neg)}), "-(a + b)"},
        {rpnJoin({a, op(RpnOp::Neg), b, op(RpnOp::Mul)}), "-a * b"},
        {rpnJoin({a, b, op(RpnOp::Neg), op(RpnOp::Sub)}), "a - -b"},
        {rpnJoin({a, rpnConst(-5), op(RpnOp::Mul)}), "a * -5"},
        {rpnJoin({a, rpnConst(2), op(RpnOp::Shl), op(RpnOp::Cpl)}), "~(a << 2)"},
        {rpnJoin({rpnConst(-5), op(RpnOp::LogNot)}), "!-5"},
        // Both sides of one operator, and nesting several levels deep.
        {rpnJoin({a, b, op(RpnOp::Add), b, c, op(RpnOp::Sub), op(RpnOp::Mul)}), "(a + b) * (b - c)"},
        {rpnJoin({rpnSym(3), rpnConst(2), op(RpnOp::Mul), rpnConst(1), op(RpnOp::Add), rpnBank(3), op(RpnOp::Shl), c,
                  op(RpnOp::LogOr)}),
         "(table * 2 + 1) << bank(table) || c"},
    };
    for (const Shape& s : cases)
        EXPECT_EQ(show(s.program), s.text);
}

TEST(RpnFormat, MalformedProgramsAreDescribed)
{
    // Underflow and unknown opcodes are reported at the opcode, operand errors one byte later.
    // After the 5-byte a, the opcode of rpnSym(4) is byte 5 and its operand starts at 6.
    const Shape cases[] = {
        {{}, "0 values left on the stack"},
        {rpnJoin({a, b}), "2 values left on the stack"},
        {op(RpnOp::Neg), "stack underflow at byte 0"},
        {rpnJoin({a, op(RpnOp::Add)}), "stack underflow at byte 5"},
        {rpnJoin({a, {0x16}}), "unknown opcode 0x16 at byte 5"},
        {{0x80, 1, 2, 3}, "operand truncated at byte 1"},
        {rpnJoin({a, rpnSym(4), op(RpnOp::Add)}), "symbol index 4 past the 4 symbols at byte 6"},
        {rpnBank(7), "symbol index 7 past the 4 symbols at byte 1"},
    };
    for (const Shape& s : cases) {
        std::string out;
        EXPECT_FALSE(rpnFormat(s.program, names, out));
        // The message comes back through the same string that otherwise receives the expression,
        // so callers have to check the result before using it as one.
        EXPECT_EQ(out, s.text);
    }
}

// Neither a very deep nor a very long program exhausts the call stack.
TEST(RpnFormat, DeepAndLongPrograms)
{
    constexpr std::size_t Depth = 200000;
    std::vector<uint8_t> deep = a;
    // One operand under 200000 prefix operators: a printer that recursed once per operator would
    // go 200000 calls deep.
    deep.insert(deep.end(), Depth, static_cast<uint8_t>(RpnOp::Cpl));
    std::string out;
    ASSERT_TRUE(rpnFormat(deep, names, out));
    EXPECT_EQ(out, std::string(Depth, '~') + "a");

    std::vector<uint8_t> nested = a; // a - (a - (a - ... a))
    for (std::size_t i = 0; i < Depth; ++i)
        nested.insert(nested.end(), a.begin(), a.end());
    // All 200001 operands are pushed before the first Sub, so the value stack is at its fullest
    // here and each Sub wraps the previous result as its right operand.
    nested.insert(nested.end(), Depth, static_cast<uint8_t>(RpnOp::Sub));
    ASSERT_TRUE(rpnFormat(nested, names, out));
    EXPECT_EQ(out.substr(0, 12), "a - (a - (a ");
    // The sum counts the names, three characters for each " - ", and two parentheses for each
    // operator but the outermost. With a depth of 2, "a - (a - a)" gives 3 + 6 + 2 = 11.
    EXPECT_EQ(out.size(), (Depth + 1) + Depth * 3 + 2 * (Depth - 1));
}

TEST(RpnFormat, BytesAsHexPairs)
{
    // Bytes are printed in order without being interpreted: lower-case pairs with one space
    // between them. The constant -2 appears as fe ff ff ff, least significant byte first.
    EXPECT_EQ(rpnFormatBytes(rpnJoin({rpnSym(0), rpnConst(-2), op(RpnOp::Add)})), "81 00 00 00 00 80 fe ff ff ff 00");
    // An empty program gives an empty string, with no stray separator.
    EXPECT_EQ(rpnFormatBytes({}), "");
}

} // namespace
