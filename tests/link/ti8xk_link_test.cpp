// Flash applications linked from objects: the pages, the header options,
// the branch tables and every refusal. Each file written is checked by
// rabbitsign and libtifiles2 (link/appcheck.h).
#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdlib>
#include <filesystem>

#include "link/appcheck.h"
#include "link/linkrun.h"
#include "link/ti8xk.h"
#include "testutil.h"

namespace {

// Assembles small sources in a temporary directory, links them into .8xk files, and compares the
// pages that appCheck reads back with bytes worked out by hand, or the linker's messages with the
// exact text expected. The TempDir comes first in a test because the file names given to the tools
// are relative. Tests that need a signed app start with REQUIRE_KEY, which has to stand in the
// test body itself: GTEST_SKIP returns from the function it is in, so inside a helper it would not
// end the test.
#define REQUIRE_KEY()                                                                                                  \
    do {                                                                                                               \
        if (!appKeyPath())                                                                                             \
            GTEST_SKIP() << "no shared folder with keys/0104.key beside the sources";                                  \
    } while (0)

// Writes and assembles each source (name.asm to name.o).
void assemble(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& sources)
{
    // The objects land next to their sources, so a later runLink can name them as name.o.
    for (const auto& [name, text] : sources) {
        dir.write(name + ".asm", text);
        const RunResult run = runAssembler({"-o" + name + ".o", name + ".asm"});
        // A fatal assertion leaves only this helper, not the test that called it. After a failed
        // assembly the test goes on, and the link then fails as well; the first message is the one
        // to read.
        ASSERT_EQ(run.status, 0) << name << ":\n" << run.out;
    }
}

// Builds the expected bytes for EXPECT_EQ. The call's parentheses hide the commas of the braced
// list from the macro, which would otherwise take them as separate arguments.
std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Gives n bytes of a page by the address they have in the $4000 window, so $4080 is offset 128. A
// range past the page's end gives an empty vector, which makes the comparison fail instead of
// reading out of bounds. The address must not be below $4000, or the unsigned subtraction wraps.
std::vector<uint8_t> at(const std::vector<uint8_t>& page, std::size_t address, std::size_t n)
{
    const std::size_t from = address - 0x4000;
    if (from + n > page.size())
        return {};
    return {page.begin() + static_cast<std::ptrdiff_t>(from), page.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

// Two pages, a RAM section, calls through both kinds of branch table.
const char* const PageZero = R"(	import far_draw, _far_draw, _plot, plot
	section "start", code
	jp go
	db 0
entry:	dw plot
	db bank(plot)
go:	rst $28
	dw _far_draw
	rst $28
	dw entry - $4000
	rst $28
	dw _plot
	ret
	section "vars", bss
counter::	ds 2
)";
// The two objects import from each other: counter is reserved by page zero's source. far_draw
// falls at $4000 and plot at $4004, as ld hl takes three bytes and ret one; the table entries
// expected below depend on these sizes.
const char* const PageOne = R"(	import counter
	section "one", code, bank[1]
far_draw::	ld hl, counter
	ret
plot::	inc a
	ret
)";

// Checks a table written by hand in the source (entry) together with the one the linker generates
// for _plot and _far_draw, and that both lead to the same place for plot.
TEST(Ti8xkLink, TwoPagesWithBothBranchTables)
{
    REQUIRE_KEY();
    TempDir dir;
    assemble(dir, {{"zero", PageZero}, {"one", PageOne}});
    const LinkRun link =
        runLink({"-o", "Draw.8xk", "--branch", "plot", "--revision", "3", "--build", "$12", "zero.o", "one.o"});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.err, "");
    const AppCheck check = appCheck("Draw.8xk");
    ASSERT_TRUE(check.ok()) << check.error;
    EXPECT_EQ(check.name, "Draw");
    ASSERT_EQ(check.pages.size(), 2u);
    const std::vector<uint8_t>& zero = check.pages[0];
    // The comparison starts at byte 6 because the first six bytes are the 80 0F field and its
    // four-byte length, which depends on the linked app. The other 122 bytes complete the 128-byte
    // header.
    const std::vector<uint8_t> header = link8xkHeader("Draw", 3, 0x12, false, 2);
    EXPECT_EQ(at(zero, 0x4006, 122), std::vector<uint8_t>(header.begin() + 6, header.end()));
    // $4080: jp $4087 / pad / entry: dw plot, db 1 / the three bcalls / ret;
    // then the generated table from $4091, its first entry at $4093 (an
    // offset of 3 * 49): plot (named with --branch), then far_draw (an
    // export named far_...).
    EXPECT_EQ(at(zero, 0x4080, 7), bytes({0xC3, 0x87, 0x40, 0x00, 0x04, 0x40, 0x01}));
    // A bcall's word is the entry's offset in page 0, and all three are multiples of 3: $84 is
    // 132, $93 is 147, $96 is 150. Hence the pad byte before entry at $4084, and the two bytes
    // skipped between the end of the code at $4091 and the first generated entry at $4093.
    EXPECT_EQ(at(zero, 0x4087, 10), bytes({0xEF, 0x96, 0x00, 0xEF, 0x84, 0x00, 0xEF, 0x93, 0x00, 0xC9}));
    // An entry is three bytes: the address, low byte first, then the relative page. So 04 40 01 is
    // $4004 on page 1.
    EXPECT_EQ(at(zero, 0x4093, 6), bytes({0x04, 0x40, 0x01, 0x00, 0x40, 0x01}));
    // Page 1: ld hl, counter ($9872, the bss area) / ret / inc a / ret,
    // then the signature and its padding, 96 bytes.
    EXPECT_EQ(at(check.pages[1], 0x4000, 6), bytes({0x21, 0x72, 0x98, 0xC9, 0x3C, 0xC9}));
    // A page followed by another is filled to its full size, while the last one ends right after
    // the signature block.
    EXPECT_EQ(check.pages[0].size(), Link8xkPageSize);
    EXPECT_EQ(check.pages[1].size(), 6 + Link8xkSignatureBlock);
    EXPECT_EQ(at(check.pages[1], 0x4006, 2), bytes({0x02, 0x2D}));
}

