// The shipped TI-83 Plus include, assembled by the real assembler: every
// name of the OS equates table (a copy beside this test) has its value, the
// names that are keywords are spelled by the documented rule, and the bcall
// and bjump macros emit the OS's calling sequences.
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

// name,value,what; values are $hex.
std::vector<Equate> readEquates()
{
    std::ifstream in(Root / "tests" / "include" / "ti83plus-equates.csv");
    std::vector<Equate> equates;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const std::size_t comma = line.find(',');
        const std::size_t second = line.find(',', comma + 1);
        // The length leaves out both commas: for a row starting "_PutS,$450A," they stand at 5 and
        // 11, so 11 - 5 - 1 = 5 characters give "$450A".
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

TEST(Ti83PlusInclude, EveryEquateHasItsValue)
{
    const std::vector<Equate> equates = readEquates();
    // Stops here when the table was not found or is cut short; with an empty list the loops below
    // would check nothing.
    ASSERT_EQ(equates.size(), 114u);
    std::vector<std::string> renamed;
    for (const Equate& e : equates)
        if (isKeyword(e.name))
            renamed.push_back(e.name);
    EXPECT_EQ(renamed, (std::vector<std::string>{"textShadow", "statVars"}));

    // Included twice: the second time adds nothing and reports nothing.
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
    // Equal counts, together with the lookup of each name below, rule out extra symbols as well as
    // lost ones.
    EXPECT_EQ(exported.size(), equates.size());
    for (const Equate& e : equates) {
        const auto found = exported.find(spelling(e.name));
        ASSERT_NE(found, exported.end()) << spelling(e.name);
        EXPECT_EQ(found->second, e.value) << e.name;
    }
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

} // namespace
