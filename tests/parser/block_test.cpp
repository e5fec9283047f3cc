// Raw-text capture of REPT and MACRO bodies and the skipping of IF branches.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "input/buffer.h"
#include "input/context.h"
#include "parser/block.h"
#include "testutil.h"

namespace {

class BlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetAssembler();
        currentLine = 1;
    }
    void TearDown() override { resetAssembler(); }

    // Makes text the current buffer, the cursor at its start, in place of
    // the one before.
    void read(const std::string& text)
    {
        if (currentBuffer)
            releaseBuffer(currentBuffer);
        setCurrentBuffer(createTextBuffer(text.data(), text.size()));
    }
    std::string rest() const { return currentBuffer->cursor; }
};

TEST_F(BlockTest, RepeatBodies)
{
    struct Case {
        const char* text;
        const char* body;
        const char* rest;
        int lines; // line feeds counted in the body
    };
    const Case cases[] = {
        {" db 1\n endr\nnext", " db 1\n ", "\nnext", 1},
        {"endr\n", "", "\n", 0},                                                 // empty body
        {" rept 2\n nop\n endr\n ENDR x", " rept 2\n nop\n endr\n ", " x", 3},   // nested, any case
        {" db \"endr\"\n Endr\n", " db \"endr\"\n ", "\n", 1},                   // a block word in a string
        {" db \"a\\\" endr\"\n endr\n", " db \"a\\\" endr\"\n ", "\n", 1},       // escaped quote
        {" endrx xendr lbl:endr\n endr\n", " endrx xendr lbl:endr\n ", "\n", 1}, // glued words
        {" db \"\n endr\n \" \n endr\n", " db \"\n endr\n \" \n ", "\n", 3},     // an open quote spans lines
    };
    for (const Case& c : cases) {
        SetUp();
        read(c.text);
        ASSERT_TRUE(captureRepeatBody()) << c.text;
        EXPECT_EQ(capturedBlock.text, c.body) << c.text;
        EXPECT_EQ(capturedBlock.length, capturedBlock.text.size());
        EXPECT_EQ(rest(), c.rest) << c.text;
        EXPECT_EQ(currentLine, 1 + c.lines) << c.text;
    }
}

TEST_F(BlockTest, MacroBodyStartsWithTheRestOfItsLine)
{
    read("\n ld a, \\1\n macro\n endm\n endm tail");
    ASSERT_TRUE(captureMacroBody());
    EXPECT_EQ(capturedBlock.text, "\n ld a, \\1\n macro\n endm\n ");
    EXPECT_EQ(rest(), " tail");
    EXPECT_EQ(currentLine, 5);
}

TEST_F(BlockTest, UnterminatedBlocksReportAtTheirOpeningLine)
{
    read(" nop\n nop\n");
    const RunResult r = captureStdout([] { EXPECT_FALSE(captureRepeatBody()); });
    EXPECT_EQ(r.out, "*ERROR*\t(1) :\n\tUnterminated REPT block\n");
    EXPECT_EQ(rest(), "");
    EXPECT_EQ(currentLine, 3);

    read("x");
    EXPECT_EQ(captureStdout([] { EXPECT_FALSE(captureMacroBody()); }).out,
              "*ERROR*\t(3) :\n\tUnterminated MACRO definition\n");
}

TEST_F(BlockTest, FalseBranchStopsAfterElseOrOnEndc)
{
    struct Case {
        const char* text;
        const char* rest; // from the pushed-back line feed on
        int line;         // the line feed pushed back is not counted: the parser counts it
    };
    const Case cases[] = {
        {" nop\n else\n db 1\n endc\n", "\n\n db 1\n endc\n", 1},      // past ELSE
        {" nop\n endc\n", "\nendc\n", 1},                              // onto ENDC
        {" if 1\n else\n endc\n else x\n endc\n", "\n x\n endc\n", 3}, // nested ELSE ignored
        {" if(1)\n endc\n endc\n", "\nendc\n endc\n", 1},              // if( is no block word
        {" db \"endc\"\n endc\n", "\nendc\n", 1},
        {" nop\n", "\n", 1}, // the buffer ends first
    };
    for (const Case& c : cases) {
        SetUp();
        read(c.text);
        skipFalseBranch();
        EXPECT_EQ(rest(), c.rest) << c.text;
        EXPECT_EQ(currentLine, c.line) << c.text;
    }
}

TEST_F(BlockTest, ElseBranchSkipsToItsEndc)
{
    read(" db 1\n else\n if 0\n endc\n ENDC\n");
    skipElseBranch();
    EXPECT_EQ(rest(), "\nENDC\n");
    EXPECT_EQ(currentLine, 4);
}

} // namespace
