// The context stack: include path search, entering and leaving files,
// macros and repeat blocks, line numbers, arguments and suffixes, and the
// nesting limit.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "input/buffer.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "lexer/tokens.h"
#include "parser/block.h"
#include "symbols/define.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"
#include "testutil.h"

namespace {

// Drives the context stack first by direct calls, then through whole assembler runs whose error
// traces show the same nesting. Entering a file, macro or repeat block saves the current name,
// line and buffer on the stack; endOfBuffer either starts the next run of a repeat or returns to
// the saved context, and gives true once nothing is left to read. With no parser running in the
// direct tests, they set currentLine themselves. All this state is global, so the fixture resets
// it before and after each test.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAssembler();
        initTokenTables();
    }
    void TearDown() override { resetAssembler(); }

    // A null result becomes a visible marker, which keeps an absent argument apart from an empty
    // one.
    static std::string arg(int index)
    {
        const std::string* text = getMacroArg(index);
        return text ? *text : "<absent>";
    }

    // Starts at the cursor, so it shows only what is still unread, including pushed-back text.
    static std::string bufferText() { return std::string(currentBuffer->cursor); }

    static void repeat(int32_t count, const std::string& body) { startRepeat(count, std::string(body), body.size()); }
};

TEST_F(ContextTest, LocateFileSearchOrder)
{
    TempDir dir;
    dir.write("inc/defs.asm", "");
    dir.write("incdefs.asm", "");
    dir.write("lib/only.asm", "");

    // The path and the name are joined with nothing between them.
    addIncludePath("inc");
    std::string name = "defs.asm";
    EXPECT_TRUE(locateFile(name));
    EXPECT_EQ(name, "incdefs.asm");

    // Drops the path "inc" too; left in front of "inc/", it would find incdefs.asm again.
    resetContexts();
    addIncludePath("inc/");
    name = "defs.asm";
    EXPECT_TRUE(locateFile(name));
    EXPECT_EQ(name, "inc/defs.asm");

    // The working directory comes first, then the paths in order.
    dir.write("defs.asm", "");
    // Set anew before each search, because a successful one replaces the name with the path it
    // found.
    name = "defs.asm";
    EXPECT_TRUE(locateFile(name));
    EXPECT_EQ(name, "defs.asm");

    addIncludePath("lib/");
    name = "only.asm";
    EXPECT_TRUE(locateFile(name));
    EXPECT_EQ(name, "lib/only.asm");

    name = "missing.asm";
    EXPECT_FALSE(locateFile(name));
    // A failed search leaves the name as it was given.
    EXPECT_EQ(name, "missing.asm");
}

TEST_F(ContextTest, IncludePathsAndNamesHaveNoFixedLimit)
{
    TempDir dir;
    // The directory part has 402 characters and the whole path 606, while each single component
    // stays at about 200, which common file systems accept.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    dir.write(deep + std::string(200, 'f') + ".asm", "");
    for (int i = 0; i < 20; i++)
        addIncludePath(("none" + std::to_string(i) + "/").c_str());
    addIncludePath(deep.c_str());
    std::string name = std::string(200, 'f') + ".asm";
    EXPECT_TRUE(locateFile(name));
    EXPECT_EQ(name, deep + std::string(200, 'f') + ".asm");
}

TEST_F(ContextTest, MainFileIsTheOnlyContext)
{
    TempDir dir;
    dir.write("inc/src.asm", " nop\n");
    addIncludePath("inc/");
    ASSERT_TRUE(openMainFile("src.asm"));
    EXPECT_EQ(currentName, "inc/src.asm");
    EXPECT_EQ(currentLine, 1);
    EXPECT_TRUE(contextStack.empty());
    EXPECT_EQ(bufferText(), " nop\n\n"); // the loader appends a line feed

    EXPECT_FALSE(openMainFile("missing.asm"));
    EXPECT_TRUE(contextStack.empty());
}

TEST_F(ContextTest, IncludedFileStartsAtLineZeroAndReturns)
{
    TempDir dir;
    dir.write("main.asm", " include\n");
    dir.write("inc/part.asm", "x\n");
    addIncludePath("inc/");
    ASSERT_TRUE(openMainFile("main.asm"));
    currentLine = 7;

    // An include that fails must leave the stack and the line number untouched, so that the
    // including file can go on.
    EXPECT_FALSE(includeFile("missing.asm"));
    EXPECT_TRUE(contextStack.empty());
    EXPECT_EQ(currentLine, 7);

    ASSERT_TRUE(includeFile("part.asm"));
    EXPECT_EQ(currentName, "inc/part.asm");
    EXPECT_EQ(currentLine, 0);
    // The first line feed is pushed back in front of the text: reading it takes the line from 0 to
    // 1. The last one is the loader's.
    EXPECT_EQ(bufferText(), "\nx\n\n");
    ASSERT_EQ(contextStack.size(), 1u);
    EXPECT_EQ(contextStack[0].name, "main.asm");
    EXPECT_EQ(contextStack[0].line, 7);

    // A line number reached inside the included file must not leak into main.asm, which gets its 7
    // back.
    currentLine = 2;
    EXPECT_FALSE(endOfBuffer());
    EXPECT_EQ(currentName, "main.asm");
    EXPECT_EQ(currentLine, 7); // a file restores the saved line
    EXPECT_EQ(bufferText(), " include\n\n");
    EXPECT_TRUE(contextStack.empty());
    // With the stack empty there is no context to return to, so the end of this buffer is the end
    // of all input.
    EXPECT_TRUE(endOfBuffer());
}

