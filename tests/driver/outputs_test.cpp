// The assembler's outputs never replace an input, each other, a device or
// a link, whatever the spelling of their names; a failed write is an error
// with its reason, and nothing is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "driver/driver.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

long zeroClock()
{
    return 0;
}

// The run with the clock at 0, so the timing line is fixed.
RunResult assemble(const std::vector<std::string>& args)
{
    const ClockFunction saved = driverClock;
    driverClock = zeroClock;
    RunResult r = runAssembler(args);
    driverClock = saved;
    return r;
}

const char* const MainSource = " include \"inc/defs.inc\"\n section \"c\", code\n incbin \"data.bin\"\n nop\n";

// The inputs of the run, with their bytes.
std::map<std::string, std::string> writeInputs(const TempDir& dir)
{
    const std::map<std::string, std::string> inputs{
        {"main.asm", MainSource},
        {"inc/defs.inc", "X equ 1\n"},
        {"data.bin", std::string("\x01\x02\x00\xff", 4)},
    };
    for (const auto& [name, bytes] : inputs)
        dir.write(name, bytes);
    fs::create_symlink("main.asm", dir.path() / "link.asm");
    fs::create_hard_link(dir.path() / "data.bin", dir.path() / "hard.bin");
    return inputs;
}

std::string refused(const std::string& options, const std::string& output, const std::string& other)
{
    return options + "Assembling main.asm\nPass 1...\n*ERROR*\t :\n\tOutput file '" + output + "' would overwrite '" +
           other + "'\n";
}

const char* const Passes = "Assembling main.asm\nPass 1...\nPass 2...\n";
const char* const Timing = "Success! 8 lines in 0.00 seconds (480000000 lines/minute)\n";

TEST(AssemblerOutputs, RefusedOrWrittenSafely)
{
    TempDir dir;
    const std::map<std::string, std::string> inputs = writeInputs(dir);
    const std::vector<std::string> before = dir.entries();
    const std::string longName(255, 'o');
    const struct {
        std::vector<std::string> options;
        int status;
        std::string out;
        std::vector<std::string> made; // outputs left beside the inputs
    } cases[] = {
        // -o naming an input, in any spelling.
        {{"-omain.asm"}, 5, refused("Output filename main.asm\n", "main.asm", "main.asm"), {}},
        {{"-o./inc/../main.asm"},
         5,
         refused("Output filename ./inc/../main.asm\n", "./inc/../main.asm", "main.asm"),
         {}},
        {{"-olink.asm"}, 5, refused("Output filename link.asm\n", "link.asm", "main.asm"), {}},
        {{"-oinc//defs.inc"}, 5, refused("Output filename inc//defs.inc\n", "inc//defs.inc", "inc/defs.inc"), {}},
        {{"-odata.bin"}, 5, refused("Output filename data.bin\n", "data.bin", "data.bin"), {}},
        {{"-ohard.bin"}, 5, refused("Output filename hard.bin\n", "hard.bin", "data.bin"), {}},
        // The outputs among themselves.
        {{"-oout.o", "-l./out.o"}, 5, refused("Output filename out.o\n", "./out.o", "out.o"), {}},
        {{"-oout.o", "-Minc/../out.o"}, 5, refused("Output filename out.o\n", "inc/../out.o", "out.o"), {}},
        {{"-lx.lst", "-M./x.lst"}, 5, refused("", "./x.lst", "x.lst"), {}},
        // A failed write says why, after the timing line, and leaves nothing.
        {{"-o/dev/full"},
         5,
         std::string("Output filename /dev/full\n") + Passes + Timing +
             "*ERROR*\t :\n\tCould not write object file '/dev/full': No space left on device\n",
         {}},
        {{"-oout.o", "-M/dev/full"},
         5,
         std::string("Output filename out.o\n") + Passes + Timing +
             "*ERROR*\t :\n\tCould not write dependency file '/dev/full': No space left on device\n",
         {}},
        {{"-oout.o", "-l/dev/full"},
         5,
         std::string("Output filename out.o\n") + Passes +
             "*ERROR*\t :\n\tCould not write listing file '/dev/full': No space left on device\n",
         {}},
        {{"-oinc"},
         5,
         std::string("Output filename inc\n") + Passes + Timing +
             "*ERROR*\t :\n\tCould not write object file 'inc': Is a directory\n",
         {}},
        // A name at the file system's limit still fits its temporary.
        {{"-o" + longName}, 0, "Output filename " + longName + "\n" + Passes + Timing + "\n", {longName}},
        {{"-oout.o", "-lout.lst", "-Mout.d"},
         0,
         std::string("Output filename out.o\n") + Passes + Timing + "\n",
         {"out.d", "out.lst", "out.o"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("main.asm");
        SCOPED_TRACE(args[0]);
        const RunResult r = assemble(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        for (const auto& [name, bytes] : inputs)
            EXPECT_EQ(dir.read(name), bytes) << name;
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.asm"));
        expectLeftBehind(dir, before, c.made);
    }
}

// The make rule is put in place before the object: a rule that cannot be
// renamed leaves the old object, for make to build again; an object that
// cannot be renamed leaves the new rule beside the old object.
TEST(AssemblerOutputs, RuleInPlaceBeforeObject)
{
    TempDir dir;
    dir.write("a.asm", " section \"c\", code\n nop\n");
    dir.write("a.o", "old");
    const std::string head = std::string("Output filename a.o\nAssembling a.asm\nPass 1...\nPass 2...\n") +
                             "Success! 3 lines in 0.00 seconds (180000000 lines/minute)\n*ERROR*\t :\n\t";
    {
        RenameFailure failure("a.d", EBUSY);
        const RunResult r = assemble({"-oa.o", "-Ma.d", "a.asm"});
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, head + "Could not write dependency file 'a.d': Device or resource busy\n");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.asm", "a.o"}));
        EXPECT_EQ(dir.read("a.o"), "old");
    }
    {
        RenameFailure failure("a.o", EBUSY);
        const RunResult r = assemble({"-oa.o", "-Ma.d", "a.asm"});
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, head + "Could not write object file 'a.o': Device or resource busy\n");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.asm", "a.d", "a.o"}));
        EXPECT_EQ(dir.read("a.o"), "old");
        EXPECT_EQ(dir.read("a.d"), "a.o: a.asm\n");
    }
}

// A link is followed and kept; a device node is written as it stands.
TEST(AssemblerOutputs, LinksAndDevicesStay)
{
    TempDir dir;
    dir.write("a.asm", " section \"c\", code\n nop\n");
    fs::create_directory(dir.path() / "objects");
    fs::create_symlink("objects/a.o", dir.path() / "a.o");
    ASSERT_EQ(assemble({"-oa.o", "a.asm"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "a.o"));
    EXPECT_EQ(dir.read("objects/a.o").substr(0, 4), "VRX2");

    if (!makeCharDevice(dir.path() / "null", DevNullMajor, DevNullMinor) ||
        !makeCharDevice(dir.path() / "full", DevNullMajor, DevFullMinor))
        GTEST_SKIP() << "device nodes cannot be made here";
    EXPECT_EQ(assemble({"-onull", "a.asm"}).status, 0);
    const RunResult full = assemble({"-ofull", "a.asm"});
    EXPECT_EQ(full.status, 5);
    EXPECT_TRUE(full.out.ends_with("Could not write object file 'full': No space left on device\n")) << full.out;
    struct stat info {};
    for (const char* node : {"null", "full"}) {
        ASSERT_EQ(stat((dir.path() / node).c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << node;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.asm", "a.o", "full", "null", "objects", "objects/a.o"}));
}

} // namespace
