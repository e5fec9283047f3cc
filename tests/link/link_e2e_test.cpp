// The built quorvex and quorvex-link on multi-file sources: the flat
// binary must equal pasmo's output for the same program written as one
// source, and Intel HEX must read back through binutils' objcopy to the
// same bytes. Also the program's exit status, messages and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "link/link.h"
#include "parser/z80_harness.h"
#include "reader/reader.h"
#include "testutil.h"

namespace {

// What one finished command left behind. A status of -1 means it gave no exit status, so it can
// match neither the 0 nor the 1 the tests expect.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs a shell command in the current folder (the TempDir) and captures
// both of its output streams.
Ran shell(const TempDir& dir, const std::string& command)
{
    Ran ran;
    // The redirections are appended to the end of the text, so they cover one simple command; in a
    // list such as "a; b" only b would be captured. A later call overwrites both files, so their
    // text is read into Ran before returning.
    int raw = std::system((command + " > cmd.out 2> cmd.err").c_str());
    // std::system returns a wait status, not the exit code: the code can be read only after a
    // normal exit. An end by a signal, or a shell that could not be started, stays -1.
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ran.out = dir.read("cmd.out");
    ran.err = dir.read("cmd.err");
    // The capture files are removed so that a test listing the folder finds just its own files;
    // UnwritableTargetLeavesNothing compares the exact list.
    std::filesystem::remove(dir.path() / "cmd.out");
    std::filesystem::remove(dir.path() / "cmd.err");
    return ran;
}

// Single quotes keep the shell from expanding "$E5" as a variable. Nothing inside is escaped, so
// the text must not contain a single quote itself.
std::string quote(const std::string& text)
{
    return "'" + text + "'";
}

// Assembles each source to its object with the built assembler.
void assemble(const TempDir& dir, const std::vector<std::string>& sources)
{
    for (const std::string& source : sources) {
        // The object is named after its source, "main.asm" giving "main.o", and the tests pass
        // these names to link(). A source name needs an extension, since the text is cut at its
        // last dot.
        std::string object = source.substr(0, source.rfind('.')) + ".o";
        Ran ran = shell(dir, quote(QUORVEX_ASSEMBLER) + " -o" + object + " " + source);
        // ASSERT_EQ returns from this helper only, which must therefore return void. The calling
        // test goes on after a failure here and may then report missing objects as well.
        ASSERT_EQ(ran.status, 0) << source << ":\n" << ran.out << ran.err;
    }
}

// Runs the built linker; the arguments are separated by blanks and each is
// quoted, so "$hex" numbers reach it as written.
Ran link(const TempDir& dir, const std::string& args)
{
    std::string command = quote(QUORVEX_LINKER);
    std::size_t at = 0;
    // For "-o prog.bin" the first pass takes 0 to 2 and the second 3 to 11, where the text ends;
    // at becomes 12 and the loop stops. An empty text adds no argument, which is how the "no
    // object files" case is run. An argument cannot contain a blank.
    while (at < args.size()) {
        std::size_t end = args.find(' ', at);
        if (end == std::string::npos)
            end = args.size();
        // Two blanks in a row give an empty piece, which is dropped, not passed on as an empty
        // argument.
        if (end > at)
            command += " " + quote(args.substr(at, end - at));
        at = end + 1;
    }
    return shell(dir, command);
}

// pasmo's binary of one source; fails the test when pasmo is missing or fails.
std::string pasmo(const TempDir& dir, const std::string& name, const std::string& source)
{
    // A missing tool fails the test instead of skipping it. The empty string returned then is what
    // callers check for, so that they do not compare against nothing.
    auto tool = z80FindOnPath("pasmo");
    if (!tool) {
        ADD_FAILURE() << "pasmo is not on PATH; install it with: apt-get install -y pasmo";
        return {};
    }
    // The source is written as name.asm in the same folder as the test's own sources, so name must
    // differ from theirs. That is why the references are called "ref", "m", "p2" and "p3" beside
    // main.asm and pages.asm.
    dir.write(name + ".asm", source);
    // With --bracket pasmo reads square brackets as memory access, so both assemblers can take the
    // same "ld a, [hl]".
    Ran ran = shell(dir, tool->string() + " --bracket " + name + ".asm " + name + ".bin");
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    return ran.status == 0 ? dir.read(name + ".bin") : std::string();
}

// objcopy's flat binary of an Intel HEX file.
std::string objcopyBinary(const TempDir& dir, const std::string& hex)
{
    auto tool = z80FindOnPath("objcopy");
    if (!tool) {
        ADD_FAILURE() << "objcopy is not on PATH; install it with: apt-get install -y binutils";
        return {};
    }
    // objcopy's flat binary starts at the lowest address in the records, not at 0, and holds zeros
    // where no record gives data. Callers have to subtract that start from their offsets.
    Ran ran = shell(dir, tool->string() + " -I ihex -O binary " + hex + " readback.bin");
    EXPECT_EQ(ran.status, 0) << ran.err;
    return ran.status == 0 ? dir.read("readback.bin") : std::string();
}

// Three files that import from one another, with two code sections in the
// first, one at a fixed origin in the second, a section of every RAM-area
// kind, "@" and BANK in patches.
const char* const MainSource = R"(	import print, message, MSGLEN, lcount
	section "main", code
start::	ld hl, message
	ld b, MSGLEN
	call print
	ld a, bank(start)
	ld de, @
	jp @+3
	ld hl, counter
	ld [hl], 0
	ld hl, saved
	ld [stats + 2], de
	ld a, [shadow]
	ld bc, plot_end - plot
	ld ix, plot + 8
	ld [lcount], bc
	ld a, message & $ff
	ld a, message >> 8
	jr done
done::	ret
	section "tables", code
table:	dw start, done, table, print, @
	db tail - table, -1, 255
	section "counters", bss
counter:	ds 1
	section "save", savescreen
	ds 3
saved:	ds 2
	section "st", statvars
stats:	ds 4
	section "ts", textshadow
shadow:	ds 1
	section "plot", plotscreen
plot:	ds 16
plot_end:
	section "tables", code
tail:	dw done - start, -32768, 65535
)";

