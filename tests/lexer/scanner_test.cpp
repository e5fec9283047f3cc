// The scanner: snippets of source turned into tokens with their values,
// the number notations, strings, interpolation, argument mode, expansion of
// macro arguments and string equates, and the scanner's error messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/options.h"
#include "driver/driver.h"
#include "input/buffer.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "lexer/scanner.h"
#include "lexer/tokens.h"
#include "parser/block.h"
#include "parser/value.h"
#include "symbols/define.h"
#include "testutil.h"

namespace {

struct Tok {
    TokenCode code;
    int32_t number = 0;
    std::string text;
};

bool operator==(const Tok& a, const Tok& b)
{
    if (a.code != b.code)
        return false;
    if (a.code == tok::Number)
        return a.number == b.number;
    if (a.code == tok::String || a.code == tok::Identifier || a.code == tok::Label)
        return a.text == b.text;
    return true;
}

void PrintTo(const Tok& t, std::ostream* os)
{
    *os << "{" << t.code;
    if (t.code == tok::Number)
        *os << " #" << t.number;
    if (t.code == tok::String || t.code == tok::Identifier || t.code == tok::Label)
        *os << " '" << t.text << "'";
    *os << "}";
}

Tok N(int32_t n)
{
    return {tok::Number, n, {}};
}
Tok S(std::string s)
{
    return {tok::String, 0, std::move(s)};
}
Tok I(std::string s)
{
    return {tok::Identifier, 0, std::move(s)};
}
Tok L(std::string s)
{
    return {tok::Label, 0, std::move(s)};
}
Tok K(TokenCode code)
{
    return {code, 0, {}};
}
const Tok NL = K('\n');
const Tok Comma = K(',');

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAssembler();
        initTokenTables();
    }
    void TearDown() override { resetAssembler(); }

    // Makes text the only buffer; the context stack is empty, so its end is
    // the end of all input.
    static void load(const std::string& text)
    {
        if (currentBuffer)
            releaseBuffer(currentBuffer);
        setCurrentBuffer(createTextBuffer(text.data(), text.size()));
    }

    static Tok next()
    {
        const TokenCode code = nextToken();
        Tok t{code, 0, {}};
        if (code == tok::Number)
            t.number = tokenValue.number;
        if (code == tok::String || code == tok::Identifier || code == tok::Label)
            t.text.assign(tokenValue.text, tokenValue.textLength);
        return t;
    }

    // Every token up to the end of input (the final 0 not included).
    static std::vector<Tok> scan(const std::string& text)
    {
        load(text);
        std::vector<Tok> tokens;
        for (Tok t = next(); t.code != tok::End; t = next()) {
            tokens.push_back(t);
            textArena.reset();
        }
        return tokens;
    }

    // Current arguments and suffix as a macro invocation would set them.
    static void setArgs(const std::vector<const char*>& args, int suffix = -1)
    {
        for (const char* a : args)
            addMacroArg(a);
        if (suffix >= 0)
            makeUniqueSuffix(suffix);
        activatePendingArgs();
    }
};

struct Snippet {
    const char* source;
    std::vector<Tok> tokens;
};

