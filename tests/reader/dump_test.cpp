// Object dump text and the quorvex-dump program.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "reader/dump.h"
#include "reader/objbytes.h"
#include "testutil.h"

namespace {

// Every symbol type, three sections (code with an origin, bss with a bank,
// the reserved data kind 3 with more than one line of data), patches of
// two kinds, one program that is not a single expression.
std::string sampleObject()
{
    // The counts in this header, 4 symbols and 3 sections, must match the records written below,
    // because the format has no other separator between them. sampleDump is the expected text for
    // exactly these bytes, so the two change together.
    ObjBytes f;
    f.raw("VRX2").u32(4).u32(3);
    f.str("main.loop").u8(0).s32(1).s32(4);
    // An imported symbol ends after its type byte, with no section or value, unlike the other
    // types.
    f.str("print").u8(1);
    // Section -1 marks a constant, and the negative value shows that both the signed and the hex
    // form are printed.
    f.str("SIZE").u8(2).s32(-1).s32(-16);
    f.str("start").u8(2).s32(0).s32(0);
    // Fields in order: size, kind, origin, bank, then as many data bytes as the size says, then
    // the number of patches. -1 stands for no origin or no bank.
    f.u32(5).u8(2).s32(0x8000).s32(-1).u8s({0x21, 0x00, 0x00, 0xC9, 0x41}).u32(2);
    f.str("main.asm").s32(3).u32(1).u8(1).program(rpnJoin({rpnSym(0), rpnConst(1), {0x00}}));
    // Two symbols are pushed and no operator joins them, so two values are left over. The dump
    // must report that on the patch line and still show the program bytes.
    f.str("main.asm").s32(4).u32(4).u8(0).program(rpnJoin({rpnSym(1), rpnSym(3)}));
    // A bss section has neither data nor a patch count, so the next section starts right after the
    // bank.
    f.u32(16).u8(0).s32(-1).s32(2);
    // 16 characters and 2 further bytes make the declared 18: one full dump row and a short one
    // whose text column must still line up.
    f.u32(18).u8(3).s32(-1).s32(-1).raw("0123456789ABCDEF").u8s({0x0A, 0xFF}).u32(1);
    f.str("inc/x.i").s32(12).u32(16).u8(3).program(rpnBank(0));
    return f.bytes;
}

// The raw string starts directly after its opening parenthesis and ends with a line break, both of
// which the exact comparison needs.
const char* const sampleDump = R"(object: 4 symbols, 3 sections
symbol 0: local "main.loop", section 1, value 4 (0x00000004)
symbol 1: imported "print"
symbol 2: exported "SIZE", constant, value -16 (0xfffffff0)
symbol 3: exported "start", section 0, value 0 (0x00000000)
section 0: code, size 5, org 0x8000, bank none
  0000  21 00 00 c9 41                                    |!...A|
  patch 0 at 0x0001, word-le, main.asm line 3: main.loop + 1
    program 81 00 00 00 00 80 01 00 00 00 00
  patch 1 at 0x0004, byte, main.asm line 4: bad program: 2 values left on the stack
    program 81 01 00 00 00 81 03 00 00 00
section 1: bss, size 16, org none, bank 2
section 2: kind 3, size 18, org none, bank none
  0000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46  |0123456789ABCDEF|
  0010  0a ff                                             |..|
  patch 0 at 0x0010, word-be, inc/x.i line 12: bank(main.loop)
    program 15 00 00 00 00
)";

TEST(ObjReadDump, WholeObjectAsText)
{
    EXPECT_EQ(objReadDump(sampleObject()), sampleDump);
    // The input stops after the four-byte magic, so the first count is missing at offset 4.
    EXPECT_EQ(objReadDump("VRX2"), "error: offset 4: symbol count truncated (4 bytes expected, 0 left)\n");
}