// The "lib" code goes after both code sections of main.o, and lcount follows main.o's one-byte
// counter in bss, at $9873. "fixed" is placed at $A000 whatever precedes it, which leaves a gap
// for the fill byte.
const char* const LibSource = R"(	import done
MSGLEN	equ	5
	export	MSGLEN
	section "lib", code
print::	ld a, [hl]
	inc hl
	djnz print
	jp done
message::	db "Hello"
	section "vars", bss
lcount::	ds 2
	section "fixed", code[$A000]
	dw print, message, fixed_end
fixed_end:
)";

// Linked last, its four bytes still come before the section at $A000. In the image they end at
// $9DE8, so the gap runs from $9DE9 to $9FFF, 535 bytes.
const char* const TailSource = R"(	import print
	section "tail", code
	call print
	ret
)";

// The link's result written out by hand: code in the order main, tables, lib, tail, and RAM labels
// as equates at the addresses the linker should choose. Both "tables" pieces are one section, so
// tail directly follows the table. "@" is the address of its own item in a dw list, while pasmo's
// $ is that of the whole statement; the fifth word is therefore $+8. The ds before $A000 repeats
// the --fill value. A change to the sources above has to be made here too.
const char* const PasmoSource = R"(MSGLEN	equ	5
counter	equ	$9872
lcount	equ	$9873
saved	equ	$86EC + 3
stats	equ	$8A3A
shadow	equ	$8508
plot	equ	$9340
plot_end	equ	plot + 16
	org	$9D95
start:	ld hl, message
	ld b, MSGLEN
	call print
	ld a, 0
	ld de, $
	jp $+3
	ld hl, counter
	ld [hl], 0
	ld hl, saved
	ld [stats + 2], de
	ld a, [shadow]
	ld bc, plot_end - plot
	ld ix, plot + 8
	ld [lcount], bc
	ld a, message & 0FFh
	ld a, message >> 8
	jr done
done:	ret
table:	dw start, done, table, print, $+8
	db tail - table, -1, 255
tail:	dw done - start, -32768, 65535
print:	ld a, [hl]
	inc hl
	djnz print
	jp done
