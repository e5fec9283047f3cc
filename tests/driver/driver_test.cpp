// The driver's command line, pass sequence and report, run in-process.
#include <gtest/gtest.h>

#include "base/diag.h"
#include "driver/driver.h"
#include "input/context.h"
#include "testutil.h"

namespace {

const char* const usageText =
    "Quorvex v1.10 (part of Varnel 1.2)\n\nUsage: quorvex [options] asmfile\n"
    "Options:\n"
    "\t-h\t\tThis text\n"
    "\t-i<path>\tExtra include path\n"
    "\t-o<file>\tWrite objectoutput to <file>\n"
    "\t-e(l|b)\t\tChange endianness (CAUTION!)\n"
    "\t-g<ASCI>\tChange the four characters used for graphics\n\t\t\tconstants (default is 0123)\n"
    "\t-b<AS>\t\tChange the two characters used for binary constants\n\t\t\t(default is 01)\n"
    "\t-z<hx>\t\tSet the byte value (hex format) used for uninitialised\n\t\t\tdata (default is ? for random)\n"
    "\t-d<sym[=#]>\tDefine 'sym' and optionally set it to # (equ)\n";

// Replaces the figures of the timing line, which depend on the clock.
std::string maskTiming(std::string out)
{
    // Output without a success line, as from a failed run, comes back unchanged.
    const std::string key = "Success! ";
    const auto at = out.find(key);
    if (at == std::string::npos)
        return out;
    const auto in = out.find(" lines in ", at);
    const auto end = out.find('\n', at);
    // The line count is kept and the rest up to the line feed replaced: "Success! 3 lines in 0.01
    // seconds (...)" becomes "Success! 3 lines in #".
    return out.substr(0, in) + " lines in #" + out.substr(end);
}

// The clock returns whatever the test stores here, the same at the start and the end of a run, so
// a run measured with it takes no time.
long fixedTicks;
long fixedClock()
{
    return fixedTicks;
}

TEST(Driver, UsageTextAndStatus)
{
    // A call without arguments is a request for help and no error: it prints the usage text and
    // ends with status 0.
    EXPECT_EQ(runAssembler({}).out, usageText);
    EXPECT_EQ(runAssembler({}).status, 0);
    // -h after an option that took effect; options after -h are not read.
    const RunResult r = runAssembler({"-oout.o", "-h", "-x", "src.asm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Output filename out.o\n") + usageText);
}

TEST(Driver, CommandLineErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Among the values, -z100 is hexadecimal 256, one more than a byte holds. The last two cases
    // show the order of work: -o is announced before the lack of a source name is noticed, and a
    // missing source file is only found after the "Assembling" line.
    const Case cases[] = {
        {{"-x", "a.asm"}, "*ERROR*\t :\n\tUnknown option 'x'\n"},
        {{"-b0", "a.asm"}, "*ERROR*\t :\n\tMust specify exactly 2 characters for option 'b'\n"},
        {{"-g012", "a.asm"}, "*ERROR*\t :\n\tMust specify exactly 4 characters for option 'g'\n"},
        {{"-z100", "a.asm"}, "*ERROR*\t :\n\tInvalid argument for option 'z'\n"},
        {{"-ex", "a.asm"}, "*ERROR*\t :\n\tArgument to option -e must be 'b' or 'l'\n"},
        {{"-oa.o"}, "Output filename a.o\n*ERROR*\t :\n\tNo source file name given\n"},
        {{"missing.asm"}, "Assembling missing.asm\nFile 'missing.asm' not found\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const RunResult r = runAssembler(c.args);
        EXPECT_EQ(r.status, 5) << c.out;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Driver, SuccessfulRunAndIgnoredArguments)
{
    TempDir dir;
    // The loader appends a line feed: "\n\n" reads as three lines.
    dir.write("a.asm", "\n\n");
    // -o twice: both announced, the second used; arguments after the
    // source name are ignored even when they look like options.
    const RunResult r = runAssembler({"-ofirst.o", "-osecond.o", "a.asm", "-x", "junk"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(maskTiming(r.out), "Output filename first.o\nOutput filename second.o\nAssembling a.asm\n"
                                 "Pass 1...\nPass 2...\nSuccess! 3 lines in #\n\n");
    EXPECT_FALSE(dir.exists("first.o"));
    // The length is given because the literal holds zero bytes, at the first of which a plain C
    // string would end: four letters and eight zeros make 12. This is the whole object of a source
    // without sections.
    EXPECT_EQ(dir.read("second.o"), std::string("VRX2\0\0\0\0\0\0\0\0", 12));
}

TEST(Driver, WithoutOutputNameNothingIsWritten)
{
    TempDir dir;
    dir.write("a.asm", " section \"c\", code\n nop\n");
    const RunResult r = runAssembler({"a.asm"});
    EXPECT_EQ(r.status, 0);
    // The one directory entry is a.asm. The source has a section with an instruction in it, so
    // there was content for an object, and only the missing -o keeps it from being written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Driver, TimingLineTruncates)
{
    struct Case {
        long ticks;
        int32_t lines;
        const char* out;
    };
    // Seconds are cut to hundredths and the rate is lines * 60000000 / ticks, also cut. For
    // 1234000 ticks and 10 lines that is 1.23 seconds and 486.2, printed as 486. The third case
    // gives a rate of 60000000000, which does not fit in 32 bits.
    const Case cases[] = {
        // Microseconds; both parts truncated.
        {1234000, 10, "Success! 10 lines in 1.23 seconds (486 lines/minute)\n"},
        {999999, 1, "Success! 1 lines in 0.99 seconds (60 lines/minute)\n"},
        {1000, 1000000, "Success! 1000000 lines in 0.00 seconds (60000000000 lines/minute)\n"},
        // No tick counts as one: a rate, never INFINITY.
        {0, 7, "Success! 7 lines in 0.00 seconds (420000000 lines/minute)\n"},
        {1, 7, "Success! 7 lines in 0.00 seconds (420000000 lines/minute)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(captureStdout([&] { printTimingLine(c.ticks, c.lines); }).out, c.out);
}

TEST(Driver, ClockFeedsTimingLine)
{
    TempDir dir;
    dir.write("a.asm", "\n");
    const ClockFunction saved = driverClock;
    fixedTicks = 0;
    driverClock = fixedClock;
    const RunResult r = runAssembler({"a.asm"});
    // Put back before the check, so later tests get the real clock whatever the outcome.
    driverClock = saved;
    // The file's single line feed reads as two lines, and an elapsed time of 0 counts as one tick:
    // 2 * 60000000 = 120000000.
    EXPECT_EQ(r.out, "Assembling a.asm\nPass 1...\nPass 2...\n"
                     "Success! 2 lines in 0.00 seconds (120000000 lines/minute)\n\n");
}

TEST(Driver, FailedPassesReportTheirErrors)
{
    TempDir dir;
    dir.write("warn.asm", " warn \"one\"\n warn \"two\"\n");
    RunResult r = runAssembler({"warn.asm"});
    EXPECT_EQ(r.status, 5);
    // A warn counts as an error but does not stop the pass: the second line is still read and
    // reported, then the run ends before pass 2.
    EXPECT_EQ(r.out, "Assembling warn.asm\nPass 1...\n*ERROR*\twarn.asm(1) :\n\tone\n"
                     "*ERROR*\twarn.asm(2) :\n\ttwo\nAssembly aborted in pass 1 (2 errors)!\n");

    dir.write("if.asm", " if 1\n");
    r = runAssembler({"if.asm"});
    EXPECT_EQ(r.status, 5);
    // The balance of if and endc is checked when the pass ends, so the report carries no file or
    // line. It also stands in place of the "Assembly aborted" line.
    EXPECT_EQ(r.out, "Assembling if.asm\nPass 1...\n*ERROR*\t:\tUnterminated IF construct (1 levels)!\n");

    dir.write("endc.asm", " endc\n");
    r = runAssembler({"endc.asm"});
    // A lone endc is not reported where it stands; it takes the level count below zero, and the
    // same check at the end of the pass finds it.
    EXPECT_EQ(r.out, "Assembling endc.asm\nPass 1...\n*ERROR*\t:\tUnterminated IF construct (-1 levels)!\n");
}

TEST(Diagnostics, TraceLayoutAndFatal)
{
    TempDir dir;
    dir.write("inc.asm", "\n fail \"stop here\"\n");
    // The warn after the include must leave no trace in the output, since the fail inside inc.asm
    // ends the run at once.
    dir.write("main.asm", " section \"c\", code\n include \"inc.asm\"\n warn \"never\"\n");
    const RunResult r = runAssembler({"main.asm"});
    EXPECT_EQ(r.status, 5);
    // A fatal error prints one report and no "Assembly aborted" line.
    EXPECT_EQ(r.out, "Assembling main.asm\nPass 1...\n*ERROR*\tmain.asm(2) -> inc.asm(2) :\n\tstop here\n");
}

TEST(Diagnostics, MessageTextIsBoundedWhateverTheName)
{
    const std::string longName(5000, 'n');
    const std::string text = formatMessage("'%s' not defined", longName.c_str());
    // The text is cut at the end to one character less than MessageTextSize, and its beginning,
    // the opening quote and the start of the name, is kept.
    EXPECT_EQ(text.size(), MessageTextSize - 1);
    EXPECT_EQ(text.substr(0, 3), "'nn");
}

} // namespace