TEST_F(ContextTest, ArgumentsAndSuffixesThroughMacroAndRepeat)
{
    TempDir dir;
    dir.write("main.asm", "\n");
    ASSERT_TRUE(openMainFile("main.asm"));
    currentLine = 5;
    // Arguments are collected as pending first; invokeMacro makes them the current ones.
    addMacroArg("a");
    addMacroArg("b");
    addMacroArg("c");
    invokeMacro("m", "BODY");
    EXPECT_EQ(currentName, "m");
    EXPECT_EQ(currentLine, -1);
    EXPECT_EQ(bufferText(), "BODY");
    EXPECT_EQ(countMacroArgs(), 3);
    EXPECT_EQ(arg(1), "a");
    // Index -1 is the unique suffix. The macro takes number 0, so the three runs of the repeat
    // below get 1, 2 and 3.
    EXPECT_EQ(arg(-1), "_0");
    EXPECT_EQ(arg(0), "<absent>");

    // A repeat block inside the macro shifts its own copies.
    currentLine = 2;
    repeat(3, "R\n");
    EXPECT_EQ(currentKind, ContextKind::RepeatContext);
    EXPECT_EQ(currentName, "m");
    EXPECT_EQ(currentLine, 0);
    const char* expectedFirst[] = {"a", "b", "c"};
    for (int run = 0; run < 3; run++) {
        EXPECT_EQ(bufferText(), "R\n");
        EXPECT_EQ(arg(1), expectedFirst[run]) << run;
        EXPECT_EQ(arg(-1), "_" + std::to_string(run + 1)) << run;
        // The shift carries over to the next run of the same block, so argument 1 reads a, b, c in
        // turn.
        shiftMacroArgs();
        currentLine += 1; // the parser completes the body's line
        // False even after the last run, since the macro around the block still has text to read.
        EXPECT_FALSE(endOfBuffer());
        if (run < 2) {
            EXPECT_EQ(currentLine, run + 1); // runs count on
        }
    }
    EXPECT_EQ(currentKind, ContextKind::MacroContext);
    EXPECT_EQ(currentLine, 3); // saved line + 1
    // The macro's own arguments and suffix come back unshifted, although the block shifted three
    // times.
    EXPECT_EQ(arg(1), "a");
    EXPECT_EQ(arg(-1), "_0");
    EXPECT_EQ(bufferText(), "BODY");

    EXPECT_FALSE(endOfBuffer());
    EXPECT_EQ(currentKind, ContextKind::FileContext);
    EXPECT_EQ(currentName, "main.asm");
    // Leaving a macro also gives the saved line plus one, 5 + 1, unlike leaving an included file.
    EXPECT_EQ(currentLine, 6);
    EXPECT_EQ(arg(1), "<absent>");
    EXPECT_EQ(arg(-1), "<absent>");
    EXPECT_EQ(countMacroArgs(), 0);
    // One number for the macro and three for the runs.
    EXPECT_EQ(uniqueCounter, 4);
}

TEST_F(ContextTest, RepeatInFileLeavesItsLastSuffix)
{
    TempDir dir;
    dir.write("main.asm", "\n");
    ASSERT_TRUE(openMainFile("main.asm"));
    repeat(2, "x");
    EXPECT_FALSE(endOfBuffer());
    EXPECT_FALSE(endOfBuffer());
    EXPECT_TRUE(contextStack.empty());
    // The file had no suffix of its own to return to, so that of the second run stays; inside a
    // macro the macro's suffix would be back.
    EXPECT_EQ(arg(-1), "_1");

    // The next pass numbers from 0 again.
    resetSymbolsForPass2();
    ASSERT_TRUE(openMainFile("main.asm"));
    EXPECT_EQ(uniqueCounter, 0);
}

TEST_F(ContextTest, ZeroAndNegativeRepeatCountsRunNothing)
{
    TempDir dir;
    dir.write("main.asm", "\n");
    ASSERT_TRUE(openMainFile("main.asm"));
    const RunResult zero = captureStdout([] { repeat(0, "x"); });
    EXPECT_EQ(zero.out, "");
    EXPECT_TRUE(contextStack.empty());

    const RunResult negative = captureStdout([] { repeat(-1, "x"); });
    // Fatal errors end with status 5; -1 shows that the call came back after reporting, so this
    // error is counted but does not stop the assembler.
    EXPECT_EQ(negative.status, -1);
    EXPECT_EQ(negative.out, "*ERROR*\tmain.asm(1) :\n\tREPT count must not be negative\n");
    EXPECT_EQ(errorCount, 1);
    EXPECT_TRUE(contextStack.empty());
    // A block that never runs uses up no suffix number.
    EXPECT_EQ(uniqueCounter, 0);
}