TEST(Ti8xkLink, HeaderOptions)
{
    REQUIRE_KEY();
    TempDir dir;
    assemble(dir, {{"a", "\tsection \"a\", code\n\tret\n"}});
    // The name given with -n wins over the one that the output file would supply.
    ASSERT_EQ(runLink({"-n", "My App", "--splash", "-o", "out.8xk", "a.o"}).status, 0);
    const AppCheck check = appCheck("out.8xk");
    ASSERT_TRUE(check.ok()) << check.error;
    EXPECT_EQ(check.name, "My App");
    ASSERT_EQ(check.pages.size(), 1u);
    // Revision and build were not given, so both are expected to be 1.
    const std::vector<uint8_t> header = link8xkHeader("My App", 1, 1, true, 1);
    EXPECT_EQ(at(check.pages[0], 0x4006, 122), std::vector<uint8_t>(header.begin() + 6, header.end()));
    EXPECT_EQ(at(check.pages[0], 0x4080, 1), bytes({0xC9}));

    // The same key from a file signs the same bytes; -f 8xk for another name.
    ASSERT_EQ(
        runLink({"-n", "My App", "--splash", "--key", appKeyPath()->string(), "-f", "8xk", "-o", "out.app", "a.o"})
            .status,
        0);
    // The first 16 bytes are left out because bytes 12 to 15 hold the date, which may differ
    // between two links.
    EXPECT_EQ(dir.read("out.app").substr(0x10), dir.read("out.8xk").substr(0x10));
}

