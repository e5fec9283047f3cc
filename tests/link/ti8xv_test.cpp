// Appvars (.8xv): the layout against a file libtifiles2 wrote, the name
// rules, and quorvex-link's 8xv format on assembled data, read back with
// libtifiles2; each refusal prints its whole message and leaves no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/linkrun.h"
#include "link/ti8xv.h"
#include "link/tifiles_harness.h"
#include "testutil.h"

namespace {

// Archived appvar QVXDATA of the bytes 1, 2, 3, as libtifiles2 writes it.
TEST(Link8xv, LayoutOfALibraryWrittenFile)
{
    // The fields are name, comment, archived flag and data. The message after << is evaluated only
    // when the assertion fails, so errors[0] is not read after a successful build.
    const Link8xpResult file = link8xvBuild({"QVXDATA", "Quorvex test", true, {1, 2, 3}});
    ASSERT_TRUE(file.ok()) << file.errors[0];
    // Eight signature bytes and three more make 11, so the comment starts at offset 0x0B.
    std::vector<uint8_t> expected{'*', '*', 'T', 'I', '8', '3', 'F', '*', 0x1A, 0x0A, 0x00};
    const std::string comment = "Quorvex test";
    expected.insert(expected.end(), comment.begin(), comment.end());
    // Zeros fill the rest of the 42-byte comment field, from 0x0B up to the section length word at
    // 0x35.
    expected.resize(0x35, 0);
    // The first word, 0x16, counts the 22 bytes between it and the checksum. 0x0D counts the 13
    // bytes from the first 05 00 through the 0x80 flag of an archived variable. The data size 5
    // appears twice and includes the data's own length word 03 00. The 22 bytes add up to 718, or
    // 0x02CE, stored as CE 02.
    const std::vector<uint8_t> rest{0x16, 0x00, 0x0D, 0x00, 0x05, 0x00, 0x15, 'Q',  'V',  'X',  'D',  'A',  'T',
                                    'A',  0x00, 0x00, 0x80, 0x05, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03, 0xCE, 0x02};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(file.bytes, expected);

    TempDir dir;
    dir.write("qvxdata.8xv", std::string(file.bytes.begin(), file.bytes.end()));
    const TiReadBack back = tiReadBack((dir.path() / "qvxdata.8xv").string());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.name, "QVXDATA");
    EXPECT_EQ(back.attr, 3);
    // The data read back keep their length word: 3, 0, then the three bytes.
    EXPECT_EQ(back.data, (std::vector<uint8_t>{3, 0, 1, 2, 3}));
}

// Both sides of each limit are tried: names of 8 and 9 characters, and data of exactly the largest
// size and one byte more.
TEST(Link8xv, NamesAndSizes)
{
    for (const char* valid : {"A", "QvxData", "LEVEL1", "Abcdefg9"})
        EXPECT_EQ(link8xvCheckName(valid), "") << valid;
    const std::string rule = ": a name has 1 to 8 characters, letters A-Z and a-z and digits 0-9, the first an "
                             "upper-case letter";
    // In turn these are empty, start in lower case, start with a digit, have nine characters,
    // contain a hyphen and contain a space.
    for (const char* invalid : {"", "qvxData", "1LEVEL", "ABCDEFGHI", "MY-DATA", "A B"})
        EXPECT_EQ(link8xvCheckName(invalid), "invalid appvar name \"" + std::string(invalid) + "\"" + rule);

    // The data section's length word bounds the data.
    Link8xvAppvar big{"BIG", "", false, std::vector<uint8_t>(Link8xDataMax, 0xAA)};
    // The 65516 bytes of data, their 2-byte length word and the 17 bytes of entry header add up to
    // 65535, the most a 16-bit section length can express.
    Link8xpResult file = link8xvBuild(big);
    ASSERT_TRUE(file.ok());
    // The section length is stored low byte first at 0x35; the shift binds tighter than the |, so
    // no parentheses are needed.
    EXPECT_EQ(file.bytes[0x35] | file.bytes[0x36] << 8, 0xFFFF);
    // Now the data and the comment are each one over their limit. The build reports both problems
    // in one call, the comment first, and returns no bytes.
    big.data.push_back(0);
    big.comment = std::string(43, 'c');
    file = link8xvBuild(big);
    EXPECT_TRUE(file.bytes.empty());
    EXPECT_EQ(file.errors, (std::vector<std::string>{
                               "comment of 43 characters is too long: a comment has at most 42 characters",
                               "an appvar of 65517 bytes is too large: a variable holds at most 65516 bytes"}));
}

void assemble(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& sources)
{
    for (const auto& [name, source] : sources) {
        dir.write(name + ".asm", source);
        const RunResult run = runAssembler({"-o" + name + ".o", name + ".asm"});
        // This returns from the helper only; the calling test carries on without the object.
        ASSERT_EQ(run.status, 0) << run.out;
    }
}

// Level data in two files: a table of pointers to the levels, which follow
// at a fixed origin; linked from address 0 the pointers are offsets.
const char* const TableSource = "\timport level1, level2\n"
                                "\tsection \"table\", code\n"
                                "\tdb 2\n"
                                "\tdw level1, level2\n";
// With three bytes at $0010, level2 falls on $0013. These are the values the table's two pointers
// get in either link below, as the origin is fixed.
const char* const LevelsSource = "\tsection \"levels\", code[$0010]\n"
                                 "level1::\tdb 1, 2, 3\n"
                                 "level2::\tdb \"ab\"\n";

