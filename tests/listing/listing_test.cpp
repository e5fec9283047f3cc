// When the listing is written, and rows that the golden case does not show.
#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// The rows of a listing, without its two heading lines and the tables.
std::string listingRows(const std::string& listing)
{
    // The inner find gives the end of the first heading line, the outer one the end of the second;
    // the rows start one character later.
    const std::size_t start = listing.find('\n', listing.find('\n') + 1) + 1;
    // The cut falls before the newline that precedes the sections heading, so the last row keeps
    // its own line end.
    return listing.substr(start, listing.find("\n; sections") - start);
}

// The jump is 2 bytes long and far lies at 2 + 200 = $CA. The distance of 200 is beyond the 127 a
// jr can reach, an error found only in pass 2. The row still shows the bytes 18 C8, C8 being that
// distance.
TEST(Listing, WrittenAfterPassTwoEvenWithErrorsButNotAfterFatalOnes)
{
    TempDir dir;
    dir.write("pass2.asm", " section \"c\", code\n jr far\n ds 200\nfar:\n");
    RunResult r = runAssembler({"-lout.lst", "-oout.o", "pass2.asm"});
    EXPECT_EQ(r.status, 5);
    // An error in pass 2 holds back the object file even though the listing is written.
    EXPECT_FALSE(dir.exists("out.o"));
    EXPECT_EQ(listingRows(dir.read("out.lst")), "; pass2.asm\n"
                                                "  0:0000                            0      1   section \"c\", code\n"
                                                "  0:0000  18 C8                     0      2   jr far\n"
                                                "  0:0002                            0      3   ds 200\n"
                                                "  0:00CA                            0      4  far:\n");

    // A failed pass 1 and a fatal error in pass 2 (DEF of a label, which
    // pass 2 knows from the start) leave the listing of before alone.
    const struct {
        const char* name;
        const char* source;
        const char* lastLine;
    } failing[] = {
        {"pass1.asm", " warn \"stop\"\n", "Assembly aborted in pass 1 (1 errors)!\n"},
        {"fatal.asm", " if def(later)\n endc\nlater:\n", "\t'later' is not allowed as argument to the DEF function\n"},
    };
    // Both failing runs name this same file as their listing, so its old text has to survive each
    // of them.
    dir.write("old.lst", "old");
    for (const auto& f : failing) {
        dir.write(f.name, f.source);
        r = runAssembler({"-lold.lst", f.name});
        EXPECT_EQ(r.status, 5) << f.name;
        EXPECT_TRUE(r.out.ends_with(f.lastLine)) << r.out;
        EXPECT_EQ(dir.read("old.lst"), "old") << f.name;
        // No temporary file may be left beside the old listing either.
        EXPECT_FALSE(dir.exists("old.lst.tmp")) << f.name;
    }
}

