// The shipped TI-83 Plus include, assembled by the real assembler: every
// name of the OS equates tables (the short one beside this test, the full
// one the include is generated from) has its value, the names that are
// keywords are spelled by the documented rule, and the bcall and bjump
// macros and their other spellings emit the OS's calling sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lexer/tokens.h"
#include "parser/z80_harness.h"

namespace {

// Runs the assembler on generated sources and reads the object file back, so the include is judged
// by what it produces. The first test takes names and values from the table, passes each name
// through the keyword check to get its spelling, exports them all and matches the symbols found.
// The second compares the bytes of a single section. Both use the same include option, built from
// a root one level above the test data.
const std::filesystem::path Root = std::filesystem::path(QUORVEX_TEST_DATA) / "..";

struct Equate {
    std::string name;
    int32_t value;
};

// name,value[,what]; values are $hex; lines may end in CR LF.
std::vector<Equate> readEquates(const std::filesystem::path& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<Equate> equates;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::size_t comma = line.find(',');
        const std::size_t second = line.find(',', comma + 1);
        const std::string value = line.substr(comma + 1, second - comma - 1);
        EXPECT_EQ(value[0], '$') << line;
        equates.push_back({line.substr(0, comma), static_cast<int32_t>(std::stol(value.substr(1), nullptr, 16))});
    }
    return equates;
}

std::string lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool isKeyword(const std::string& name)
{
    // Each table ends at a row whose text is null. Both sides are lowered because the scanner
    // takes keywords in any case.
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
        for (const KeywordRow* row = table; row->text; row++)
            if (lower(row->text) == lower(name))
                return true;
    return false;
}

// The include's spelling of an OS name: a keyword gets the suffix "Addr".
std::string spelling(const std::string& name)
{
    return isKeyword(name) ? name + "Addr" : name;
}

std::string includeOption()
{
    // The slash at the end is needed, as the assembler joins an include path and a file name with
    // nothing between them.
    return "-i" + (Root / "include").string() + "/";
}

