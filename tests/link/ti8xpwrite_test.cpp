// quorvex-link's 8xp format on assembled sources: the file it writes, read
// back with libtifiles2, holds the same image as the flat binary of the same
// link; the options name, comment, protect and archive the program; each
// refusal prints its whole message, exits with 1 and leaves no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/linkrun.h"
#include "link/tifiles_harness.h"
#include "testutil.h"

namespace {

// Assembles each source (name.asm to name.o) in the current folder.
void assemble(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& sources)
{
    // The name also becomes the object file's name, so the links below refer to each source as
    // name.o.
    for (const auto& [name, source] : sources) {
        dir.write(name + ".asm", source);
        const RunResult run = runAssembler({"-o" + name + ".o", name + ".asm"});
        // A failed ASSERT leaves only this helper, not the test that called it. The test goes on
        // and fails again at its link step, so the assembler's output printed here is the message
        // to read first.
        ASSERT_EQ(run.status, 0) << run.out;
    }
}

// A main file that calls a routine of a second one, and data after it.
const char* const MainSource = "\timport show\n"
                               "\tsection \"main\", code\n"
                               "start:\tld hl, text\n"
                               "\tcall show\n"
                               "\tret\n"
                               "text:\tdb \"Hi\", 0\n";
// The double colon makes show visible to the import in MainSource. After assembly this is the four
// bytes EF 0A 45 C9, the word $450A with its low byte first.
const char* const ShowSource = "\tsection \"show\", code\n"
                               "show::\trst $28\n"
                               "\tdw $450A\n"
                               "\tret\n";

// The iterator pair selects the range constructor, and each char is converted to uint8_t modulo
// 256. A byte such as 0xEF therefore stays 0xEF even where char is signed and holds it as -17.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The flat binary of the same two objects is the reference. It is first compared with bytes worked
// out by hand, then wrapped in the expected header and compared with what each set of 8xp options
// produces.
TEST(Link8xpWrite, TheImageOfTheBinaryAsAProgram)
{
    TempDir dir;
    assemble(dir, {{"main", MainSource}, {"show", ShowSource}});
    // main.o comes first, so it starts at $9D95. Its code takes 7 bytes, which puts text at $9D9C;
    // the 3 bytes of text then put show at $9D9F. These are the two addresses in the expected
    // image.
    ASSERT_EQ(runLink({"-o", "prog.bin", "main.o", "show.o"}).status, 0);
    const std::vector<uint8_t> image = bytesOf(dir.read("prog.bin"));
    // ld hl, $9D9C / call $9D9F / ret / "Hi", 0 / rst $28, dw $450A / ret
    ASSERT_EQ(image,
              (std::vector<uint8_t>{0x21, 0x9C, 0x9D, 0xCD, 0x9F, 0x9D, 0xC9, 'H', 'i', 0, 0xEF, 0x0A, 0x45, 0xC9}));
    // The variable's data open with a length word that counts the two token bytes BB 6D as well as
    // the image: 14 + 2 = 16, stored as 10 00. The high byte is a fixed 0, so this works only
    // while the image stays below 254 bytes.
    std::vector<uint8_t> data{static_cast<uint8_t>(image.size() + 2), 0, 0xBB, 0x6D};
    data.insert(data.end(), image.begin(), image.end());

    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string file;
        std::string name;
        std::string comment;
        // 6 is what a program gets by default and 5 what --unprotected gives; attr is 0 in RAM and
        // 3 with --archived.
        int type;
        int attr;
    } cases[] = {
        {"defaults from the output's name", {"-o", "hello.8xp"}, "hello.8xp", "HELLO", "HELLO: made by Quorvex", 6, 0},
        {"every option, format by -f",
         {"-f", "8xp", "-o", "out.prg", "-n", "GAME2", "--comment", "My game", "--unprotected", "--archived"},
         "out.prg",
         "GAME2",
         "My game",
         5,
         3},
        {"long options with =",
         {"--output=x.8xp", "--name=ABCDEFGH", "--comment=" + std::string(42, 'c')},
         "x.8xp",
         "ABCDEFGH",
         std::string(42, 'c'),
         6,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        // The objects follow in the same order as in the flat link. Swapping them would move show
        // to $9D95 and change both addresses in the image.
        args.insert(args.end(), {"main.o", "show.o"});
        const LinkRun run = runLink(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // The library reads a file by its extension.
        dir.write("readback.8xp", dir.read(c.file));
        const TiReadBack back = tiReadBack((dir.path() / "readback.8xp").string());
        // On failure this ends the whole test, not just the current case, because the fields
        // compared below are filled only when ok is set.
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.comment, c.comment);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.attr, c.attr);
        EXPECT_EQ(back.data, data);
    }
}

