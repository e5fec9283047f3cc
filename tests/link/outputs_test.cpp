// quorvex-link's outputs never replace an object of the link, each other,
// a device or a link, whatever the spelling of their names; options of one
// value are given once; names from objects reach messages escaped.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "link/linkrun.h"
#include "reader/objbytes.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// The arguments, separated by blanks.
LinkRun link(const std::string& args)
{
    std::vector<std::string> split;
    std::istringstream words(args);
    for (std::string word; words >> word;)
        split.push_back(word);
    return runLink(split);
}

// a.o and b.o from the assembler, a symbolic and a hard link to a.o, and
// an old out.bin; returns the objects with their bytes.
std::map<std::string, std::string> writeObjects(const TempDir& dir)
{
    dir.write("a.asm", " section \"a\", code\n ret\n");
    dir.write("b.asm", " section \"b\", code\n nop\n");
    EXPECT_EQ(runAssembler({"-oa.o", "a.asm"}).status, 0);
    EXPECT_EQ(runAssembler({"-ob.o", "b.asm"}).status, 0);
    fs::remove(dir.path() / "a.asm");
    fs::remove(dir.path() / "b.asm");
    fs::create_symlink("a.o", dir.path() / "la.o");
    fs::create_hard_link(dir.path() / "a.o", dir.path() / "ha.o");
    dir.write("out.bin", "old");
    return {{"a.o", dir.read("a.o")}, {"b.o", dir.read("b.o")}, {"out.bin", "old"}};
}

TEST(LinkOutputs, RefusedOrWrittenSafely)
{
    TempDir dir;
    const std::map<std::string, std::string> files = writeObjects(dir);
    fs::create_directory(dir.path() / "folder");
    const std::vector<std::string> before = dir.entries();
    const std::string longName(250, 'p');
    const std::string err = "quorvex-link: error: ";
    const struct {
        std::string args;
        int status;
        std::string err;
        std::vector<std::string> made; // new files left beside the inputs
    } cases[] = {
        // An output naming an object, in any spelling.
        {"-o a.o a.o b.o", 1, err + "the output 'a.o' would overwrite the input 'a.o'\n", {}},
        {"-o ./b.o a.o b.o", 1, err + "the output './b.o' would overwrite the input 'b.o'\n", {}},
        {"-o out.bin -m b.o a.o b.o", 1, err + "the map 'b.o' would overwrite the input 'b.o'\n", {}},
        {"-o la.o a.o", 1, err + "the output 'la.o' would overwrite the input 'a.o'\n", {}},
        {"-m ha.o a.o", 1, err + "the map 'ha.o' would overwrite the input 'a.o'\n", {}},
        {"-o folder/../a.o la.o", 1, err + "the output 'folder/../a.o' would overwrite the input 'la.o'\n", {}},
        // The outputs among themselves.
        {"-o out.bin -m ./out.bin a.o",
         1,
         err + "the map './out.bin' and the output 'out.bin' are the same file\n",
         {}},
        {"-o new.bin -m folder/../new.bin a.o",
         1,
         err + "the map 'folder/../new.bin' and the output 'new.bin' are the same file\n",
         {}},
        // An option of one value, given again.
        {"-o x.bin --output=y.bin -o z.bin a.o", 1, err + "option --output is given more than once\n", {}},
        {"-m x.map --map y.map a.o", 1, err + "option --map is given more than once\n", {}},
        {"-f bin --fill 1 -f ihex --fill 2 a.o",
         1,
         err + "option --format is given more than once\n" + err + "option --fill is given more than once\n",
         {}},
        {"--base 0 --base 1 a.o", 1, err + "option --base is given more than once\n", {}},
        {"--area bss=$8000 --area bss=$8100 a.o", 0, "", {}}, // each use moves the area again
        // A failed write says why and leaves nothing, not even the other output.
        {"-o /dev/full a.o", 1, "/dev/full: error: cannot write: No space left on device\n", {}},
        {"-o out.bin -m /dev/full a.o", 1, "/dev/full: error: cannot write: No space left on device\n", {}},
        {"-o new.bin -m folder a.o", 1, "folder: error: cannot write: Is a directory\n", {}},
        // A name at the file system's limit still fits its temporary.
        {"-o " + longName + " a.o", 0, "", {longName}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const LinkRun ran = link(c.args);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.err, c.err);
        for (const auto& [name, bytes] : files)
            EXPECT_EQ(dir.read(name), bytes) << name;
        EXPECT_TRUE(fs::is_symlink(dir.path() / "la.o"));
        expectLeftBehind(dir, before, c.made);
    }
    // Written: the old file replaced whole.
    EXPECT_EQ(link("-o out.bin -m out.map a.o b.o").status, 0);
    EXPECT_EQ(dir.read("out.bin"), std::string("\xC9\x00", 2));
}

TEST(LinkOutputs, LinksAndDevicesStay)
{
    TempDir dir;
    writeObjects(dir);
    fs::create_directory(dir.path() / "maps");
    fs::create_symlink("maps/a.map", dir.path() / "a.map");
    ASSERT_EQ(link("-o out.bin -m a.map a.o").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "a.map"));
    EXPECT_NE(dir.read("maps/a.map"), "");

    if (!makeCharDevice(dir.path() / "null", DevNullMajor, DevNullMinor) ||
        !makeCharDevice(dir.path() / "full", DevNullMajor, DevFullMinor))
        GTEST_SKIP() << "device nodes cannot be made here";
    EXPECT_EQ(link("-o null -m maps/../full a.o").err, "maps/../full: error: cannot write: No space left on device\n");
    EXPECT_EQ(link("-o null -m null a.o").err,
              "quorvex-link: error: the map 'null' and the output 'null' are the same file\n");
    const LinkRun ran = link("-o null a.o");
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    struct stat info {};
    for (const char* node : {"null", "full"}) {
        ASSERT_EQ(stat((dir.path() / node).c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << node;
    }
}

// Every output is opened before any is written: a FIFO output has nothing
// when the map cannot be opened. Only a failed rename of the later output
// leaves the earlier one.
TEST(LinkOutputs, OpenedBeforeWrittenRenamedInTurn)
{
    TempDir dir;
    writeObjects(dir);
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    FifoReader reader("pipe");
    const LinkRun refused = link("-o pipe -m folder a.o");
    EXPECT_EQ(reader.finish(), "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "folder: error: cannot write: Is a directory\n");

    RenameFailure failure("new.map", EBUSY);
    const LinkRun ran = link("-o new.bin -m new.map a.o");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "new.map: error: cannot write: Device or resource busy\n");
    EXPECT_EQ(dir.read("new.bin"), "\xC9");
    EXPECT_FALSE(dir.exists("new.map"));
}

// A name or file name from an object cannot colour the terminal or forge
// a line of its own.
TEST(LinkOutputs, NamesFromObjectsAreEscaped)
{
    TempDir dir;
    ObjBytes f;
    f.raw("VRX2").u32(1).u32(1).str("evil\nquorvex-link: error: forged").u8(1);
    f.u32(1).u8(2).s32(-1).s32(-1).u8(0).u32(1).str("\x1b[31mred.asm").s32(3).u32(0).u8(0).program(rpnSym(0));
    dir.write("e.o", f.bytes);
    const LinkRun ran = link("e.o");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "\\x1b[31mred.asm:3: error: 'evil\\x0aquorvex-link: error: forged' is not defined: imported by "
                       "e.o and exported by no object\n");
}

} // namespace