TEST(Link8xv, LinkedDataReadBack)
{
    TempDir dir;
    assemble(dir, {{"table", TableSource}, {"levels", LevelsSource}});
    // Linked from 0, the table takes 5 bytes: the count 2, then $0010 and $0013 with their low
    // bytes first. Eleven zeros fill the gap up to offset 0x10, where the levels begin, giving 21
    // bytes.
    const std::vector<uint8_t> image{2, 0x10, 0, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 'a', 'b'};
    // The length word counts just the image, as an appvar has no token bytes in front of it. Its
    // high byte is a fixed 0, enough for 21.
    std::vector<uint8_t> data{static_cast<uint8_t>(image.size()), 0};
    data.insert(data.end(), image.begin(), image.end());

    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string file;
        std::string name;
        std::string comment;
        int attr;
        // Empty marks the case whose image is too long to list; the loop then checks its size and
        // a few bytes instead.
        std::vector<uint8_t> data;
    } cases[] = {
        {"defaults from the output's name",
         {"--base", "0", "-o", "levels.8xv"},
         "levels.8xv",
         "LEVELS",
         "LEVELS: made by Quorvex",
         0,
         data},
        {"every option, format by -f",
         {"--base=0", "-f", "8xv", "-o", "out.dat", "-n", "QvxLvl", "--comment", "Levels", "--archived"},
         "out.dat",
         "QvxLvl",
         "Levels",
         3,
         data},
        // At the usual base the table lies at $9D95, the levels at $0010:
        // the data begin at the lowest address, whatever it is.
        {"no rule for the start", {"-o", "low.8xv"}, "low.8xv", "LOW", "LOW: made by Quorvex", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"table.o", "levels.o"});
        const LinkRun run = runLink(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        dir.write("readback.8xv", dir.read(c.file)); // the library reads a file by its extension
        const TiReadBack back = tiReadBack((dir.path() / "readback.8xv").string());
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.type, Link8xvType);
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.comment, c.comment);
        EXPECT_EQ(back.attr, c.attr);
        if (!c.data.empty()) {
            EXPECT_EQ(back.data, c.data);
        } else {
            // Without --base the image runs from level1 at $0010 to the end of the 5-byte table at
            // $9D9A, so it has 40330 bytes, nearly all of them gap.
            const std::size_t size = 0x9D95 + 5 - 0x10;
            // An ASSERT is needed here because the lines below index into the data and would read
            // past the end of a shorter result.
            ASSERT_EQ(back.data.size(), 2 + size);
            EXPECT_EQ(back.data[0] | back.data[1] << 8, static_cast<int>(size));
            EXPECT_EQ(back.data[2], 1);                        // level1 at $0010
            // Skip the 2-byte length word, then the distance from $0010 to the table at $9D95,
            // then the table's count byte. What follows is the low byte of the pointer to level1.
            EXPECT_EQ(back.data[2 + 0x9D95 - 0x10 + 1], 0x10); // the table's first pointer
        }
    }
}

// One folder serves the whole test: the refused links come first, and the successful ones after
// them use other output names.
TEST(Link8xv, RefusalsAndWarnings)
{
    TempDir dir;
    // One object for each situation: a holds one plain byte, b sits in a bank, and v only reserves
    // space and so contributes no bytes.
    assemble(dir, {{"a", "\tsection \"a\", code\n\tdb 1\n"},
                   {"b", "\tsection \"b\", code, bank[2]\n\tnop\n"},
                   {"v", "\tsection \"v\", bss\n\tds 4\n"}});
    const std::string rule = "a name has 1 to 8 characters, letters A-Z and a-z and digits 0-9, the first an "
                             "upper-case letter";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-o", "my-data.8xv", "a.o"},
         "quorvex-link: error: invalid appvar name \"MY-DATA\": " + rule +
             "; the name comes from the output's name: choose one with -n NAME\n"},
        {{"-n", "data", "-o", "h.8xv", "a.o"},
         "quorvex-link: error: --name: invalid appvar name \"data\": " + rule + "\n"},
        {{"-o", "h.8xv", "a.o", "b.o"},
         "b.o: error: b.o section 0 (code, 1 byte) is in bank 2: an appvar has no Flash pages; only the Intel HEX "
         "format (-f ihex) can hold banked sections\n"},
        {{"-o", "h.8xv", "v.o"},
         "quorvex-link: error: no section holds bytes: an appvar's data are the bytes of the code sections\n"},
    };
    // The refusals mirror those of programs, but the name rule differs, and no case here concerns
    // a start address, which appvars leave free.
    for (const auto& c : cases) {
        const LinkRun run = runLink(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(dir.exists("h.8xv") || dir.exists("my-data.8xv"));
    }

    // A mixed-case name suits an appvar, not a program.
    EXPECT_EQ(runLink({"-n", "QvxData", "-o", "ok.8xv", "a.o"}).status, 0);
    // The name comes back with its case unchanged, and the data are the length word 1, 0 followed
    // by the single byte of a.
    const TiReadBack back = tiReadBack((dir.path() / "ok.8xv").string());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.name, "QvxData");
    EXPECT_EQ(back.data, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(runLink({"-n", "QvxData", "-o", "no.8xp", "a.o"}).err,
              "quorvex-link: error: --name: invalid program name \"QvxData\": a name has 1 to 8 characters, "
              "upper-case letters A-Z and digits 0-9, the first a letter\n");

    // An option of another format is not an error for an appvar either: it is named in a warning
    // and the file is written.
    LinkRun run = runLink({"--unprotected", "-o", "u.8xv", "a.o"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "quorvex-link: warning: --unprotected is an option of the 8xp format: ignored for 8xv\n");
    run = runLink({"-o", "DATA.8XV", "a.o"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "quorvex-link: warning: DATA.8XV is written as bin: only the extension .8xv in lower case "
                       "chooses the 8xv format (or -f 8xv)\n");
    // The single byte without header or length word shows that a flat binary was written.
    EXPECT_EQ(dir.read("DATA.8XV"), "\x01");
}

} // namespace