TEST_F(ScannerTest, SnippetsGiveTokensAndValues)
{
    const std::vector<Snippet> cases = {
        {"start: ld a, %0101\n", {L("start"), K(':'), K(373), K(410), Comma, N(5), NL}},
        {"\tdb \"A\\tB\", $0A\n", {K(313), S("A\tB"), Comma, N(10), NL}},
        // Keywords at the start of a line stay keywords; longer names win.
        {"ld\n", {K(373), NL}},
        {"ldx\n", {L("ldx"), NL}},
        {" ldx\n", {I("ldx"), NL}},
        {"x:", {L("x"), K(':')}},
        {"a,b", {K(410), Comma, K(411)}},
        {" ab", {I("ab")}},
        {"LD Ld ld ldir", {K(373), K(373), K(373), K(377)}},
        {"af' af [hl] [ hl ]", {K(419), K(418), K(430), K('['), K(429), K(']')}},
        {"[$FF00+C] [c] [$ff00+c]", {K(413), K(413), K(413)}},
        {" x%10", {I("x"), N(2)}},
        {" x % 10", {I("x"), K(277), N(10)}},
        {"1+2*3", {N(1), K(268), N(2), K(275), N(3)}},
        {"a<<b >= <= != == || && !x ~",
         {K(410), K(273), K(411), K(265), K(266), K(267), K(262), K(260), K(261), K(259), I("x"), K(278)}},
        {" = set SET", {K(301), K(301), K(301)}},
        {" code data xdef export", {K(339), K(339), K(311), K(311)}},
        // The line feed sets the next line's first column again.
        {" x\ny\n\tq", {I("x"), NL, L("y"), NL, I("q")}},
        {" .loc @ .", {I(".loc"), I("@"), I(".")}},
        {".loc:", {L(".loc"), K(':')}},
        {" name#2 _x x@y", {I("name#2"), I("_x"), I("x@y")}},
        // Characters of no token come back as themselves.
        {"? } \x80\xff", {K('?'), K('}'), K(0x80), K(0xff)}},
        {"", {}},
        {"   \t  ", {}},
    };
    for (const Snippet& c : cases)
        EXPECT_EQ(scan(c.source), c.tokens) << "source: " << c.source;
}

TEST_F(ScannerTest, NumberNotations)
{
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"%0101", 5},
        {"&17", 15},
        {"$ff", 255},
        {"$FF", 255},
        {"$fF", 255},
        {"007", 7},
        {"$", 0},
        {"`", 0},
        {"$123456789", 0x23456789},
        {"4294967296", 0},
        {"4294967295", -1},
        {"$FFFFFFFF", -1},
        {"`00000001", 0x0100},
        {"`00000002", 0x0001},
        {"`01230123", 0x5533},
        {"`33333333", 0xFFFF},
        {"`333333333", 0x200FF},
        // Fixed point: value × 65536, truncated toward zero.
        {"1.5", 98304},
        {".5", 32768},
        {"5.", 327680},
        {"0.1", 6553},
        {"1.2", 78643},
        {"3.14159", 205887},
        {"32768.0", INT32_MIN},
        {"65536.5", 32768},
        {"99999999999999999999.0", 0},
    };
    for (const auto& [source, value] : cases)
        EXPECT_EQ(scan(source), std::vector<Tok>{N(value)}) << "source: " << source;
}

TEST_F(ScannerTest, FixedPointStopsAtSecondDot)
{
    EXPECT_EQ(scan("1.2.3"), (std::vector<Tok>{N(78643), N(19660)}));
    EXPECT_EQ(scan("1.5e3"), (std::vector<Tok>{N(98304), I("e3")}));
}

TEST_F(ScannerTest, FixedPointStepBackKeepsCursorInsideBuffer)
{
    // The literal stands at the first byte of the room, all of which has
    // been used by pushed-back text: stepping back over the second dot must
    // still land on it.
    load(" x");
    const std::string literal = "1.2.3.4.5.6";
    while (currentBuffer->cursor - currentBuffer->block.get() > static_cast<std::ptrdiff_t>(literal.size() + 1))
        unreadChar(' ');
    unreadText(literal.data(), literal.size());
    ASSERT_EQ(currentBuffer->cursor - currentBuffer->block.get(), 1);
    EXPECT_EQ(next(), N(78643));
    EXPECT_EQ(next(), N(19660));
    EXPECT_EQ(next(), N(26214));
    EXPECT_EQ(next(), N(32768));
    EXPECT_EQ(next(), N(39321));
    EXPECT_EQ(next(), I("x"));
}

TEST_F(ScannerTest, DigitValueHelpers)
{
    EXPECT_EQ(hexDigitValue('a'), 10);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('7'), 7);
    EXPECT_EQ(hexDigitValue('g'), 0);
    EXPECT_EQ(binaryDigitValue('1'), 1);
    EXPECT_EQ(binaryDigitValue('x'), 0);
    EXPECT_EQ(graphicsDigitValue('3'), 3);
    EXPECT_EQ(graphicsDigitValue('z'), 0);
    EXPECT_EQ(numberFromText("$1f", 3), 31);
    EXPECT_EQ(numberFromText("&777", 4), 511);
    EXPECT_EQ(numberFromText("%11", 3), 3);
    EXPECT_EQ(numberFromText("`3", 2), 0x101);
    EXPECT_EQ(numberFromText("123", 2), 12); // only the given length counts
}

