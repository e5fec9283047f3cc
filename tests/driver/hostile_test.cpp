// Hostile inputs: huge lines and texts, deep nesting, endless recursion,
// binary garbage and every directive cut short. Each run must end with a
// clear error or the right object, never a crash or a hang.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/diag.h"
#include "input/context.h"
#include "lexer/scanner.h"
#include "parser/value.h"
#include "reader/reader.h"
#include "testutil.h"

namespace {

constexpr char Header[] = "Output filename s.o\nAssembling s.asm\nPass 1...\n";
constexpr char Section[] = " section \"c\", code\n";
constexpr std::size_t OneMegabyte = std::size_t{1} << 20;

std::size_t count(const std::string& text, const std::string& piece)
{
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        n++;
    return n;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

RunResult assemble(const TempDir& dir, const std::string& source)
{
    std::remove((dir.path() / "s.o").c_str());
    dir.write("s.asm", source);
    return runAssembler({"-os.o", "s.asm"});
}

// The data of the only section of the object s.o.
std::vector<uint8_t> sectionData(const TempDir& dir)
{
    const ObjReadResult read = objRead(dir.read("s.o"));
    EXPECT_TRUE(read.ok) << read.error;
    if (!read.ok || read.object.sections.size() != 1)
        return {};
    return read.object.sections[0].data;
}

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A failed run: status 5, no object, the report ends with the message.
void expectFailure(const TempDir& dir, const RunResult& r, const std::string& end, const std::string& context)
{
    EXPECT_EQ(r.status, 5) << context;
    EXPECT_TRUE(endsWith(r.out, end)) << context << "\n" << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_FALSE(dir.exists("s.o")) << context;
}

TEST(Hostile, HugeLineStringAndArgument)
{
    TempDir dir;
    // One line of 50 MB: the statement, then a comment that fills the line.
    const std::size_t fifty = 50 * OneMegabyte;
    RunResult r = assemble(dir, std::string(Section) + " db 1, 2 ;" + std::string(fifty, 'x') + "\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sectionData(dir), (std::vector<uint8_t>{1, 2}));

    // A string literal and a macro argument of 1 MB (2^20 = $100000).
    const std::string mega(OneMegabyte, 'b');
    r = assemble(dir, std::string(Section) + " db strlen(\"" + mega + "\") >> 16, strlen(\"" + mega +
                          "\") & 255\n"
                          "big: macro\n db strlen(\"\\1\") >> 16\n printt \"\\1\"\n endm\n"
                          " big " +
                          mega + "\n");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
    EXPECT_EQ(sectionData(dir), (std::vector<uint8_t>{16, 0, 16}));
    // printt prints in pass 1 only.
    EXPECT_EQ(r.out.find(mega), std::string(Header).size());
    EXPECT_EQ(count(r.out, mega), 1u);
}

// One statement needs an expression record per operand and operator, far
// more here than one chunk of the parser's pool holds: in a long list, and
// in a nested sum whose left operands all wait on the parser's stack. The
// next line starts from the first chunk again.
TEST(Hostile, OperandListsLongerThanThePool)
{
    constexpr int Items = 2000;
    constexpr int Depth = 600;
    TempDir dir;
    std::string source = std::string(Section) + " db 0";
    std::vector<uint8_t> expected{0};
    for (int i = 1; i < Items; i++) {
        source += ", " + std::to_string(i) + " * 3 & 255";
        expected.push_back(static_cast<uint8_t>((i * 3) & 255));
    }
    // (t(1) + (t(2) + (... + (t(Depth))))) & 255, the terms all different
    // below 256, so that no term read from a wrong record goes unnoticed.
    const auto term = [](int i) { return i * i % 251; };
    source += "\n db (" + std::to_string(term(1));
    int sum = term(1);
    for (int i = 2; i <= Depth; i++) {
        source += " + (" + std::to_string(term(i));
        sum += term(i);
    }
    source += std::string(Depth, ')') + " & 255\n dw 1, 2 + 3\n";
    for (const int b : {sum & 255, 1, 0, 5, 0})
        expected.push_back(static_cast<uint8_t>(b));
    const RunResult r = assemble(dir, source);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sectionData(dir), expected);
}

TEST(Hostile, DeepNesting)
{
    TempDir dir;
    const std::size_t depth = 100000;
    std::string ifs = std::string(Section);
    for (std::size_t i = 0; i < depth; i++)
        ifs += " if 1\n";
    ifs += " db 7\n";
    for (std::size_t i = 0; i < depth; i++)
        ifs += " endc\n";
    RunResult r = assemble(dir, ifs);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
    EXPECT_EQ(sectionData(dir), std::vector<uint8_t>{7});

    const std::string stackOverflow =
        "*ERROR*\ts.asm(2) :\n\tparser stack overflow\nAssembly aborted in pass 1 (1 errors)!\n";
    r = assemble(dir, std::string(Section) + " db " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n");
    EXPECT_EQ(r.out, Header + stackOverflow);
    EXPECT_EQ(r.status, 5);

    std::string items = " db 0";
    for (int i = 1; i < 10000; i++)
        items += ", " + std::to_string(i & 0xFF);
    r = assemble(dir, std::string(Section) + items + "\n");
    EXPECT_EQ(r.out, Header + stackOverflow);
    EXPECT_EQ(r.status, 5);
}

TEST(Hostile, EndlessRecursionIsFatal)
{
    const std::pair<std::string, std::string> cases[] = {
        {"rec: macro\n rec\n endm\n rec\n", "rec(1) :\n\tMaximum nesting depth exceeded\n"},
        {" include \"s.asm\"\n", "s.asm(1) :\n\tMaximum nesting depth exceeded\n"},
        {"AA equs \"BB\"\nBB equs \"AA\"\n AA\n", "*ERROR*\ts.asm(3) :\n\tString equate expansion too deep\n"},
        // Chains that yield a token on every round: each token needs few
        // expansions, but the chain keeps expanding inside its own text.
        {"XX equs \"\\nXX\"\nXX\n", "\tString equate expansion too deep\n"},
        {std::string(Section) + "XX equs \"1+XX\"\n db XX\n", "\tString equate expansion too deep\n"},
        {std::string(Section) + "XX equs \"nop\\n XX\"\n XX\n", "\tString equate expansion too deep\n"},
        // Found by fuzzing: "." becomes a string equate of a newline and
        // itself.
        {"TWO\tequs\"\\.\nTWO\tequs\"\\n.\nTWO\t", "\tString equate expansion too deep\n"},
    };
    for (const auto& [source, end] : cases) {
        TempDir dir;
        expectFailure(dir, assemble(dir, source), end, source);
    }
}

// Found by fuzzing: a recursion that fails on every level printed the
// whole trace each time, in the square of the nesting depth.
TEST(Hostile, RecursionFailingOnEveryLevel)
{
    TempDir dir;
    const RunResult r = assemble(dir, "rec: macro\nlab:\n rec\n endm\n rec\n");
    expectFailure(dir, r, "\tMaximum nesting depth exceeded\n", "");
    // The first level defines lab; every deeper one but the last fails.
    EXPECT_EQ(count(r.out, "\t'lab' already defined\n"), MaxContextDepth - 2);
    EXPECT_LT(r.out.size(), OneMegabyte);
}

// Found by fuzzing: a REPT that fails in every run printed millions of
// errors; the pass now gives up after MaxErrorsPerPass of them.
TEST(Hostile, TooManyErrors)
{
    TempDir dir;
    RunResult r = assemble(dir, std::string(Section) + " rept 100000000\nlab:\n endr\n");
    expectFailure(dir, r, " :\n\t'lab' already defined\n*ERROR*\ts.asm(3) -> s.asm(1001) :\n\tToo many errors\n", "");
    EXPECT_EQ(count(r.out, "*ERROR*"), static_cast<std::size_t>(MaxErrorsPerPass) + 1);

    // One error fewer than the limit still ends the pass as usual.
    r = assemble(dir, std::string(Section) + " rept " + std::to_string(MaxErrorsPerPass) + "\nlab:\n endr\n");
    expectFailure(dir, r, "Assembly aborted in pass 1 (" + std::to_string(MaxErrorsPerPass - 1) + " errors)!\n", "");
}

// Found by fuzzing: a macro that passes its argument twice to itself
// doubled it on every level and ate all memory long before the nesting
// limit. Texts stop at MaxTextLength; a text of that length still works.
TEST(Hostile, DoublingTexts)
{
    TempDir dir;
    // An equate doubled through a second one, by interpolation and by strcat.
    const std::string doubling = "S equs \"abcdefgh\"\n rept 40\nT equs %\n purge S\nS equs \"{T}\"\n purge T\n endr\n";
    auto withDoubler = [&](const std::string& doubler) {
        std::string source = doubling;
        source.replace(source.find('%'), 1, doubler);
        return source;
    };
    const std::string cases[] = {
        "dbl: macro\n dbl \\1\\1\n endm\n dbl abcdefgh\n",
        withDoubler("\"{S}{S}\""),
        withDoubler("strcat(\"{S}\", \"{S}\")"),
    };
    for (const std::string& source : cases) {
        const RunResult r = assemble(dir, source);
        expectFailure(dir, r, "\tString too long\n", source);
        EXPECT_LT(r.out.size(), OneMegabyte) << source;
    }
    // A text of exactly MaxTextLength (2^24) still works.
    const std::string longest(MaxTextLength, 'x');
    RunResult r = assemble(dir, std::string(Section) + " dw strlen(\"" + longest + "\") >> 16\n");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
    EXPECT_EQ(sectionData(dir), (std::vector<uint8_t>{0x00, 0x01}));
    r = assemble(dir, std::string(Section) + " dw strlen(\"" + longest + "x\") >> 16\n");
    expectFailure(dir, r, "*ERROR*\ts.asm(2) :\n\tString too long\n", "one character more");
}

// Found by fuzzing: an empty REPT body run 322222 times took over a second
// under the sanitizers. Such work is what the source asks for; a caller
// that must finish every input quickly bounds it with workLimit, counted in
// lines and contexts entered.
TEST(Hostile, WorkLimit)
{
    TempDir dir;
    const std::string source = std::string(Section) + " rept 322222\n endr\n nop\n";
    RunResult r = assemble(dir, source);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sectionData(dir), std::vector<uint8_t>{0x00});

    workLimit = 1000;
    r = assemble(dir, source);
    workLimit = UINT64_MAX;
    expectFailure(dir, r, "*ERROR*\ts.asm(2) -> s.asm(1) :\n\tWork limit reached\n", "");
    r = assemble(dir, std::string(Section) + " rept 3\n nop\n endr\n");
    EXPECT_EQ(r.status, 0) << r.out; // the limit is gone, the count reset
}

// Found by fuzzing: a huge bit number overflowed while the instruction was
// encoded after its error (seen by the sanitizer build).
TEST(Hostile, HugeBitNumbers)
{
    TempDir dir;
    const RunResult r =
        assemble(dir, std::string(Section) + " set -477218589, a\n bit $7FFFFFFF, [ix+1]\n res -$80000000, [hl]\n");
    std::string expected = Header;
    for (int line = 2; line <= 4; line++)
        expected += "*ERROR*\ts.asm(" + std::to_string(line) + ") :\n\tImmediate value must be 3-bit\n";
    EXPECT_EQ(r.out, expected + "Assembly aborted in pass 1 (3 errors)!\n");
    EXPECT_EQ(r.status, 5);
}

TEST(Hostile, SymbolNameLength)
{
    TempDir dir;
    RunResult r = assemble(dir, std::string(Section) + std::string(MaxSymbolNameLength, 'a') + ":\n");
    EXPECT_EQ(r.status, 0) << r.out;
    r = assemble(dir, std::string(Section) + std::string(MaxSymbolNameLength + 1, 'a') + ":\n");
    EXPECT_EQ(r.out, std::string(Header) + "*ERROR*\ts.asm(2) :\n\tSymbol too long\n");
    EXPECT_EQ(r.status, 5);
}

TEST(Hostile, BinaryInput)
{
    TempDir dir;
    // Only a NUL: the text ends before it starts.
    RunResult r = assemble(dir, std::string(1, '\0'));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count(r.out, "Success! 0 lines"), 1u) << r.out;

    r = assemble(dir, randomBytes(65536, 1));
    EXPECT_EQ(r.out,
              std::string(Header) + "*ERROR*\ts.asm(1) :\n\tparse error\nAssembly aborted in pass 1 (1 errors)!\n");
    EXPECT_EQ(r.status, 5);

    // Every byte value, as an INCBIN file, lands in the object unchanged.
    const std::string binary = randomBytes(10000, 2) + std::string(1, '\0') + std::string(1, '\x1a') + "\r\n";
    dir.write("data.bin", binary);
    r = assemble(dir, std::string(Section) + " incbin \"data.bin\"\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sectionData(dir), std::vector<uint8_t>(binary.begin(), binary.end()));
}

// Splits a line into tokens: strings whole, runs of name characters,
// and single other characters; blanks are dropped.
std::vector<std::string> roughTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    auto isName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == '\\';
    };
    while (i < line.size()) {
        const char c = line[i];
        std::size_t j = i + 1;
        if (c == ' ' || c == '\t') {
            i++;
            continue;
        }
        if (c == '"') {
            j = line.find('"', i + 1);
            j = j == std::string::npos ? line.size() : j + 1;
        } else if (isName(c)) {
            while (j < line.size() && isName(line[j]))
                j++;
        }
        tokens.push_back(line.substr(i, j - i));
        i = j;
    }
    return tokens;
}