// A key file of the usual form for primes found from the given starts:
// the next primes that are 3 and 7 modulo 8, as the family's keys are.
std::string keyFileFor(const char* pStart, const char* qStart)
{
    // The starts are hexadecimal. mpz_nextprime searches strictly above its argument, so a start
    // that is itself prime is not used.
    mpz_t p, q, n;
    mpz_init_set_str(p, pStart, 16);
    mpz_init_set_str(q, qStart, 16);
    mpz_init(n);
    // Each pair holds a pointer to p or q, since an mpz_t array decays when it is copied into the
    // pair. Advancing prime therefore changes the variable itself, and the product below uses the
    // primes found.
    for (auto [prime, residue] : {std::pair{p, 3ul}, std::pair{q, 7ul}})
        do
            mpz_nextprime(prime, prime);
        while (mpz_fdiv_ui(prime, 8) != residue);
    mpz_mul(n, p, q);
    std::string text;
    // The file has one line for each number, in the order n, p, q that the linker's key reader
    // names in its error message.
    for (mpz_ptr number : {n, p, q}) {
        // Bits are rounded up to whole bytes: the n made from this test's starts has 509 bits, and
        // (509 + 7) / 8 gives 64 bytes.
        std::vector<uint8_t> digits((mpz_sizeinbase(number, 2) + 7) / 8);
        std::size_t count = 0;
        mpz_export(digits.data(), &count, -1, 1, 0, 0, number);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(count));
        text += hex;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(hex, sizeof hex, "%02X", digits[i]);
            text += hex;
        }
        text += "\n";
    }
    // GMP needs the null pointer to know where the argument list ends.
    mpz_clears(p, q, n, nullptr);
    return text;
}

// --key signs with the key of the file: rabbitsign accepts the app with
// that key and not with 0104.
TEST(Ti8xkLink, AnotherKey)
{
    REQUIRE_KEY();
    TempDir dir;
    assemble(dir, {{"a", "\tsection \"a\", code\n\tret\n"}});
    dir.write("other.key", keyFileFor("C0FFEE0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF012345678",
                                      "1D15EA5E0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF012345678"));
    ASSERT_EQ(runLink({"--key", "other.key", "-o", "K.8xk", "a.o"}).status, 0);
    const AppCheck check = appCheck("K.8xk", "other.key");
    EXPECT_TRUE(check.ok()) << check.error;
    // Without this check the test would also pass if appCheck accepted a signature by any key.
    EXPECT_FALSE(appCheck("K.8xk").ok());
}