TEST_F(ScannerTest, StringLiterals)
{
    setArgs({"one", ""}, 4);
    const std::vector<Snippet> cases = {
        {"\"a\\\"b\\\\c\\nd\\te\"", {S("a\"b\\c\nd\te")}},
        {"\"x;y\" 1", {S("x;y"), N(1)}},
        {"\"\"", {S("")}},
        // Arguments: present, empty, absent (the digit itself), suffix.
        {"\"<\\1|\\2|\\3|\\0|\\@>\"", {S("<one||3|0|_4>")}},
        {"\"\\q\\{\"", {S("q{")}},
        // A backslash at the end of a line continues the string.
        {"\"ab\\\ncd\"\n", {S("ab\ncd"), NL}},
    };
    for (const Snippet& c : cases)
        EXPECT_EQ(scan(c.source), c.tokens) << "source: " << c.source;
}

TEST_F(ScannerTest, UnterminatedStringKeepsTextAndNewline)
{
    const RunResult r = captureStdout([] { EXPECT_EQ(scan("\"abc\nx"), (std::vector<Tok>{S("abc"), NL, L("x")})); });
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tUnterminated string\n");
    EXPECT_EQ(errorCount, 1);

    // The end of the buffer ends a string as well.
    const RunResult atEnd = captureStdout([] { EXPECT_EQ(scan("\"ab"), std::vector<Tok>{S("ab")}); });
    EXPECT_EQ(atEnd.out, "*ERROR*\t(1) :\n\tUnterminated string\n");
}

TEST_F(ScannerTest, Interpolation)
{
    defineEqu("COUNT", 10);
    defineEqu("MINUS", -1);
    defineEqus("NAME", "foo");
    setArgs({"UN"}, 0);
    const std::vector<Snippet> cases = {
        {"{COUNT}", {S("$A")}},
        {"{MINUS}", {S("$FFFFFFFF")}},
        {"{NAME}", {S("foo")}},
        {"\"N={COUNT}\\n\"", {S("N=$A\n")}},
        {"\"<{NAME}{COUNT}>\"", {S("<foo$A>")}},
        // In the name, \1 inserts the argument; other escapes are dropped.
        {"{CO\\1T}", {S("$A")}},
        {"{NA\\xME}", {S("foo")}},
        {"\"{CO\\1T}\"", {S("$A")}},
    };
    for (const Snippet& c : cases)
        EXPECT_EQ(scan(c.source), c.tokens) << "source: " << c.source;
}

TEST_F(ScannerTest, InterpolationErrors)
{
    defineEqu("COUNT", 10);
    struct ErrorCase {
        const char* source;
        std::vector<Tok> tokens;
        const char* out;
    };
    const std::vector<ErrorCase> cases = {
        {"{COUNT\n", {S("$A"), NL}, "*ERROR*\t(1) :\n\tMissing }\n"},
        // Inside a string the name also ends at the closing quote.
        {"\"{COUNT\" 1", {S("$A"), N(1)}, "*ERROR*\t(1) :\n\tMissing }\n"},
        {"{nope}", {S("$0")}, "*ERROR*\t(1) :\n\t'nope' not defined\n"},
    };
    for (const ErrorCase& c : cases) {
        const RunResult r = captureStdout([&] { EXPECT_EQ(scan(c.source), c.tokens) << "source: " << c.source; });
        EXPECT_EQ(r.out, c.out) << "source: " << c.source;
    }
}

