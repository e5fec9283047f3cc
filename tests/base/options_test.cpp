// Option strings (command line and OPT), their messages, the command-line
// definitions and the option stack.
#include <gtest/gtest.h>

#include <string>

#include "base/options.h"
#include "driver/driver.h"
#include "lexer/tokens.h"
#include "testutil.h"

namespace {

// Options, definitions and the option stack are globals, so each test resets them on both sides.
// The token tables are set up as well because several tests ask the lexer's patterns what they
// match.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAssembler();
        initTokenTables();
    }
    void TearDown() override { resetAssembler(); }
};

// Takes the length from the caller, so the comparison does not depend on a terminating null after
// the digits.
std::string digits(const char* d, std::size_t n)
{
    return std::string(d, n);
}

// Compares the digits by content, field by field, so a copy taken earlier can be checked against
// the live set.
bool sameSet(const OptionSet& a, const OptionSet& b)
{
    return a.endianness == b.endianness && a.fillByte == b.fillByte &&
           digits(a.graphicsDigits, 4) == digits(b.graphicsDigits, 4) &&
           digits(a.binaryDigits, 2) == digits(b.binaryDigits, 2);
}

TEST_F(OptionsTest, DefaultsAndValidValues)
{
    EXPECT_EQ(currentOptions.endianness, 0);
    EXPECT_EQ(digits(currentOptions.graphicsDigits, 4), "0123");
    EXPECT_EQ(digits(currentOptions.binaryDigits, 2), "01");
    EXPECT_EQ(currentOptions.fillByte, -1);

    struct Case {
        const char* option;
        const char* out;
    };
    // The cases add up: all four act on the same current set, and the checks after the loop read
    // the combined result. Only the endianness option is expected to print something.
    const Case cases[] = {
        {"zFF", ""},
        {"b.X", ""},
        {"gABCD", ""},
        {"ebig", "*WARNING*\t :\n\tEndianness forced to BIG for destination CPU\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = captureStdout([&] { parseOptionString(c.option); });
        EXPECT_EQ(r.status, -1) << c.option;
        EXPECT_EQ(r.out, c.out) << c.option;
    }
    // The argument of z is read as hex, so FF gives 255.
    EXPECT_EQ(currentOptions.fillByte, 255);
    EXPECT_EQ(digits(currentOptions.binaryDigits, 2), ".X");
    EXPECT_EQ(digits(currentOptions.graphicsDigits, 4), "ABCD");
    EXPECT_EQ(currentOptions.endianness, 1);

    const RunResult little = captureStdout([] { parseOptionString("el"); });
    EXPECT_EQ(little.out, "*WARNING*\t :\n\tEndianness forced to LITTLE for destination CPU\n");
    EXPECT_EQ(currentOptions.endianness, 0);
}

TEST_F(OptionsTest, FillByteValues)
{
    parseOptionString("z7");
    EXPECT_EQ(currentOptions.fillByte, 7);
    parseOptionString("z"); // empty: unchanged
    EXPECT_EQ(currentOptions.fillByte, 7);
    // Hex again, with a leading zero and a lower-case digit: 0a is 10.
    parseOptionString("z0a");
    EXPECT_EQ(currentOptions.fillByte, 10);
    // The question mark brings back -1, the value the defaults start with.
    parseOptionString("z?");
    EXPECT_EQ(currentOptions.fillByte, -1);
}

TEST_F(OptionsTest, BadValuesPrintTheirMessageAndEndWithStatus5)
{
    struct Case {
        std::string option;
        const char* message;
    };
    // The literals with \x80 and \xff are split because a hex escape takes in every hex digit that
    // follows, so the next character would become part of it. The name of 257 characters is one
    // longer than the longest that DefinitionsNewestFirst defines.
    const Case cases[] = {
        {"b0", "Must specify exactly 2 characters for option 'b'"},
        {"b012", "Must specify exactly 2 characters for option 'b'"},
        {"g012", "Must specify exactly 4 characters for option 'g'"},
        {"g", "Must specify exactly 4 characters for option 'g'"},
        {"b\x80"
         "1",
         "Characters of option 'b' must have codes 1 to 127"},
        {"g01\xff"
         "3",
         "Characters of option 'g' must have codes 1 to 127"},
        {"ex", "Argument to option -e must be 'b' or 'l'"},
        {"e", "Argument to option -e must be 'b' or 'l'"},
        {"z100", "Invalid argument for option 'z'"},
        {"zG", "Invalid argument for option 'z'"},
        {"z?x", "Invalid argument for option 'z'"},
        {"z-1", "Invalid argument for option 'z'"},
        {"z+1", "Invalid argument for option 'z'"},
        {"z 1", "Invalid argument for option 'z'"},
        {"d" + std::string(257, 'n') + "=1", "Symbol name too long for option 'd'"},
    };
    for (const Case& c : cases) {
        // The copy is taken anew for each case, since a refused option must leave the set exactly
        // as it was, including when only its second or third character is bad.
        const OptionSet before = currentOptions;
        const RunResult r = captureStdout([&] { parseOptionString(c.option.c_str()); });
        EXPECT_EQ(r.status, 5) << c.option;
        EXPECT_EQ(r.out, std::string("*ERROR*\t :\n\t") + c.message + "\n") << c.option;
        EXPECT_TRUE(sameSet(before, currentOptions)) << c.option;
    }
    // The only case that could have added a definition is the one with the overlong name.
    EXPECT_TRUE(commandLineDefinitions.empty());
}

TEST_F(OptionsTest, UnknownLetterIsFatalWithTrace)
{
    // Unlike the bad values above, this report carries a trace, the "(1)" before the colon.
    const RunResult r = captureStdout([] { parseOptionString("q1"); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tUnknown option\n");
}

TEST_F(OptionsTest, DefinitionsNewestFirst)
{
    // 256 characters is the longest name accepted; the bad-value test covers 257.
    const std::string longest(256, 'n');
    parseOptionString("dDEBUG");
    parseOptionString("dLEVEL=3");
    parseOptionString("dLEVEL=x");
    parseOptionString("dNEG=-12junk");
    parseOptionString(("d" + longest).c_str());
    // The newest definition is at index 0, so the input order is reversed. A repeated name is kept
    // beside the older one: LEVEL appears with 0 and with 3. Without "=" the value is -1, text
    // that is no number gives 0, and "-12junk" gives -12 because reading stops at the first
    // character that is not a digit.
    ASSERT_EQ(commandLineDefinitions.size(), 5u);
    EXPECT_EQ(commandLineDefinitions[0].name, longest);
    EXPECT_EQ(commandLineDefinitions[0].value, -1);
    EXPECT_EQ(commandLineDefinitions[1].name, "NEG");
    EXPECT_EQ(commandLineDefinitions[1].value, -12);
    EXPECT_EQ(commandLineDefinitions[2].name, "LEVEL");
    EXPECT_EQ(commandLineDefinitions[2].value, 0);
    EXPECT_EQ(commandLineDefinitions[3].name, "LEVEL");
    EXPECT_EQ(commandLineDefinitions[3].value, 3);
    EXPECT_EQ(commandLineDefinitions[4].name, "DEBUG");
    EXPECT_EQ(commandLineDefinitions[4].value, -1);
}

TEST_F(OptionsTest, StackRestoresSetAndPatterns)
{
    // Set before the push, so the pop must bring back 0x12 and neither the default -1 nor the
    // later 0x34.
    parseOptionString("z12");
    pushOptions();
    parseOptionString("gABCD");
    parseOptionString("b.X");
    parseOptionString("z34");
    uint32_t mask = 0;
    // The result is the length matched. With ABCD as the digits, "`0123" matches only its
    // backquote, giving 1; once 0123 is restored it matches all 5 characters.
    EXPECT_EQ(matchPatterns("`0123", mask), 1u);
    popOptions();
    EXPECT_EQ(currentOptions.fillByte, 0x12);
    EXPECT_EQ(digits(currentOptions.graphicsDigits, 4), "0123");
    EXPECT_EQ(digits(currentOptions.binaryDigits, 2), "01");
    // Restoring the fields alone would not be enough: the lexer's patterns must change back too,
    // so the old digits match again and the ones set after the push do not.
    EXPECT_EQ(matchPatterns("`0123", mask), 5u);
    EXPECT_EQ(matchPatterns("`ABCD", mask), 1u);
    EXPECT_EQ(matchPatterns("%.X", mask), 1u);
    EXPECT_EQ(matchPatterns("%01", mask), 3u);
    EXPECT_TRUE(optionStack.empty());

    // The one pushed entry is already gone, so this second pop finds the stack empty and ends with
    // status 5.
    const RunResult r = captureStdout([] { popOptions(); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tNo entries in the option stack\n");
}

TEST_F(OptionsTest, DigitInOldAndNewSetStays)
{
    // Both digits are in the old set and in the new one, only swapped. Removing the old digits
    // after adding the new would lose them; all of "%0110" must still match, the sign and four
    // digits.
    parseOptionString("b10");
    uint32_t mask = 0;
    EXPECT_EQ(matchPatterns("%0110", mask), 5u);
    // Repeated digits are accepted. Only 3 and 0 are left, so "`0303" matches in full while "`1"
    // stops after the backquote.
    parseOptionString("g3300");
    EXPECT_EQ(matchPatterns("`0303", mask), 5u);
    EXPECT_EQ(matchPatterns("`1", mask), 1u);
}

TEST_F(OptionsTest, ResetGoesBackToDefaults)
{
    parseOptionString("gABCD");
    parseOptionString("dX=1");
    pushOptions();
    // Gives the command-line set a changed value too, so that the check below can tell a reset
    // from a set that was never touched.
    commandLineOptions = currentOptions;
    resetOptions();
    EXPECT_EQ(digits(currentOptions.graphicsDigits, 4), "0123");
    EXPECT_EQ(digits(commandLineOptions.graphicsDigits, 4), "0123");
    EXPECT_TRUE(commandLineDefinitions.empty());
    EXPECT_TRUE(optionStack.empty());
    // The lexer's patterns follow the reset set.
    uint32_t mask = 0;
    EXPECT_EQ(matchPatterns("`0123", mask), 5u);
    EXPECT_EQ(matchPatterns("`AB", mask), 1u);
}

} // namespace
