// The files of a run: identities, safe outputs, bounded reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Puts the helpers of base/files.h to work on real files, links, FIFOs and devices, and compares
// error texts, permissions and folder contents with exact expectations. Most tests start with a
// TempDir, and the bare names that follow, such as "a", are relative to its folder, so it has to
// be made before the first file call. Listing the folder at the end of a test shows that no
// temporary was left behind. The helper here uses stat, which follows links, so the mode it gives
// for a link is that of its target.
mode_t modeOf(const std::string& name)
{
    // Zeroed, so that a failed stat, which is reported but does not stop the test, gives mode 0
    // and not garbage.
    struct stat info {};
    EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
    return info.st_mode;
}

// Inode numbers alone cannot settle this table: "a" and "hard" share one, but "new", "sub/new" and
// "nodir/x" have no file behind them yet, so there the resolved path has to decide.
TEST(Files, IdentityIgnoresSpelling)
{
    TempDir dir;
    dir.write("a", "A");
    dir.write("sub/b", "B");
    fs::create_hard_link("a", "hard");
    fs::create_symlink("a", "soft");
    fs::create_symlink("sub/new", "dangling");
    const std::string absolute = (dir.path() / "a").string();
    const struct {
        std::string x, y;
        bool same;
    } cases[] = {
        {"a", "./a", true},
        {"a", "sub/../a", true},
        {"a", absolute, true},
        {"a", "hard", true},
        {"a", "soft", true},
        {"a", "sub/b", false},
        {"new", "./new", true}, // neither exists yet
        {"new", "sub/../new", true},
        {"new", "sub/new", false},
        {"dangling", "sub/new", true}, // a link to what would be made
        {"dangling", "./sub/./new", true},
        {"nodir/x", "./nodir/x", true}, // not even the folder exists
        {"nodir/x", "nodir/y", false},
        {"a", "new", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameFile(c.x, c.y), c.same) << c.x << " / " << c.y;
}

// Outputs are numbered from 0 in the order they are added, apart from the inputs. A clash carries
// the number of the later output, and otherName gives the earlier file as it was spelled when
// added.
TEST(Files, RunFilesNameTheFirstClash)
{
    TempDir dir;
    dir.write("in.asm", "x");
    dir.write("inc.asm", "y");
    RunFiles files;
    files.addInput("in.asm");
    files.addInput("inc.asm");
    files.addOutput("out.o");
    files.addOutput("./out.map");
    EXPECT_FALSE(files.check());

    files.addOutput("./out.o"); // output 2 is output 0
    // Output 3 repeats an input, but the clash expected is still output 2: the lowest clashing
    // output is named, whatever it clashes with.
    files.addOutput("./inc.asm");
    auto clash = files.check();
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->output, 2u);
    EXPECT_FALSE(clash->withInput);
    EXPECT_EQ(files.otherName(*clash), "out.o");

    RunFiles inputsFirst;
    inputsFirst.addInput("in.asm");
    // An output that clashes with nothing comes first, so the clashing one has index 1 while the
    // input has index 0, and mixing up the two numbers would show.
    inputsFirst.addOutput("x");
    inputsFirst.addOutput("./in.asm");
    clash = inputsFirst.check();
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->output, 1u);
    EXPECT_TRUE(clash->withInput);
    EXPECT_EQ(inputsFirst.otherName(*clash), "in.asm");
}