TEST_F(ContextTest, OpenMainFileEmptiesTheStack)
{
    TempDir dir;
    dir.write("main.asm", "\n");
    ASSERT_TRUE(openMainFile("main.asm"));
    repeat(2, "x");
    ASSERT_TRUE(includeFile("main.asm"));
    // The stack holds only the contexts below the current one: the file under the repeat, and the
    // repeat under the included file.
    EXPECT_EQ(contextStack.size(), 2u);
    resetSymbolsForPass2();
    ASSERT_TRUE(openMainFile("main.asm"));
    EXPECT_TRUE(contextStack.empty());
    EXPECT_EQ(currentKind, ContextKind::FileContext);
    EXPECT_EQ(currentLine, 1);
}

// Counts matches that do not overlap. The part must not be empty, or the search would never move
// forward.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The size is compared first, since the subtraction would wrap around for a text shorter than
    // the end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(NestingLimit, EndlessMacroAndIncludeAreFatal)
{
    // Both sources are written to self.asm, so the second one includes itself and the first calls
    // its own macro without end.
    const std::pair<const char*, const char*> sources[] = {
        {"rec: macro\n rec\n endm\n rec\n", "rec(1) :\n\tMaximum nesting depth exceeded\n"},
        {" include \"self.asm\"\n", "self.asm(1) :\n\tMaximum nesting depth exceeded\n"},
    };
    for (const auto& [source, end] : sources) {
        TempDir dir;
        dir.write("self.asm", source);
        const RunResult r = runAssembler({"self.asm"});
        EXPECT_EQ(r.status, 5) << source;
        EXPECT_TRUE(endsWith(r.out, end)) << source << r.out.substr(0, 200);
        // Every open context but the current one is in the trace.
        EXPECT_EQ(count(r.out, " -> "), MaxContextDepth - 1) << source;
    }
}

TEST(ContextTrace, LinesOfIncludesMacrosAndRepeats)
{
    TempDir dir;
    dir.write("main.asm", " include \"part.asm\"\nmac: macro\n warn \"in macro\"\n endm\n mac\n rept 2\n warn "
                          "\"r\\@\"\n endr\n warn \"after\"\n");
    dir.write("inc/part.asm", "\n warn \"included\"\n");
    const RunResult r = runAssembler({"-iinc/", "main.asm"});
    EXPECT_EQ(r.status, 5);
    // The macro call used suffix 0, so the repeat runs print r_1 and r_2. Their line number counts
    // on from run to run, giving 1 and then 2.
    const char* expected = "*ERROR*\tmain.asm(1) -> inc/part.asm(2) :\n\tincluded\n"
                           "*ERROR*\tmain.asm(5) -> mac(1) :\n\tin macro\n"
                           "*ERROR*\tmain.asm(7) -> main.asm(1) :\n\tr_1\n"
                           "*ERROR*\tmain.asm(7) -> main.asm(2) :\n\tr_2\n"
                           "*ERROR*\tmain.asm(9) :\n\tafter\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST(MacroArgs, TenthArgumentIsRefused)
{
    resetAssembler();
    const RunResult r = captureStdout([] {
        for (int i = 1; i <= 10; i++)
            addMacroArg(std::to_string(i).c_str());
    });
    // No file is open, so the name before the line number is empty.
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tA maximum of 9 arguments allowed\n");
    activatePendingArgs();
    // The refused tenth argument has not replaced or disturbed the nine before it.
    EXPECT_EQ(countMacroArgs(), 9);
    EXPECT_EQ(*getMacroArg(9), "9");
    // Pending slots are empty again after activation.
    for (const ArgText& slot : macroArgs.pending.arg)
        EXPECT_EQ(slot.get(), nullptr);
    shiftMacroArgs();
    EXPECT_EQ(countMacroArgs(), 8);
    EXPECT_EQ(*getMacroArg(1), "2");
    // After a shift the last slot is absent, not a repeat of the old ninth argument.
    EXPECT_EQ(getMacroArg(9), nullptr);
    resetAssembler();
}

TEST(MacroArgs, SuffixAndAbsentArguments)
{
    resetAssembler();
    // The suffix is pending like the arguments and becomes visible only with the activation below.
    makeUniqueSuffix(41);
    addMacroArg(nullptr); // an absent argument leaves the slot for the next
    addMacroArg("");
    activatePendingArgs();
    EXPECT_EQ(*getMacroArg(-1), "_41");
    EXPECT_EQ(*getMacroArg(1), "");
    EXPECT_EQ(countMacroArgs(), 1);
    shiftMacroArgs();
    shiftMacroArgs(); // nothing left: nothing visible changes
    EXPECT_EQ(countMacroArgs(), 0);
    // Shifting moves the arguments only; the suffix stays until the arguments are released.
    EXPECT_EQ(*getMacroArg(-1), "_41");
    releaseMacroArgs();
    EXPECT_EQ(getMacroArg(-1), nullptr);
    // These tests have no fixture, so they clear the global state themselves for whichever test
    // runs next.
    resetAssembler();
}

} // namespace