// Any byte but NUL may stand in a name; each still stays on its own line.
TEST(ObjReadDump, OddBytesInNamesAreEscaped)
{
    ObjBytes f;
    // The name holds a quote, a backslash, a line break and a byte above 7F. The last two must
    // come out as \x0a and \xe9.
    f.raw("VRX2").u32(1).u32(1).str("a\"b\\c\n\xE9").u8(2).s32(0).s32(1);
    f.u32(1).u8(2).s32(-1).s32(-1).u8(0).u32(1).str("dir\tx.asm").s32(-1).u32(0).u8(0).program(rpnSym(0));
    EXPECT_EQ(objReadDump(f.bytes), R"(object: 1 symbols, 1 sections
symbol 0: exported "a\"b\\c\x0a\xe9", section 0, value 1 (0x00000001)
section 0: code, size 1, org none, bank none
  0000  00                                                |.|
  patch 0 at 0x0000, byte, dir\x09x.asm line -1: a\"b\\c\x0a\xe9
    program 81 00 00 00 00
)");
}

int runDump(const std::vector<std::string>& args, std::string& out)
{
    Argv argv("quorvex-dump", args);
    int status = -1;
    out = captureStdout([&] { status = objReadDumpMain(argv.argc(), argv.argv()); }).out;
    return status;
}

TEST(ObjReadDumpMain, StatusAndOutput)
{
    TempDir dir;
    dir.write("good.o", sampleObject());
    dir.write("bad.o", ObjBytes().raw("VRX2").u32(1).u32(0).raw("abc").bytes);
    const std::string usage = "Usage: quorvex-dump [-h] objectfile\n"
                              "\n"
                              "Prints an object file as text: the header, the symbols, and each\n"
                              "section with its data as a hex dump and its patches as expressions.\n"
                              "\t-h\tThis text\n"
                              "Exit status: 0 when the file was shown, 1 otherwise.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"good.o"}, 0, sampleDump},
        {{"-h"}, 0, usage},
        {{"good.o", "-h"}, 0, usage},
        {{}, 1, usage},
        {{"-x", "good.o"}, 1, "quorvex-dump: unknown option -x\n" + usage},
        {{"good.o", "bad.o"}, 1, "quorvex-dump: only one object file can be shown\n" + usage},
        {{"missing.o"}, 1, "quorvex-dump: cannot read missing.o: No such file or directory\n"},
        {{"."}, 1, "quorvex-dump: cannot read .: Is a directory\n"},
        {{"bad.o"}, 1, "quorvex-dump: bad.o: offset 12: symbol name not terminated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        std::string out;
        EXPECT_EQ(runDump(c.args, out), c.status);
        EXPECT_EQ(out, c.out);
    }
}

} // namespace

namespace {

// The dump with its standard output on the machine's /dev/full: standard
// error captured, the status returned.
RunResult runDumpIntoFullDevice(const std::vector<std::string>& args)
{
    Argv argv("quorvex-dump", args);
    int status = -1;
    RunResult r = captureStdout([&] {
        const int full = open("/dev/full", O_WRONLY);
        const int saved = dup(STDOUT_FILENO);
        dup2(full, STDOUT_FILENO);
        close(full);
        status = objReadDumpMain(argv.argc(), argv.argv());
        dup2(saved, STDOUT_FILENO);
        close(saved);
    });
    r.status = status;
    return r;
}

// A file too large is refused before it is read; output that cannot be
// written fails the run with the reason on standard error.
TEST(ObjReadDumpMain, BoundedInputAndCheckedOutput)
{
    TempDir dir;
    dir.write("good.o", sampleObject());
    dir.write("huge.o", "");
    std::filesystem::resize_file(dir.path() / "huge.o", ObjReadMaxFileBytes + 1);
    std::string out;
    EXPECT_EQ(runDump({"huge.o"}, out), 1);
    EXPECT_EQ(out, "quorvex-dump: cannot read huge.o: larger than 1073741824 bytes\n");

    const std::string full = "quorvex-dump: cannot write the standard output: No space left on device\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"good.o"}, {"-h"}, {"missing.o"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult r = runDumpIntoFullDevice(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, full);
    }
    // The next run is not marked by the last one's failure.
    EXPECT_EQ(runDump({"good.o"}, out), 0);
    EXPECT_EQ(out, sampleDump);
    EXPECT_EQ(dir.read("good.o"), sampleObject());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"good.o", "huge.o"}));
}

} // namespace