message:	db "Hello"
	call print
	ret
	ds $A000 - $, $E5
	dw print, message, fixed_end
fixed_end:
)";

TEST(LinkEndToEnd, BinaryMatchesPasmoAndHexReadsBack)
{
    TempDir dir;
    dir.write("main.asm", MainSource);
    dir.write("lib.asm", LibSource);
    dir.write("tail.asm", TailSource);
    assemble(dir, {"main.asm", "lib.asm", "tail.asm"});
    const std::string expected = pasmo(dir, "ref", PasmoSource);
    ASSERT_FALSE(expected.empty());

    // The order of the objects decides where their sections go, so it must match the order of the
    // code in PasmoSource. The two links also cover both ways to give a value, "--fill $E5" and
    // "--fill=0xE5".
    Ran ran = link(dir, "-o prog.bin --fill $E5 main.o lib.o tail.o");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out + ran.err, "");
    const std::string binary = dir.read("prog.bin");
    EXPECT_EQ(z80Hex(binary), z80Hex(expected));

    ran = link(dir, "-o prog.hex --fill=0xE5 main.o lib.o tail.o");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string hex = dir.read("prog.hex");
    // The image starts at $9D95, below 64 KiB: no extended address record.
    EXPECT_EQ(hex.substr(0, 9), ":109D9500");
    // The end record takes 12 characters with its colon and newline.
    EXPECT_EQ(hex.substr(hex.size() - 12), ":00000001FF\n");
    EXPECT_EQ(z80Hex(objcopyBinary(dir, "prog.hex")), z80Hex(binary));
}

// The same objects moved: a code area from $C000 and the RAM areas at
// other addresses, against pasmo with the same addresses.
TEST(LinkEndToEnd, MovedAreasMatchPasmo)
{
    TempDir dir;
    dir.write("lib.asm", R"(	section "lib", code
get::	ld hl, buf
	ld de, sav
	ld bc, stat
	ld ix, txt
	ld iy, pl
	ret
	section "b", bss
buf:	ds 10
	section "s", savescreen
sav:	ds 10
	section "t", statvars
stat:	ds 10
	section "x", textshadow
txt:	ds 10
	section "p", plotscreen
pl:	ds 10
)");
    dir.write("main.asm", "\timport get\n\tsection \"m\", code\n\tcall get\n\tjp @\n");
    assemble(dir, {"main.asm", "lib.asm"});
    const std::string expected = pasmo(dir, "ref", R"(	org $C000
	call get
	jp $
get:	ld hl, $1000
	ld de, $2000
	ld bc, $3000
	ld ix, $4000
	ld iy, $5000
	ret
)");
    // The areas mix the number forms: $1000, 12288 for $3000, and the sizes 10 and $A, which just
    // hold the ten bytes of each section. main.o comes first, so its code is at $C000 and get at
    // $C006.
    Ran ran = link(dir, "--base 0xC000 --area bss=$1000 --area savescreen=$2000:10 --area statvars=12288:10 "
                        "--area=textshadow=$4000 --area plotscreen=$5000:$A -o moved.bin main.o lib.o");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(z80Hex(dir.read("moved.bin")), z80Hex(expected));

    // One byte less in the plot screen area: the section no longer fits.
    ran = link(dir, "--area plotscreen=$5000:9 -o moved.bin main.o lib.o");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "lib.o: error: lib.o section 5 (plotscreen, 10 bytes), first label 'pl' does not fit in "
                       "the plotscreen area ($5000-$5008): 9 bytes free\n");
}