TEST(Listing, RowsShowTheFileAsWritten)
{
    TempDir dir;
    // Line ends of every kind, a comment, a last line without a line end;
    // space reserved without a fill value shows no bytes, with one it does.
    dir.write("rows.asm", " section \"c\", code\r\n ds 4 ; gap\r opt z7F\n ds 2\n\n db \"a;b\", 1");
    // The first ds moves the address to 4 without showing bytes. After opt z7F the second shows 7F
    // 7F and moves it to 6. The semicolon inside the string is data, 3B, and starts no comment.
    const RunResult r = runAssembler({"-lrows.lst", "rows.asm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(listingRows(dir.read("rows.lst")), "; rows.asm\n"
                                                 "  0:0000                            0      1   section \"c\", code\n"
                                                 "  0:0000                            0      2   ds 4 ; gap\n"
                                                 "  0:0004                            0      3   opt z7F\n"
                                                 "  0:0004  7F 7F                     0      4   ds 2\n"
                                                 "  0:0006                            0      5\n"
                                                 "  0:0006  61 3B 62 01               0      6   db \"a;b\", 1\n");
}

// The source embeds the time of assembly, so two runs can differ in their rows; the tables that
// follow the rows must not.
TEST(Listing, StableAcrossRunsAndOptionLetters)
{
    TempDir dir;
    dir.write("t.asm", " section \"c\", code\nnow: db \"{__TIME__}\", __LINE__\n");
    ASSERT_EQ(runAssembler({"-la.lst", "t.asm"}).status, 0);
    ASSERT_EQ(runAssembler({"-lb.lst", "t.asm"}).status, 0);
    const std::string first = dir.read("a.lst");
    // The text from this heading to the end of the file is compared, so the symbol table also has
    // to come last.
    EXPECT_EQ(first.substr(first.find("\n; symbols")),
              "\n; symbols\n; name  kind   section  value   linkage\n  now   label  0        $0000\n");
    // The bytes hold the time; only the symbols are compared across runs.
    EXPECT_EQ(first.substr(first.find("\n; sections")),
              dir.read("b.lst").substr(dir.read("b.lst").find("\n; sections")));

    // The file name has to be joined to the letter: a separate t.asm after it is not taken as the
    // option's value.
    for (const char* option : {"-l", "-M"}) {
        const RunResult r = runAssembler({option, "t.asm"});
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, std::string("*ERROR*\t :\n\tOption '") + option[1] + "' needs a file name\n");
    }
    // The letters beside them are other options (-L keeps every label) or
    // stay unknown.
    for (const char* option : {"-L", "-mx.d", "-Mx.d"}) {
        // The missing source tells the two outcomes apart. An accepted option gets as far as the
        // file that is not found, while an unknown one, here the lower-case m, stops the run
        // before that.
        const RunResult r = runAssembler({option, "-lx.lst", "missing.asm"});
        EXPECT_EQ(r.status, 5);
        if (option[1] == 'M' || option[1] == 'L')
            EXPECT_EQ(r.out, "Assembling missing.asm\nFile 'missing.asm' not found\n");
        else
            EXPECT_EQ(r.out, std::string("*ERROR*\t :\n\tUnknown option '") + option[1] + "'\n");
    }
}

// The folder in the listing's path does not exist, so the write fails after pass 2 has finished.
// The run then reports failure and leaves no object file, although the source itself has no
// errors.
TEST(Listing, UnwritableListingFailsTheRun)
{
    TempDir dir;
    dir.write("t.asm", " section \"c\", code\n nop\n");
    const RunResult r = runAssembler({"-lmissing/t.lst", "-ot.o", "t.asm"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "Output filename t.o\nAssembling t.asm\nPass 1...\nPass 2...\n"
                     "*ERROR*\t :\n\tCould not write listing file 'missing/t.lst': No such file or directory\n");
    EXPECT_FALSE(dir.exists("t.o"));
}

} // namespace

namespace {

// Outputs are compared with the main file, with included files and with each other.
TEST(Listing, OutputsNeverReplaceInputsOrEachOther)
{
    TempDir dir;
    dir.write("main.asm", " include \"inc/defs.inc\"\n");
    dir.write("inc/defs.inc", "X equ 1\n");
    const struct {
        // The path ./inc/../main.asm shows that files are matched by the place they lead to, not
        // by spelling; the message still quotes the option's path as typed.
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"-lmain.asm"}, "Output file 'main.asm' would overwrite 'main.asm'"},
        {{"-M./inc/../main.asm"}, "Output file './inc/../main.asm' would overwrite 'main.asm'"},
        {{"-linc/defs.inc"}, "Output file 'inc/defs.inc' would overwrite 'inc/defs.inc'"},
        {{"-lout.o", "-oout.o"}, "Output file 'out.o' would overwrite 'out.o'"},
        {{"-lx.d", "-Mx.d"}, "Output file 'x.d' would overwrite 'x.d'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("main.asm");
        const RunResult r = runAssembler(args);
        EXPECT_EQ(r.status, 5);
        // The text has to end right after pass 1, by which time the include has been read and
        // inc/defs.inc is known as an input. Pass 2 never starts.
        EXPECT_TRUE(r.out.ends_with("Pass 1...\n*ERROR*\t :\n\t" + std::string(c.message) + "\n")) << r.out;
    }
    // All the cases share one folder, so these checks after the loop cover every run: both inputs
    // are unchanged and neither disputed output was created.
    EXPECT_EQ(dir.read("main.asm"), " include \"inc/defs.inc\"\n");
    EXPECT_EQ(dir.read("inc/defs.inc"), "X equ 1\n");
    EXPECT_FALSE(dir.exists("out.o"));
    EXPECT_FALSE(dir.exists("x.d"));
}

} // namespace