// Each case pairs a small program with one reason for refusal and expects the complete error text,
// so any change of wording in the linker has to be repeated here.
TEST(Link8xpWrite, RefusalsLeaveNoFile)
{
    // Both name cases quote this rule. A name derived from the output file is upper-cased first
    // (my-game becomes MY-GAME, refused for its hyphen) and gets a hint about -n, while a name
    // given with -n is taken as typed, so Hello is refused for its lower-case letters.
    const std::string rule = "a name has 1 to 8 characters, upper-case letters A-Z and digits 0-9, the first a letter";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> sources;
        std::vector<std::string> args;
        // Limits are tested right at the edge: a comment of 43 characters is one too long, and two
        // token bytes at $9D93 end exactly where code should begin at $9D95, so nothing is left to
        // run.
        std::string err;
    } cases[] = {
        {"a name from the output's name",
         {{"a", "\tsection \"a\", code\n\tret\n"}},
         {"-o", "my-game.8xp", "a.o"},
         "quorvex-link: error: invalid program name \"MY-GAME\": " + rule +
             "; the name comes from the output's name: choose one with -n NAME\n"},
        {"a name given",
         {{"a", "\tsection \"a\", code\n\tret\n"}},
         {"-n", "Hello", "-o", "h.8xp", "a.o"},
         "quorvex-link: error: --name: invalid program name \"Hello\": " + rule + "\n"},
        {"a comment too long",
         {{"a", "\tsection \"a\", code\n\tret\n"}},
         {"--comment", std::string(43, 'x'), "-o", "h.8xp", "a.o"},
         "quorvex-link: error: --comment: comment of 43 characters is too long: a comment has at most 42 characters\n"},
        {"code not at $9D95",
         {{"a", "\tsection \"a\", code[$9000]\nfirst:\tjp first\n"}},
         {"-o", "h.8xp", "a.o"},
         "a.o: error: a.o section 0 (code, 3 bytes), first label 'first' starts at $9000: the lowest section of a "
         "TI-83 Plus program must start at $9D95 (userMem), where the calculator runs it\n"},
        {"another base",
         {{"a", "\tsection \"a\", code\n\tret\n"}},
         {"--base", "$A000", "-o", "h.8xp", "a.o"},
         "a.o: error: a.o section 0 (code, 1 byte) starts at $A000: the lowest section of a TI-83 Plus program must "
         "start at $9D95 (userMem), where the calculator runs it\n"},
        {"a banked section",
         {{"a", "\tsection \"a\", code\n\tret\n"}, {"b", "\tsection \"b\", code, bank[2]\n\tnop\n"}},
         {"-o", "h.8xp", "a.o", "b.o"},
         "b.o: error: b.o section 0 (code, 1 byte) is in bank 2: a TI-83 Plus program has no Flash pages; only the "
         "Intel HEX format (-f ihex) can hold banked sections\n"},
        {"no code at all",
         {{"a", "\tsection \"v\", bss\n\tds 4\n"}},
         {"-o", "h.8xp", "a.o"},
         "quorvex-link: error: no section holds bytes: a TI-83 Plus program needs code at $9D95, which the "
         "calculator runs\n"},
        {"the tokens from $9D93 and no code after them",
         {{"a", "\tsection \"a\", code[$9D93]\n\tdb $BB, $6D\n"}},
         {"-o", "h.8xp", "a.o"},
         "quorvex-link: error: no section holds bytes: a TI-83 Plus program needs code at $9D95, which the "
         "calculator runs\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps the objects and outputs of one from hiding a missing
        // or stray file in the next.
        TempDir dir;
        assemble(dir, c.sources);
        const LinkRun run = runLink(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // The cases use two output names between them, so both are looked for after each run.
        EXPECT_FALSE(dir.exists("h.8xp"));
        EXPECT_FALSE(dir.exists("my-game.8xp"));
    }
}

// Warnings go to the error stream but leave the exit status at 0, and the file is still written.
TEST(Link8xpWrite, Warnings)
{
    TempDir dir;
    // The three bytes of b lie at $BFFE, $BFFF and $C000, so only the last one crosses the limit.
    // The 8811 bytes in the message are $C000 - $9D95.
    assemble(dir, {{"a", "\tsection \"a\", code\n\tret\n"}, {"b", "\tsection \"b\", code[$BFFE]\n\tdb 1, 2, 3\n"}});
    LinkRun run = runLink({"-o", "HIGH.8xp", "a.o", "b.o"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "b.o: warning: b.o section 0 (code, 3 bytes) reaches $C000: the TI-83 Plus runs no code at "
                       "$C000 or above, so code must fit in the 8811 bytes from $9D95 and only data may lie beyond\n");
    const TiReadBack back = tiReadBack((dir.path() / "HIGH.8xp").string());
    ASSERT_TRUE(back.ok) << back.error;
    // The 4 bytes are the length word and the two tokens. The image runs from $9D95 through $C000
    // with the gap between a and b included: 8812 bytes, 8816 in all.
    EXPECT_EQ(back.data.size(), 4u + 0xC001 - 0x9D95);

    // Options of another format are reported and then ignored, so the output is the plain one-byte
    // binary of ret.
    run = runLink({"-o", "a.bin", "-n", "A", "--unprotected", "a.o"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "quorvex-link: warning: --name is an option of the 8xp, 8xv and 8xk formats: ignored for bin\n"
                       "quorvex-link: warning: --unprotected is an option of the 8xp format: ignored for bin\n");
    EXPECT_EQ(dir.read("a.bin"), "\xC9");

    // The upper-case extension does not select the 8xp format, so the file holds just the byte C9
    // without a header.
    run = runLink({"-o", "GAME.8XP", "a.o"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "quorvex-link: warning: GAME.8XP is written as bin: only the extension .8xp in lower case "
                       "chooses the 8xp format (or -f 8xp)\n");
    EXPECT_EQ(dir.read("GAME.8XP"), "\xC9");
    // With -f the format no longer depends on the extension, and the warning about it disappears.
    run = runLink({"-f", "bin", "-o", "GAME.8XP", "a.o"});
    EXPECT_EQ(run.err, "") << "the format was chosen";
}

} // namespace