// A ported source writes its own header at $4000: the linker keeps it and
// fills in the length and the page count.
TEST(Ti8xkLink, OwnHeaderIsTakenAsItIs)
{
    REQUIRE_KEY();
    TempDir dir;
    assemble(dir, {{"own", R"(	section "header", code[$4000]
	db $80, $0F, 0, 0, 0, 0
	db $80, $12, 1, 4
	db $80, $43, "OWN"
	db $80, $81, 0
	db $03, $22, $09, $00, $02, $00
	db $80, $70
	section "main", code
	ret
	section "far", code, bank[1]
	ret
)"}});
    // The unused -n is there to provoke the warning; the link must still succeed.
    const LinkRun link = runLink({"-n", "X", "-o", "own.8xk", "own.o"});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.err, "quorvex-link: warning: --name is ignored: page 0 begins with the source's own application "
                        "header\n");
    const AppCheck check = appCheck("own.8xk");
    ASSERT_TRUE(check.ok()) << check.error;
    EXPECT_EQ(check.name, "OWN");
    ASSERT_EQ(check.pages.size(), 2u);
    // Only the zeros left for the linker have changed. The length is big-endian and counts what
    // follows its own field, without the signature: 16384 bytes of page 0 and 1 of page 1, less 6,
    // make 16379 or $3FFB. The page count has become 2.
    EXPECT_EQ(at(check.pages[0], 0x4000, 25),
              bytes({0x80, 0x0F, 0,    0,    0x3F, 0xFB, 0x80, 0x12, 1, 4, 0x80, 0x43, 'O',
                     'W',  'N',  0x80, 0x81, 2,    3,    0x22, 9,    0, 2, 0,    0x80}));
    EXPECT_EQ(at(check.pages[0], 0x4080, 1), bytes({0xC9})); // after the header's section, first fit from $4080
}

// Too long for one page: --add-page puts the signature on a page of its own.
TEST(Ti8xkLink, AddPage)
{
    REQUIRE_KEY();
    TempDir dir;
    // Header, ret and filler take 128 + 1 + 16200 = 16329 bytes, so the last byte is at $7FC8 and
    // 55 bytes remain. The signature needs 69, hence the 14 bytes in the message. Changing the
    // filler changes all these numbers.
    assemble(dir, {{"big", "\tsection \"main\", code\n\tret\n\tds 16200\n"}});
    const LinkRun refused = runLink({"-o", "big.8xk", "big.o"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "quorvex-link: error: the signature does not fit on the last page, page 0: it needs 69 "
                           "bytes after the app's last byte at $7FC8, and the page ends at $7FFF; make the app 14 "
                           "bytes shorter or give --add-page to put the signature on a new page\n");
    EXPECT_FALSE(dir.exists("big.8xk"));
    ASSERT_EQ(runLink({"--add-page", "-o", "big.8xk", "big.o"}).status, 0);
    const AppCheck check = appCheck("big.8xk");
    ASSERT_TRUE(check.ok()) << check.error;
    ASSERT_EQ(check.pages.size(), 2u);
    // The count's offset is looked up rather than written as a number, and is used again below to
    // patch the image.
    const std::size_t pageCountAt = link8xkFindField(check.pages[0], Link8xkFieldPages)->at;
    EXPECT_EQ(check.pages[0][pageCountAt], 2);
    EXPECT_EQ(check.pages[1][0], 0x42);

    // rabbitsign -P makes the same new page from the one-page image.
    std::vector<uint8_t> image(check.pages[0].begin(), check.pages[0].begin() + 128 + 1 + 16200);
    // The page count goes back to 1 because rabbitsign is to add the second page itself.
    image[pageCountAt] = 1;
    dir.write("big.bin", std::string(image.begin(), image.end()));
    // The output goes to a file so that a failure can show what rabbitsign said.
    const std::string command =
        "rabbitsign -k '" + appKeyPath()->string() + "' -b -t 8xk -g -P -p -o ref.8xk big.bin > rabbitsign.out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << dir.read("rabbitsign.out");
    const std::string mine = dir.read("big.8xk"), reference = dir.read("ref.8xk");
    ASSERT_EQ(mine.size(), reference.size());
    EXPECT_EQ(mine.substr(0, 12), reference.substr(0, 12));
    EXPECT_EQ(mine.substr(16), reference.substr(16)); // all but the date
}

TEST(Ti8xkLink, Refusals)
{
    // No key is required here, since every link in this test is expected to be refused.
    TempDir dir;
    // Each object but ok breaks one rule. The code area from $4080 to $7FFF holds 16256 bytes, so
    // full, with its ret after 16256 bytes of filler, is too long by exactly one.
    assemble(dir, {
                      {"ram", "\tsection \"main\", code\n\tret\n\tsection \"ram\", code[$9000]\n\tdb 1\n"},
                      {"hdr", "\tsection \"main\", code[$4010]\n\tret\n"},
                      {"gap", "\tsection \"main\", code\n\tret\n\tsection \"p2\", code, bank[2]\n\tret\n"},
                      {"ff", "\tsection \"main\", code\n\tret\n\tsection \"p1\", code, bank[1]\n\tdb $ff\n"},
                      {"none", "\tsection \"b\", bss\n\tds 3\n\tsection \"p1\", code, bank[1]\n\tret\n"},
                      {"ok", "\tsection \"main\", code\n\tret\n"},
                      {"full", "\tsection \"main\", code\n\tds 16256\n\tret\n"},
                  });
    dir.write("bad.key", "zz\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"ram.o"},
         "ram.o: error: ram.o section 1 (code, 1 byte) at $9000-$9000 lies outside the Flash page window $4000-$7FFF: "
         "an app cannot carry initialised data in RAM; reserve RAM with a section of a RAM kind (bss, savescreen, ...) "
         "and fill it when the app runs\n"},
        {{"hdr.o"},
         "hdr.o: error: hdr.o section 0 (code, 1 byte) at $4010 overlaps the application header that the "
         "linker writes at $4000-$407F: page 0's sections start at $4080 (or the source writes its own "
         "header, 80 0F at $4000)\n"},
        {{"gap.o"},
         "quorvex-link: error: page 1 holds no section, but page 2 does: an app's pages follow each other "
         "from page 0; give a section bank[1] or number the banks without a gap\n"},
        {{"ff.o"},
         "ff.o: error: page 1 begins with the byte $FF: the calculator takes such a page for an erased one "
         "and deletes it; put another byte at $4000 of page 1 (a nop, a jump or data)\n"},
        {{"none.o"},
         "quorvex-link: error: no section holds bytes on page 0: an app needs code at $4080, where the "
         "calculator starts it\n"},
        {{"full.o"},
         "full.o: error: full.o section 0 (code, 16257 bytes) does not fit in the code area "
         "($4080-$7FFF): 16256 bytes free\n"},
        {{"--branch", "nothere", "ok.o"},
         "quorvex-link: error: --branch nothere: no object exports a label "
         "'nothere' (export it with '::' or 'export')\n"},
        {{"-n", "", "ok.o"},
         "quorvex-link: error: --name: invalid application name \"\": a name has 1 to 8 printable ASCII characters\n"},
        {{"--key", "bad.key", "ok.o"},
         "bad.key: error: not a Rabin key file (n, p, q): line 1: column 1: not a pair of hex digits\n"},
        {{"--key", "missing.key", "ok.o"}, "missing.key: error: cannot read: No such file or directory\n"},
        {{"--revision", "256", "ok.o"}, "quorvex-link: error: --revision: revision 256 is above $FF\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The options go in at the front so that the last argument, which labels a failure, is
        // still the object file.
        args.insert(args.begin(), {"-o", "A.8xk"});
        SCOPED_TRACE(args.back());
        const LinkRun run = runLink(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // A refused link must not leave an output behind, not even a partial one.
        EXPECT_FALSE(dir.exists("A.8xk"));
    }
    // The key file is an input: no output may overwrite it.
    const LinkRun clash = runLink({"-f", "8xk", "-o", "bad.key", "--key", "bad.key", "ok.o"});
    // Here -f is needed because the output's extension does not name the format. Reading the file
    // back shows that the refusal came before anything was written.
    EXPECT_EQ(clash.err, "quorvex-link: error: the output 'bad.key' would overwrite the input 'bad.key'\n");
    EXPECT_EQ(dir.read("bad.key"), "zz\n");
    const LinkRun named = runLink({"-o", "TOOLONGNAME.8xk", "ok.o"});
    EXPECT_EQ(named.err, "quorvex-link: error: invalid application name \"TOOLONGNAME\": a name has 1 to 8 printable "
                         "ASCII characters; the name comes from the output's name: choose one with -n NAME\n");
    // The app's options for another format are ignored with a warning; the
    // name is checked by the rule of the format it names.
    const LinkRun other = runLink({"--revision", "3", "--branch", "x", "-n", "My App", "-o", "a.bin", "ok.o"});
    // The bad name does not hide the warnings: the error comes first, then one warning for each
    // ignored option.
    EXPECT_EQ(other.err,
              "quorvex-link: error: --name: invalid program name \"My App\": a name has 1 to 8 characters, upper-case "
              "letters A-Z and digits 0-9, the first a letter\n"
              "quorvex-link: warning: --name is an option of the 8xp, 8xv and 8xk formats: ignored for bin\n"
              "quorvex-link: warning: --revision is an option of the 8xk format: ignored for bin\n"
              "quorvex-link: warning: --branch is an option of the 8xk format: ignored for bin\n");
}

} // namespace