// Banked sections in Intel HEX: each bank is a segment at bank * $10000 +
// its address, read back by objcopy; BANK gives each label's bank.
TEST(LinkEndToEnd, BanksInIntelHex)
{
    TempDir dir;
    dir.write("main.asm", R"(	import far2, far3
	section "main", code
start::	ld a, bank(far2)
	ld hl, far2
	ld b, bank(far3)
	ld de, far3
	ld c, bank(start)
	ret
)");
    dir.write("pages.asm", R"(	import start
	section "p2", code, bank[2]
far2::	ld a, bank(@)
	jp start
	section "p3", code[$4100], bank[3]
far3::	dw far2, @
	db bank(far2), bank(far3)
)");
    assemble(dir, {"main.asm", "pages.asm"});
    // Each part is assembled alone at its own origin, with the bank numbers and the other parts'
    // addresses written as constants. Code without a bank counts as bank 0, hence "ld c, 0". In
    // page 3, the "@" after one word is $4102.
    const std::string main = pasmo(dir, "m",
                                   "\torg $9D95\n\tld a, 2\n\tld hl, $4000\n\tld b, 3\n\tld de, $4100\n"
                                   "\tld c, 0\n\tret\n");
    const std::string page2 = pasmo(dir, "p2", "\torg $4000\n\tld a, 2\n\tjp $9D95\n");
    const std::string page3 = pasmo(dir, "p3", "\torg $4100\n\tdw $4000, $4102\n\tdb 2, 3\n");
    ASSERT_FALSE(main.empty() || page2.empty() || page3.empty());

    // The name prog.out does not tell the format, so -f has to; in the first test the .hex
    // extension was enough.
    Ran ran = link(dir, "-f ihex -o prog.out -m prog.map main.o pages.o");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string hex = dir.read("prog.out");
    // Type 04 records carry the upper 16 bits of the address, here the bank. The checksum brings
    // the sum of the bytes to 0 modulo 256: 2 + 4 + 2 is 8, so F8, and bank 3 gives F7.
    EXPECT_NE(hex.find(":020000040002F8\n"), std::string::npos) << hex;
    EXPECT_NE(hex.find(":020000040003F7\n"), std::string::npos) << hex;
    // Offsets count from $9D95, the lowest address. Page 2 is at $24000 and page 3 at $34100, so
    // the string is 172913 bytes long, nearly all of them the zeros objcopy puts between the
    // segments.
    std::string expected(0x34100 + page3.size() - 0x9D95, '\0');
    expected.replace(0, main.size(), main);
    expected.replace(0x24000 - 0x9D95, page2.size(), page2);
    expected.replace(0x34100 - 0x9D95, page3.size(), page3);
    // Comparing to a bool keeps a failure from printing two strings of about 173 KB.
    EXPECT_EQ(objcopyBinary(dir, "prog.out") == expected, true);
    EXPECT_EQ(dir.read("prog.map"), R"(sections by address:
$9D95-$9DA1 code, 13 bytes: main.o section 0, first label 'start'
  $9D95 start: exported
bank 2 $4000-$4004 code, 5 bytes: pages.o section 0, first label 'far2'
  bank 2 $4000 far2: exported
bank 3 $4100-$4105 code, 6 bytes: pages.o section 1, first label 'far3'
  bank 3 $4100 far3: exported
constants:
areas:
code: 13 of 25195 bytes
bss: 0 of 768 bytes
savescreen: 0 of 768 bytes
statvars: 0 of 531 bytes
textshadow: 0 of 128 bytes
plotscreen: 0 of 768 bytes
bank 2: 5 of 16384 bytes
bank 3: 6 of 16384 bytes
)");

    // The binary format cannot hold them: nothing is written.
    ran = link(dir, "-o prog.bin main.o pages.o");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "pages.o: error: pages.o section 0 (code, 5 bytes), first label 'far2' has bank 2: only the "
                       "Intel HEX format (-f ihex) can hold banked sections\n"
                       "pages.o: error: pages.o section 1 (code, 6 bytes), first label 'far3' has bank 3: only the "
                       "Intel HEX format (-f ihex) can hold banked sections\n");
    EXPECT_FALSE(dir.exists("prog.bin"));
}