TEST_F(ScannerTest, InterpolationOfMacroIsFatal)
{
    defineMacro("m", " nop\n", 5);
    const RunResult r = captureStdout([] { scan("{m}"); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tExpression must have a constant value\n");
}

TEST_F(ScannerTest, ArgumentMode)
{
    setArgs({""}, -1);
    const std::vector<Snippet> cases = {
        {"a ,b\n", {S("a "), Comma, S("b"), NL}},
        {"\\,x\n", {S(",x"), NL}},
        {"\"1,2\"\n", {S("\"1"), Comma, S("2\""), NL}},
        // An empty argument gives no STRING at all.
        {"\\1,x\n", {Comma, S("x"), NL}},
        // Trailing spaces go at the line end only, tabs stay.
        {"x  \n", {S("x"), NL}},
        {"x\t \n", {S("x\t"), NL}},
        {"\\1 \n", {S(""), NL}},
        {"  \t lead\n", {S("lead"), NL}},
        // Absent arguments and suffix give their own character.
        {"\\2\\@\\n\n", {S("2@\n"), NL}},
        {",,\n", {Comma, Comma, NL}},
    };
    for (const Snippet& c : cases) {
        load(c.source);
        setScannerMode(ScannerMode::Arguments);
        std::vector<Tok> tokens;
        for (Tok t = next(); t.code != tok::End; t = next())
            tokens.push_back(t);
        EXPECT_EQ(tokens, c.tokens) << "source: " << c.source;
    }
}

TEST_F(ScannerTest, ArgumentModeInterpolatesAndSetsLineStart)
{
    defineEqus("NAME", "foo");
    load("x{NAME}y, 2\nlbl");
    setScannerMode(ScannerMode::Arguments);
    EXPECT_EQ(next(), S("xfooy"));
    EXPECT_EQ(next(), Comma);
    EXPECT_EQ(next(), S("2"));
    EXPECT_EQ(next(), NL);
    setScannerMode(ScannerMode::Normal);
    EXPECT_EQ(next(), L("lbl"));
}

TEST_F(ScannerTest, UnknownModeIsInternalError)
{
    load("ld");
    setScannerMode(static_cast<ScannerMode>(7));
    const RunResult r = captureStdout([] { EXPECT_EQ(nextToken(), tok::End); });
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tINTERNAL ERROR IN YYLEX\n");
}

TEST_F(ScannerTest, MacroArgumentsInIdentifiers)
{
    setArgs({"x", "foo", "ld"}, 2);
    const std::vector<Snippet> cases = {
        {" loop\\1", {I("loopx")}},
        {" loop\\@", {I("loop_2")}},
        {" a\\4b", {I("ab")}}, // absent argument inserts nothing
        // A line that begins with an argument reference gives a label.
        {"\\2:", {L("foo"), K(':')}},
        // A pushed-back keyword is a keyword.
        {"\t\\3 a", {K(373), K(410)}},
        {" \\@x", {I("_2x")}},
    };
    for (const Snippet& c : cases)
        EXPECT_EQ(scan(c.source), c.tokens) << "source: " << c.source;
}

TEST_F(ScannerTest, MacroArgumentErrors)
{
    struct ErrorCase {
        const char* source;
        std::vector<Tok> tokens;
    };
    // Nothing is inserted and scanning goes on.
    const std::vector<ErrorCase> cases = {
        {" \\3 1", {N(1)}},
        {" \\0 1", {N(1)}},
        {" \\ 1", {N(1)}},
        {" \\@ 1", {N(1)}},
    };
    for (const ErrorCase& c : cases) {
        const RunResult r = captureStdout([&] { EXPECT_EQ(scan(c.source), c.tokens) << "source: " << c.source; });
        EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tMacro argument not defined\n") << "source: " << c.source;
    }
}

TEST_F(ScannerTest, MalformedIdIsFatal)
{
    for (const char* source : {" x\\q", " x\\"}) {
        const RunResult r = captureStdout([&] { scan(source); });
        EXPECT_EQ(r.status, 5) << source;
        EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tMalformed ID\n") << source;
    }
}

TEST_F(ScannerTest, SymbolLengthLimit)
{
    const std::string longest(MaxSymbolNameLength, 'a');
    EXPECT_EQ(scan(" " + longest), std::vector<Tok>{I(longest)});

    const RunResult tooLong = captureStdout([&] { scan(" " + longest + "b"); });
    EXPECT_EQ(tooLong.status, 5);
    EXPECT_EQ(tooLong.out, "*ERROR*\t(1) :\n\tSymbol too long\n");

    // Counted after the arguments are put in.
    setArgs({longest.c_str()});
    const RunResult expanded = captureStdout([] { scan(" x\\1"); });
    EXPECT_EQ(expanded.status, 5);
    EXPECT_EQ(expanded.out, "*ERROR*\t(1) :\n\tSymbol too long\n");

    // An absent argument shortens the text to within the limit.
    EXPECT_EQ(scan(" " + longest.substr(2) + "\\9\\9"), std::vector<Tok>{I(longest.substr(2))});
}

TEST_F(ScannerTest, StringEquatesExpand)
{
    defineEqus("MSG", "ld a, 1");
    defineEqus("count", "5");
    defineEqus("INNER", "MSG");
    EXPECT_EQ(scan("    MSG\n"), (std::vector<Tok>{K(373), K(410), Comma, N(1), NL}));
    // The keyword candidate "c" found for the name is forgotten.
    EXPECT_EQ(scan("ld a,count"), (std::vector<Tok>{K(373), K(410), Comma, N(5)}));
    EXPECT_EQ(scan(" INNER"), (std::vector<Tok>{K(373), K(410), Comma, N(1)}));
    noStringExpansion = true;
    EXPECT_EQ(scan(" MSG"), std::vector<Tok>{I("MSG")});
}

TEST_F(ScannerTest, LongStringEquateGrowsRoom)
{
    std::string text;
    for (int i = 0; i < 1500; i++)
        text.append(" ").append(std::to_string(i));
    defineEqus("BIG", text);
    const std::vector<Tok> tokens = scan(" BIG 7");
    ASSERT_EQ(tokens.size(), 1501u);
    EXPECT_EQ(tokens[1499], N(1499));
    EXPECT_EQ(tokens[1500], N(7));
}

TEST_F(ScannerTest, StringEquateNewlinesLowerLineNumber)
{
    defineEqus("TWO", "nop\nfoo\n");
    load(" TWO x");
    currentLine = 10;
    EXPECT_EQ(next(), K(379));
    EXPECT_EQ(currentLine, 8);
    EXPECT_EQ(next(), NL);
    EXPECT_EQ(next(), L("foo")); // pushed-back lines start in the first column
}

TEST_F(ScannerTest, SelfExpandingStringEquateIsFatal)
{
    defineEqus("XX", "YY");
    defineEqus("YY", "XX");
    const RunResult r = captureStdout([] { scan(" XX"); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tString equate expansion too deep\n");
}

TEST_F(ScannerTest, LexerFollowsChangedDigitsAtOnce)
{
    parseOptionString("b.X");
    EXPECT_EQ(scan(" %X.X %01"), (std::vector<Tok>{N(5), K(277), N(1)}));

    parseOptionString("b-X");
    EXPECT_EQ(scan(" %-X-X"), std::vector<Tok>{N(5)});

    parseOptionString("g.oO@");
    EXPECT_EQ(scan(" `...@...@"), std::vector<Tok>{N(0x1111)});

    pushOptions();
    parseOptionString("gABCD");
    EXPECT_EQ(scan(" `DDDD"), std::vector<Tok>{N(0xF0F)});
    popOptions();
    EXPECT_EQ(scan(" `@@@@"), std::vector<Tok>{N(0xF0F)});
}

TEST_F(ScannerTest, EndOfIncludedBufferResumesParent)
{
    TempDir dir;
    dir.write("main.asm", " x");
    dir.write("part.asm", "lbl");
    ASSERT_TRUE(openMainFile("main.asm"));
    EXPECT_EQ(next(), I("x"));
    ASSERT_TRUE(includeFile("part.asm"));
    EXPECT_EQ(next(), NL); // the pushed-back line feed
    EXPECT_EQ(next(), L("lbl"));
    EXPECT_EQ(next(), NL); // appended by the loader
    EXPECT_EQ(next(), NL); // the main file's, appended as well
    EXPECT_EQ(next(), K(tok::End));
    EXPECT_EQ(next(), K(tok::End));
}

} // namespace