TEST(Files, RegularTargetsAreReplacedWhole)
{
    TempDir dir;
    // A new file gets the usual permissions, an existing one keeps its own.
    const mode_t mask = umask(022);
    std::string error;
    EXPECT_TRUE(writeWholeFile("new.bin", "abc", error)) << error;
    EXPECT_EQ(dir.read("new.bin"), "abc");
    // 0666 without the bits of the umask 022 is 0644.
    EXPECT_EQ(modeOf("new.bin") & 0777, 0644u);
    dir.write("old.bin", "old contents");
    // A mode with execute bits, which a new file does not get here, so a replacement that fell
    // back to 0644 would be noticed.
    chmod("old.bin", 0751);
    EXPECT_TRUE(writeWholeFile("old.bin", "new", error)) << error;
    EXPECT_EQ(dir.read("old.bin"), "new");
    EXPECT_EQ(modeOf("old.bin") & 0777, 0751u);
    // The umask belongs to the whole process, so it is put back before anything else runs.
    umask(mask);

    // More than the buffer, in pieces large and small.
    std::string big(3 * OutputBufferBytes + 5, 'x');
    // 7 and 256 share no factor, so the bytes go through all 256 values before they repeat, zero
    // and newline included: byte 1 is 7, byte 37 is 259 - 256 = 3.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    {
        OutputFile out;
        ASSERT_TRUE(out.open("big.bin"));
        EXPECT_TRUE(out.write(std::string_view(big).substr(0, 10)));
        // The three pieces are 10 bytes, two whole buffers and the remaining OutputBufferBytes -
        // 5, so the middle one cannot fit the buffer however much of it is free.
        EXPECT_TRUE(out.write(std::string_view(big).substr(10, 2 * OutputBufferBytes)));
        EXPECT_TRUE(out.write(std::string_view(big).substr(10 + 2 * OutputBufferBytes)));
        EXPECT_FALSE(dir.exists("big.bin")); // not before commit
        EXPECT_TRUE(out.commit()) << out.error();
    }
    EXPECT_EQ(dir.read("big.bin"), big);

    // Aborted, or dropped before commit: the old file stays, no temporary.
    {
        OutputFile out;
        ASSERT_TRUE(out.open("old.bin"));
        out.write("half");
        out.abort();
        OutputFile dropped;
        ASSERT_TRUE(dropped.open("old.bin"));
        dropped.write("half");
        // finish succeeds without putting the file in place; only commit does that, so the end of
        // this block must leave the old contents.
        EXPECT_TRUE(dropped.finish());
    }
    EXPECT_EQ(dir.read("old.bin"), "new");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"big.bin", "new.bin", "old.bin"}));
}

// A new file gets the umask of the moment it is made; the temporary's
// descriptor is not handed to a program the run starts.
TEST(Files, TemporaryFollowsTheUmaskAndClosesOnExec)
{
    TempDir dir;
    const mode_t mask = umask(022);
    std::string error;
    EXPECT_TRUE(writeWholeFile("a.bin", "a", error)) << error;
    // Changed between two writes of one process: a umask remembered from the first write would
    // give b.bin 0644 and not 0600.
    umask(077);
    EXPECT_TRUE(writeWholeFile("b.bin", "b", error)) << error;
    umask(mask);
    EXPECT_EQ(modeOf("a.bin") & 0777, 0644u);
    EXPECT_EQ(modeOf("b.bin") & 0777, 0600u);

    OutputFile out;
    ASSERT_TRUE(out.open("c.bin"));
    int found = 0;
    std::error_code noProc;
    // With an error code the iterator does not throw when the folder is missing; it compares equal
    // to the end and the loop is skipped.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", noProc)) {
        std::error_code gone;
        const fs::path target = fs::read_symlink(entry.path(), gone);
        if (gone || target.parent_path() != dir.path() || !target.filename().string().starts_with("c.bin."))
            continue;
        ++found;
        // An entry's name in this folder is the descriptor's number. A failed fcntl gives -1,
        // which has the FD_CLOEXEC bit set too, hence the test for a negative result.
        const int flags = fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << target;
    }
    if (noProc)
        GTEST_SKIP() << "no /proc here";
    EXPECT_EQ(found, 1);
}

TEST(Files, LongNamesFitTheirTemporary)
{
    TempDir dir;
    // 255 bytes is the usual limit for one name on Linux, so a temporary named by simply adding a
    // suffix to the output's name would not fit.
    for (std::size_t length : {250u, 255u}) {
        const std::string name(length, 'n');
        std::string error;
        EXPECT_TRUE(writeWholeFile(name, "x", error)) << length << ": " << error;
        EXPECT_EQ(dir.read(name), "x");
        fs::remove(name);
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(Files, RefusedTargetsLeaveNothing)
{
    TempDir dir;
    fs::create_directory("folder");
    // The two links name each other, so resolving either one never arrives at a file. A link can
    // be made before its target exists, which allows this order.
    fs::create_symlink("loop2", "loop1");
    fs::create_symlink("loop1", "loop2");
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"folder", "Is a directory"},
        {"folder/", "Is a directory"},
        {"nodir/out.bin", "No such file or directory"},
        {"loop1", "Too many levels of symbolic links"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(writeWholeFile(c.name, "x", error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "loop1", "loop2"}));
}

TEST(Files, LinksAreFollowedAndKept)
{
    TempDir dir;
    dir.write("sub/target", "old");
    fs::create_symlink("sub/target", "link");
    fs::create_symlink("missing", "sub/dangling");
    std::string error;
    ASSERT_TRUE(writeWholeFile("link", "new", error)) << error;
    // Renaming a finished temporary onto the link's own name would have replaced the link with a
    // regular file.
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_EQ(dir.read("sub/target"), "new");
    // A dangling link makes its target, relative to the link's folder.
    ASSERT_TRUE(writeWholeFile("sub/dangling", "made", error)) << error;
    EXPECT_TRUE(fs::is_symlink("sub/dangling"));
    EXPECT_EQ(dir.read("sub/missing"), "made");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link", "sub", "sub/dangling", "sub/missing", "sub/target"}));
}

TEST(Files, FifoIsWrittenInPlace)
{
    TempDir dir;
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // The reader has to be there before the write starts, because opening a FIFO for writing needs
    // a reader at the other end.
    FifoReader reader("pipe");
    std::string error;
    const bool written = writeWholeFile("pipe", "through the pipe", error);
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(reader.finish(), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(modeOf("pipe")));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"pipe"});
}

