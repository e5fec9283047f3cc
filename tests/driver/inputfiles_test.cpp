// Folders, unreadable and oversized files given as the main source, to
// INCLUDE or to INCBIN: each is a file that cannot be opened (or, too large
// to hold, out of memory), never a huge allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "input/buffer.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

TEST(InputFiles, FoldersAreFilesThatCannotBeOpened)
{
    struct Case {
        const char* source;
        const char* out;
    };
    const Case cases[] = {
        {nullptr, "Assembling dir.asm\nFile 'dir.asm' not found\n"},
        {" include \"dir.asm\"\n", "Assembling main.asm\nPass 1...\n*ERROR*\tmain.asm(1) :\n\tFile not found\nAssembly "
                                   "aborted in pass 1 (1 errors)!\n"},
        {" section \"c\", code\n incbin \"dir.asm\"\n",
         "Assembling main.asm\nPass 1...\n*ERROR*\tmain.asm(2) :\n\tFile not found\n"},
    };
    TempDir dir;
    fs::create_directory(dir.path() / "dir.asm");
    for (const Case& c : cases) {
        if (c.source)
            dir.write("main.asm", c.source);
        const RunResult r = runAssembler({c.source ? "main.asm" : "dir.asm"});
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(InputFiles, AFolderOnTheWayIsPassedForTheIncludePath)
{
    // A folder in the working directory with the include's name does not
    // hide the file of that name along the include path.
    TempDir dir;
    fs::create_directory(dir.path() / "defs.inc");
    dir.write("inc/defs.inc", "VALUE equ 9\n");
    dir.write("main.asm", " include \"defs.inc\"\n section \"c\", code\n db VALUE\n");
    const RunResult r = runAssembler({"-iinc/", "-omain.o", "main.asm"});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string object = dir.read("main.o");
    EXPECT_NE(object.find('\x09'), std::string::npos);
}

// Runs the cases as a user without read permission: as root, in a child
// that becomes the user nobody first (root reads every file).
TEST(InputFiles, UnreadableFilesCannotBeOpened)
{
    struct Case {
        const char* source;
        const char* out;
    };
    const Case cases[] = {
        {"secret.asm", "Assembling secret.asm\nFile 'secret.asm' not found\n"},
        {"inc.asm", "Assembling inc.asm\nPass 1...\n*ERROR*\tinc.asm(1) :\n\tFile not found\n"
                    "Assembly aborted in pass 1 (1 errors)!\n"},
        {"bin.asm", "Assembling bin.asm\nPass 1...\n*ERROR*\tbin.asm(2) :\n\tFile not found\n"},
    };
    TempDir dir;
    dir.write("secret.asm", " nop\n");
    dir.write("inc.asm", " include \"secret.asm\"\n");
    dir.write("bin.asm", " section \"c\", code\n incbin \"secret.asm\"\n");
    chmod("secret.asm", 0);
    chmod(dir.path().c_str(), 0755);
    constexpr uid_t Nobody = 65534;
    const bool forked = geteuid() == 0;
    const pid_t child = forked ? fork() : 0;
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        if (forked && (setgid(Nobody) != 0 || setuid(Nobody) != 0))
            _exit(2);
        for (const Case& c : cases) {
            const RunResult r = runAssembler({c.source});
            if (r.status != 5 || r.out != c.out) {
                std::fprintf(stderr, "%s: status %d, output:\n%s", c.source, r.status, r.out.c_str());
                failures++;
            }
        }
        if (forked)
            _exit(failures ? 1 : 0);
        EXPECT_EQ(failures, 0);
        return;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(InputFiles, SizesAreCheckedBeforeAnythingIsAllocated)
{
    // Sparse files: large by their size, nothing on the disk.
    TempDir dir;
    auto sparse = [&](const char* name, uintmax_t size) {
        std::ofstream(dir.path() / name).close();
        fs::resize_file(dir.path() / name, size);
    };
    sparse("huge.asm", uintmax_t{MaxSourceFileSize} + 1);
    sparse("big.bin", 0x4001);
    dir.write("inc.asm", " include \"huge.asm\"\n");
    dir.write("bin.asm", " section \"c\", code\n incbin \"big.bin\"\n");
    EXPECT_EQ(runAssembler({"huge.asm"}).out, "Assembling huge.asm\n*ERROR*\t(1) :\n\tOut of memory!\n");
    RunResult r = runAssembler({"inc.asm"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "Assembling inc.asm\nPass 1...\n*ERROR*\tinc.asm(1) :\n\tOut of memory!\n");
    r = runAssembler({"bin.asm"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "Assembling bin.asm\nPass 1...\n*ERROR*\tbin.asm(2) :\n\t"
                     "Section can't contain initialized data or section limit exceeded\n");
}

} // namespace