// Every problem of a link is reported, in order, and nothing is written;
// an unresolved import once for each line that uses it.
TEST(LinkEndToEnd, ErrorsAreAllReportedAndNothingIsWritten)
{
    TempDir dir;
    dir.write("a.asm", R"(	import missing, gone, zero, big
	section "a", code
main::	ld hl, missing - missing
	ld a, bank(missing)
	dw missing, missing + 1
	ld bc, gone
	db 1 / zero
	db big
	section "fixed", code[$9000]
	ds 4
)");
    dir.write("b.asm", R"(zero	equ	0
	export	zero
	import	missing
	section "b", code
main::	ld hl, missing
	db @ - @
	section "clash", code[$9002]
	db 1
	section "big", code
	import	big
)");
    dir.write("c.asm", "big\tequ\t256\n\texport\tbig\n\timport\tmissing\n\tsection \"c\", code\n\tdw missing\n");
    assemble(dir, {"a.asm", "b.asm", "c.asm"});
    // An output left by an earlier link: a failed one must keep its contents, not truncate or
    // delete it.
    dir.write("out.bin", "old");
    Ran ran = link(dir, "-o out.bin -m out.map a.o b.o c.o");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err,
              "b.o: error: b.o section 1 (code, 1 byte) at $9002-$9002 overlaps a.o section 1 (code, 4 bytes) at "
              "$9000-$9003\n"
              "b.o: error: 'main' is exported by a.o and by b.o\n"
              "a.asm:3: error: 'missing' is not defined: imported by a.o and exported by no object\n"
              "a.asm:4: error: 'missing' is not defined: imported by a.o and exported by no object\n"
              "a.asm:5: error: 'missing' is not defined: imported by a.o and exported by no object\n"
              "a.asm:6: error: 'gone' is not defined: imported by a.o and exported by no object\n"
              "a.asm:7: error: division by zero\n"
              "a.asm:8: error: value 256 ($100) does not fit in a byte (-128 to 255)\n"
              "b.asm:5: error: 'missing' is not defined: imported by b.o and exported by no object\n"
              "c.asm:5: error: 'missing' is not defined: imported by c.o and exported by no object\n");
    EXPECT_EQ(dir.read("out.bin"), "old");
    EXPECT_FALSE(dir.exists("out.map"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".XXXXXX"), std::string::npos);
}

// One command line for link(), with the exit status and the whole of the error output it must
// give. Normal output is not part of the table.
struct CommandCase {
    const char* args;
    int status;
    const char* err;
};

// The hint depends on the symbols an object carries. Assembled without -L, b.o has helper but not
// other, so the second error stands without a hint.
TEST(LinkEndToEnd, ImportOfAnUnexportedLabelSaysHowToExportIt)
{
    TempDir dir;
    dir.write("a.asm", "\timport\thelper, other\n\tsection \"a\", code\n\tcall helper\n\tcall other\n");
    // b.o lists helper since its own jump needs it; other is unused there.
    dir.write("b.asm", "\tsection \"b\", code\nhelper:\tret\n\tjp helper\nother:\tret\n");
    assemble(dir, {"a.asm", "b.asm"});
    Ran ran = link(dir, "-o out.bin a.o b.o");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "a.asm:3: error: 'helper' is not defined: imported by a.o and exported by no object\n"
                       "a.asm:3: hint: b.o defines 'helper' without exporting it: write 'export helper' there, or "
                       "end its label with '::'\n"
                       "a.asm:4: error: 'other' is not defined: imported by a.o and exported by no object\n");
}