TEST(Hostile, EveryDirectiveCutShort)
{
    const char* const lines[] = {
        " section \"s\", code[$4000], bank[1]",
        " section \"v\", bss",
        "XX equ (1 + 2) * 3",
        "YY set 3",
        "YY = 4",
        "ZZ equs \"text\"",
        " include \"inc.asm\"",
        " incbin \"data.bin\"",
        " printt \"hi {XX}\\n\"",
        " printv 1 + 2",
        " printf 1.5",
        " if 1 > 0",
        " else",
        " endc",
        " export lab",
        " import ext",
        " global lab",
        " xref ext2",
        " xdef lab",
        " db 1, \"a\", 2",
        " dw 1, lab",
        " ds 4",
        " rsreset",
        " rsset 4",
        "R1 rb 2",
        "R2 rw 1",
        "mac: macro",
        " endm",
        " rept 2",
        " endr",
        " shift",
        " fail \"x\"",
        " warn \"w\"",
        " purge XX",
        " pushs",
        " pops",
        " pusho",
        " popo",
        " opt b.X, eb",
        " ld a, [ix+5]",
        " ld hl, [$8000]",
        " jr nz, lab",
        " db strcat(\"a\", strsub(\"abc\", 1, 2)), strlen(\"x\"), strcmp(\"a\", \"b\"), strin(\"ab\", \"b\")",
        " db sin(0.25) >> 16, atan2(1.0, 1.0) >> 16, div(1.0, 2.0) >> 16, mul(1.0, 2.0) >> 16",
        " db def(XX), bank(lab), strupr(\"a\"), strlwr(\"B\")",
    };
    TempDir dir;
    dir.write("inc.asm", " nop\n");
    dir.write("data.bin", "\x01\x02");
    for (const char* line : lines) {
        const std::vector<std::string> tokens = roughTokens(line);
        std::string prefix = line[0] == ' ' ? " " : "";
        for (std::size_t n = 0; n < tokens.size(); n++) {
            prefix += (n ? " " : "") + tokens[n];
            const std::string source = std::string(Section) + "lab:\n" + prefix + "\n nop\n";
            const RunResult r = assemble(dir, source);
            ASSERT_TRUE(r.status == 0 || r.status == 5) << source << r.out;
            EXPECT_EQ(r.out.compare(0, sizeof Header - 1, Header), 0) << source << r.out;
            EXPECT_EQ(r.out.find("INTERNAL"), std::string::npos) << source << r.out;
            EXPECT_EQ(dir.exists("s.o"), r.status == 0) << source << r.out;
            if (r.status == 5) {
                // A failure says why: an error report, at the end or before
                // the pass's summary line.
                EXPECT_NE(r.out.find("*ERROR*\t"), std::string::npos) << source << r.out;
            } else {
                EXPECT_NE(r.out.find("\nSuccess! "), std::string::npos) << source << r.out;
            }
        }
    }
}

} // namespace
