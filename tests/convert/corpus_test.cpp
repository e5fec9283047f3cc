// The corpus of real TI programs beside the source tree: each converts,
// its Makefile builds it, and the .8xp equals the independent reference
// outside the 42-byte comment. The report lists only what the corpus notes
// leave to a person.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convertrun.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {
const fs::path corpus = fs::path(QUORVEX_TEST_DATA) / ".." / ".." / "shared" / "ti-corpus";

struct CorpusCase {
    const char* id;
    const char* program;  // the corpus folder
    const char* main;     // the main file, relative to orig/
    const char* name;     // the program's name (as the reference's)
    const char* reference; // relative to reference/
    std::vector<std::string> args;     // dialect, -D, -I (orig/ and ion/ are put in front of relative -I)
    std::vector<std::string> findings; // the report's lines under "Needs a person", in order
    bool ionInclude = false; // the program's Ion include is reference/os.inc (the include is not in the corpus)
    std::vector<std::string> make = {}; // make's arguments
};

// What a person decides, as each program's NOTES.md says: the TI-83 Plus
// build of the two Ion programs (-D TI83P), the value of the undefined
// getc (0, as the reference), the one name TINvaders takes from TI's
// include that the project's lacks (LCD_BUSY_QUICK, value from the
// reference's os.inc), and the line kX-1 of FastRPL, which nothing can use.
const std::vector<CorpusCase> cases = {
    {"d6p1", "aoc83-2022d6p1", "2022/day6/d6p1.asm", "D6P1", "d6p1.8xp", {"--dialect", "brass", "-D", "TI83P", "-I", "@ion"}, {}, true},
    {"d1p1", "aoc83-2022d1p1", "2022/day1/d1p1.asm", "D1P1", "d1p1.8xp", {"--dialect", "brass", "-DTI83P", "-I@ion"}, {}, true},
    {"day7p1", "aoc2022-day7", "day7/day7both.z80", "DAY7P1", "day7p1.8xp", {"-D", "PART1", "-I", "@orig"}, {}},
    {"day7p2", "aoc2022-day7", "day7/day7both.z80", "DAY7P2", "day7p2.8xp", {"-DPART2", "-I@orig"}, {}},
    // without -D the two parts are IF blocks, and the assembler's -d chooses
    {"day7p1_switch", "aoc2022-day7", "day7/day7both.z80", "DAY7P1", "day7p1.8xp", {"-I@orig"}, {}, false, {"FLAGS=-dPART1"}},
    {"day7p2_switch", "aoc2022-day7", "day7/day7both.z80", "DAY7P2", "day7p2.8xp", {"-I@orig"}, {}, false, {"FLAGS=-dPART2"}},
    {"fastrpl", "fastrpl", "sources/ZFASTRPL.asm", "ZFASTRPL", "fastrpl.8xp", {"--dialect", "tasm", "-D", "TI83P"},
     {"sources/directin.inc:61: 'kX-1 .equ 223': 'kX' followed by '-1'"}},
    {"tinvaders", "tinvaders", "src/main.z80", "TINVADER", "tinvaders.8xp",
     {"-D", "LCD_BUSY_QUICK=000Bh", "-I", "@orig/inc", "-I", "@orig/src"}, {}},
    {"ti84forth", "ti84-forth", "forth.asm", "FORTH", "forth.8xp", {"-D", "getc=0"}, {}},
};

// The lines of the report under "Needs a person", file names relative to orig/.
std::vector<std::string> personLines(const std::string& report, const std::string& orig)
{
    std::vector<std::string> out;
    bool in = false;
    size_t s = 0;
    while (s < report.size()) {
        size_t e = report.find('\n', s);
        std::string line = report.substr(s, e - s);
        s = e == std::string::npos ? report.size() : e + 1;
        if (line.rfind("Needs a person (", 0) == 0) {
            in = true;
            continue;
        }
        if (in && line.rfind("  ", 0) != 0)
            break;
        if (in) {
            line = line.substr(2);
            if (line.rfind(orig, 0) == 0)
                line = line.substr(orig.size());
            out.push_back(line);
        }
    }
    return out;
}

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, ConvertsAndLinksToTheReferenceBytes)
{
    const CorpusCase& c = GetParam();
    fs::path dir = corpus / c.program;
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "no corpus at " << corpus;
    TempDir tmp;
    fs::path orig = fs::canonical(dir / "orig");
    std::vector<std::string> args;
    for (std::string a : c.args) {
        for (const char* pre : {"@orig", "@ion"}) {
            size_t at = a.find(pre);
            if (at != std::string::npos)
                a.replace(at, std::string(pre).size(),
                          std::string(pre) == "@orig" ? orig.string() : (tmp.path() / "ion").string());
        }
        args.push_back(a);
    }
    if (c.ionInclude)
        tmp.write("ion/ion/ion.inc", readBytes(dir / "reference" / "os.inc"));
    std::string include = fs::canonical(fs::path(QUORVEX_TEST_DATA) / ".." / "include").string() + "/";
    args.insert(args.end(), {"--include-folder", include, "--name", c.name, "-o", (tmp.path() / "out").string(), (orig / c.main).string()});
    ToolRun conv = runConverter(args, tmp.path() / "convert.log");
    ASSERT_EQ(conv.status, c.findings.empty() ? 0 : 1) << conv.out;
    EXPECT_EQ(personLines(tmp.read("out/convert-report.txt"), orig.string() + "/"), c.findings);

    ToolRun make = runMake(tmp.path() / "out", c.make);
    ASSERT_EQ(make.status, 0) << make.out;
    std::string got = tmp.read(std::string("out/") + c.name + ".8xp");
    std::string want = readBytes(dir / "reference" / c.reference);
    ASSERT_EQ(got.size(), want.size());
    constexpr size_t CommentStart = 11, CommentEnd = 53; // the 42-byte comment
    for (size_t i = 0; i < got.size(); i++) {
        if (i < CommentStart || i >= CommentEnd) {
            ASSERT_EQ(static_cast<unsigned char>(got[i]), static_cast<unsigned char>(want[i])) << "byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Corpus, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<CorpusCase>& i) { return std::string(i.param.id); });
} // namespace