// Assembles the include (twice: the second time adds nothing and reports
// nothing) with every name of the list exported in the include's spelling,
// and compares the exported values with the list.
void expectEveryValue(const std::vector<Equate>& equates)
{
    std::string source = "\tinclude \"ti83plus.inc\"\n\tinclude \"ti83plus.inc\"\n";
    for (const Equate& e : equates)
        source += "\texport " + spelling(e.name) + "\n";
    TempDir dir;
    dir.write("t.asm", source);
    const RunResult run = runAssembler({includeOption(), "-ot.o", "t.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
    const ObjReadResult read = objRead(dir.read("t.o"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(read.object.sections.empty()) << "the include emits nothing";

    std::map<std::string, int32_t> exported;
    for (const ObjReadSymbol& s : read.object.symbols) {
        EXPECT_EQ(s.type, ObjSymbolType::ExportedSymbol) << s.name;
        EXPECT_EQ(s.section, -1) << s.name << " is a constant";
        exported[s.name] = s.value;
    }
    EXPECT_EQ(exported.size(), equates.size());
    for (const Equate& e : equates) {
        const auto found = exported.find(spelling(e.name));
        ASSERT_NE(found, exported.end()) << spelling(e.name);
        EXPECT_EQ(found->second, e.value) << e.name;
    }
}

TEST(Ti83PlusInclude, EveryEquateHasItsValue)
{
    const std::vector<Equate> equates = readEquates(Root / "tests" / "include" / "ti83plus-equates.csv");
    ASSERT_EQ(equates.size(), 114u);
    std::vector<std::string> renamed;
    for (const Equate& e : equates)
        if (isKeyword(e.name))
            renamed.push_back(e.name);
    EXPECT_EQ(renamed, (std::vector<std::string>{"textShadow", "statVars"}));
    expectEveryValue(equates);
}

// The full list: 3,712 names, some of which differ only in case; the names
// that are keywords are the two the generator renames (a keyword added to
// the assembler shows up here), and no spelling takes another's name.
TEST(Ti83PlusInclude, EveryNameOfTheFullListHasItsValue)
{
    const std::vector<Equate> equates = readEquates(Root / "cmake" / "ti83plus" / "equates.csv");
    ASSERT_EQ(equates.size(), 3712u);
    std::vector<std::string> renamed;
    std::map<std::string, std::vector<std::string>> byLowerCase;
    std::map<std::string, int> spellings;
    for (const Equate& e : equates) {
        if (isKeyword(e.name))
            renamed.push_back(e.name);
        byLowerCase[lower(e.name)].push_back(e.name);
        spellings[spelling(e.name)]++;
    }
    EXPECT_EQ(renamed, (std::vector<std::string>{"textShadow", "statVars"}));
    for (const auto& [spelt, uses] : spellings)
        EXPECT_EQ(uses, 1) << spelt;
    std::vector<std::vector<std::string>> caseOnly;
    for (const auto& [key, names] : byLowerCase)
        if (names.size() > 1)
            caseOnly.push_back(names);
    EXPECT_EQ(caseOnly, (std::vector<std::vector<std::string>>{
                            {"_getkey", "_GetKey"}, {"_newline", "_NewLine"}, {"tasmCmp", "tAsmCmp"}}));
    expectEveryValue(equates);
}

TEST(Ti83PlusInclude, BcallAndBjump)
{
    TempDir dir;
    const std::string source = "\tinclude \"ti83plus.inc\"\n"
                               "\tsection \"main\", code\n"
                               "\tbcall _PutS\n"                     // ef 0a 45
                               "\tbjump _JForceCmdNoChar\n"          // cd 50 00 27 40
                               "\tbcall _GetKey\n"                   // ef 72 49
                               "\tbit textInverse, [iy+textFlags]\n" // fd cb 05 5e
                               "\tld hl, textShadowAddr\n";          // 21 08 85
    dir.write("t.asm", source);
    const RunResult run = runAssembler({includeOption(), "-ot.o", "t.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
    const ObjReadResult read = objRead(dir.read("t.o"));
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.object.sections.size(), 1u);
    const std::vector<uint8_t>& data = read.object.sections[0].data;
    // Words are stored low byte first: $450A follows ef as 0a 45, and bjump is a call to $0050
    // followed by the word $4027. In the bit instruction 05 is the offset from iy, and 5e is $46 +
    // 8 * 3, so bit 3.
    EXPECT_EQ(z80Hex(std::string(data.begin(), data.end())), "ef 0a 45 cd 50 00 27 40 ef 72 49 fd cb 05 5e 21 08 85");
    // Every operand is a constant known while assembling, so no patch is left for linking.
    EXPECT_TRUE(read.object.sections[0].patches.empty());
}

// The other spellings of the two macros, as programs write them, pass their
// argument on whole (an expression too) and give the same bytes.
TEST(Ti83PlusInclude, OtherSpellingsOfBcallAndBjump)
{
    const struct {
        const char* line;
        const char* bytes;
    } cases[] = {
        {"b_call _PutS", "ef 0a 45"},       {"B_CALL _PutS", "ef 0a 45"},
        {"BCALL _PutS", "ef 0a 45"},        {"b_call _GetKey + 1", "ef 73 49"},
        {"b_jump _JForceCmdNoChar", "cd 50 00 27 40"}, {"B_JUMP _JForceCmdNoChar", "cd 50 00 27 40"},
        {"BJUMP (_JForceCmd)", "cd 50 00 2a 40"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("t.asm", std::string("\tinclude \"ti83plus.inc\"\n\tsection \"main\", code\n\t") + c.line + "\n");
        const RunResult run = runAssembler({includeOption(), "-ot.o", "t.asm"});
        ASSERT_EQ(run.status, 0) << c.line << "\n" << run.out;
        const ObjReadResult read = objRead(dir.read("t.o"));
        ASSERT_TRUE(read.ok) << read.error;
        ASSERT_EQ(read.object.sections.size(), 1u);
        const std::vector<uint8_t>& data = read.object.sections[0].data;
        EXPECT_EQ(z80Hex(std::string(data.begin(), data.end())), c.bytes) << c.line;
    }
}

} // namespace