// /dev/stdout is a link to /proc/self/fd/1, whose text for a pipe or a
// socket ("pipe:[1234]") names no file: the descriptor's own link is
// written as it stands, or refused.
TEST(Files, DescriptorLinksAreWrittenInPlace)
{
    int pipeEnds[2], socketEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketEnds), 0);
    const auto linkOf = [](int fd) { return "/proc/self/fd/" + std::to_string(fd); };
    if (!fs::is_symlink(linkOf(pipeEnds[1]))) {
        for (int fd : {pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1]})
            close(fd);
        GTEST_SKIP() << "no /proc here";
    }
    std::string error;
    EXPECT_TRUE(writeWholeFile(linkOf(pipeEnds[1]), "through the pipe", error)) << error;
    EXPECT_TRUE(sameFile(linkOf(pipeEnds[0]), linkOf(pipeEnds[1])));
    // The read loop below ends only when no write end is open any more; with this one left open it
    // would wait forever.
    close(pipeEnds[1]);
    std::string received;
    char chunk[256];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        received.append(chunk, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    EXPECT_EQ(received, "through the pipe");

    EXPECT_FALSE(writeWholeFile(linkOf(socketEnds[1]), "refused", error));
    EXPECT_EQ(error, "not a regular file, a character device or a FIFO");
    close(socketEnds[0]);
    close(socketEnds[1]);
}

TEST(Files, FullDeviceReportsTheReason)
{
    // The machine's own /dev/full may be written: it takes nothing.
    OutputFile out;
    ASSERT_TRUE(out.open("/dev/full")) << out.error();
    // The result is not checked here, since a short text may just sit in the buffer; the device's
    // refusal has to show at commit at the latest.
    out.write("lost");
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.error(), "No space left on device");
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/full")));
}

TEST(Files, DeviceNodesStayDevices)
{
    TempDir dir;
    if (!makeCharDevice(dir.path() / "null", DevNullMajor, DevNullMinor) ||
        !makeCharDevice(dir.path() / "full", DevNullMajor, DevFullMinor))
        GTEST_SKIP() << "device nodes cannot be made here";
    fs::create_symlink("null", "to-null");
    std::string error;
    EXPECT_TRUE(writeWholeFile("null", "gone", error)) << error;
    EXPECT_TRUE(writeWholeFile("to-null", "gone", error)) << error;
    EXPECT_FALSE(writeWholeFile("full", "lost", error));
    EXPECT_EQ(error, "No space left on device");
    EXPECT_TRUE(S_ISCHR(modeOf("null")));
    EXPECT_TRUE(S_ISCHR(modeOf("full")));
    EXPECT_TRUE(fs::is_symlink("to-null"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full", "null", "to-null"}));
}

TEST(Files, ReadingIsBounded)
{
    TempDir dir;
    dir.write("small", "12345");
    dir.write("sparse", "");
    // One byte over the limit of 1000 used below, without any data being written. /dev/zero covers
    // the other way to be too large: it has no size to measure and never ends, so the limit must
    // also hold while reading.
    fs::resize_file("sparse", 1001);
    fs::create_directory("folder");
    const struct {
        const char* name;
        bool ok;
        const char* result; // the bytes, or the reason
    } cases[] = {
        {"small", true, "12345"},
        {"sparse", false, "larger than 1000 bytes"}, // measured, not read
        {"/dev/zero", false, "larger than 1000 bytes"},
        {"missing", false, "No such file or directory"},
        {"folder", false, "Is a directory"},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that the check after a failure proves the old contents were
        // cleared.
        std::string bytes = "stale", error;
        EXPECT_EQ(readWholeFile(c.name, 1000, bytes, error), c.ok) << c.name;
        EXPECT_EQ(c.ok ? bytes : error, c.result) << c.name;
        if (!c.ok) {
            EXPECT_EQ(bytes, "") << c.name;
        }
    }
}

} // namespace