TEST(LinkEndToEnd, CommandLineProblems)
{
    TempDir dir;
    dir.write("a.asm", "\tsection \"a\", code\n\tret\n");
    assemble(dir, {"a.asm"});
    dir.write("junk.o", "VRX1");
    // A sparse file past the size limit: refused before anything is read.
    dir.write("huge.o", "");
    // The limit itself is still allowed, so one byte more is the smallest size refused.
    std::filesystem::resize_file(dir.path() / "huge.o", ObjReadMaxFileBytes + 1);
    std::filesystem::create_directory(dir.path() / "folder.o");
    // The bss cases test the end of memory: $FF00 with $100 bytes ends exactly at $10000 and is
    // accepted, while $101 bytes, or the default 768, run past it.
    const CommandCase cases[] = {
        {"", 1, "quorvex-link: error: no object files given (see --help)\n"},
        {"-x a.o", 1, "quorvex-link: error: unknown option '-x' (see --help)\n"},
        {"a.o -o", 1, "quorvex-link: error: option -o needs a value (FILE)\n"},
        {"-f elf a.o", 1, "quorvex-link: error: --format: unknown output format 'elf' (bin, ihex, 8xp, 8xv, 8xk)\n"},
        {"--fill 256 a.o", 1, "quorvex-link: error: --fill: fill byte 256 is above $FF\n"},
        {"--base $10000 a.o", 1, "quorvex-link: error: --base: base address $10000 is above $FFFF\n"},
        {"--base 12x a.o", 1,
         "quorvex-link: error: --base: base address '12x' is not a number ($hex, 0xhex or decimal)\n"},
        {"--area heap=$8000 a.o", 1,
         "quorvex-link: error: --area: --area takes KIND=ADDR[:SIZE] with a KIND of code, bss, savescreen, "
         "statvars, textshadow, plotscreen, not 'heap=$8000'\n"},
        {"--area bss=$FF00:$101 a.o", 1,
         "quorvex-link: error: --area: the bss area at $FF00 with 257 bytes runs past the end of memory\n"},
        {"--area bss=$FF00 a.o", 1,
         "quorvex-link: error: --area: the bss area at $FF00 with 768 bytes runs past the end of memory\n"},
        {"--verbose=yes a.o", 1, "quorvex-link: error: option --verbose takes no value\n"},
        {"-o a.bin -m a.bin a.o", 1, "quorvex-link: error: the map 'a.bin' and the output 'a.bin' are the same file\n"},
        {"nothere.o", 1, "nothere.o: error: cannot read: No such file or directory\n"},
        {"huge.o", 1, "huge.o: error: cannot read: larger than 1073741824 bytes\n"},
        {"folder.o", 1, "folder.o: error: cannot read: Is a directory\n"},
        {"junk.o a.o", 1, "junk.o: error: not a valid object file: offset 0: magic \"VRX2\" expected\n"},
        {"-o nodir/out.bin a.o", 1, "nodir/out.bin: error: cannot write: No such file or directory\n"},
        {"--version", 0, ""},
        {"a.o", 0, ""},
        {"-v a.o", 0, ""},
        {"--area bss=$FF00:$100 --area code=$100:1 a.o", 0, ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.args);
        Ran ran = link(dir, c.args);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.err, c.err);
    }
    // These runs check the normal output that the table leaves out. The source has no label, hence
    // 0 symbols, and its single byte makes the first and last address the same.
    EXPECT_EQ(link(dir, "--version").out, "quorvex-link (Quorvex 1.10)\n");
    EXPECT_EQ(link(dir, "-v a.o").out, "quorvex-link: 1 object, 1 section, 0 symbols, 1 byte at $9D95-$9D95\n");
    Ran help = link(dir, "-h");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 looks only at the start of the text, so this is a prefix test.
    EXPECT_EQ(help.out.rfind("Usage: quorvex-link [options] object...\n", 0), 0u) << help.out;
    // A code area of one byte holds the one "ret".
    EXPECT_EQ(link(dir, "--area code=$100:1 -oone.bin a.o").status, 0);
    EXPECT_EQ(dir.read("one.bin"), "\xC9");
    // With no room at all the message gives just the area's start, since there is no last address
    // to show.
    EXPECT_EQ(link(dir, "--area code=$100:0 -oone.bin a.o").err,
              "a.o: error: a.o section 0 (code, 1 byte) does not fit in the code area ($0100): 0 bytes free\n");
    // The byte is still the one from the successful link before, so the failed link did not touch
    // the file.
    EXPECT_EQ(dir.read("one.bin"), "\xC9");
}

// A target that cannot be replaced (here a folder) is an error with
// status 1, and no temporary file stays beside it.
TEST(LinkEndToEnd, UnwritableTargetLeavesNothing)
{
    TempDir dir;
    dir.write("a.asm", "\tsection \"a\", code\n\tret\n");
    assemble(dir, {"a.asm"});
    std::filesystem::create_directory(dir.path() / "out");
    Ran ran = link(dir, "-o out -m a.map a.o");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "out: error: cannot write: Is a directory\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before comparing. The exact
    // list also shows that a.map was not written, although only the output was at fault.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.asm", "a.o", "out"}));
}

} // namespace
