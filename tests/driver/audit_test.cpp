// The one-pass audit: both ways, the two-pass run's results passed on, an
// abort at any difference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/onepass.h"
#include "driver/audit.h"
#include "driver/driver.h"
#include "parser/parser.h"
#include "testutil.h"

namespace {

// The jp names a label defined two lines further down, so its address is still unknown when the
// line is first read. The printt gives standard output something to compare besides the object.
const char* const Source = "\tsection \"code\", code\n"
                           "start:\tjp later\n"
                           "\tprintt \"hello\\n\"\n"
                           "later:\tjr start\n";

// Every reading is the same, so the elapsed time is zero in both runs and their timing lines can
// be compared as text.
long fixedClock()
{
    return 1500;
}

struct AuditTest : ::testing::Test {
    // Filled when the fixture is constructed, before SetUp replaces the clock. TearDown also runs
    // after a failed test, so neither the fixed clock nor the audit variable reaches the next one.
    ClockFunction saved = driverClock;
    void SetUp() override { driverClock = fixedClock; }
    void TearDown() override
    {
        driverClock = saved;
        unsetenv(OnePassAuditVariable);
    }
};

TEST_F(AuditTest, AnAuditedRunPrintsAndWritesWhatThePlainRunDoes)
{
    TempDir dir;
    dir.write("main.asm", Source);
    const RunResult plain = runAssembler({"-omain.o", "main.asm"});
    const std::string object = dir.read("main.o");
    // With the first object gone, the main.o read at the end can only come from the audited run.
    std::remove("main.o");
    setenv(OnePassAuditVariable, "1", 1);
    const RunResult audited = runAssembler({"-omain.o", "main.asm"});
    EXPECT_EQ(audited.status, 0);
    EXPECT_EQ(audited.out, plain.out); // once, not twice
    EXPECT_EQ(audited.err, plain.err);
    EXPECT_EQ(dir.read("main.o"), object);
}

TEST_F(AuditTest, DifferencesAreNamed)
{
    const AuditRecord base{0, "Pass 1...\n", "", "OBJ", "file"};
    struct Case {
        AuditRecord other;
        const char* named;
    };
    // Each record changes one field of base. The offset is that of the first unequal byte, counted
    // from 0: "Pass 1..." and "Pass 1.." agree up to byte 7 and part at 8. Where one text is the
    // start of the other, as OBJ and OBJX, it is the length of the shorter.
    const Case cases[] = {
        {{5, "Pass 1...\n", "", "OBJ", "file"}, "status differs: 0 and 5"},
        {{0, "Pass 1..\n", "", "OBJ", "file"}, "standard output differs at byte 8"},
        {{0, "Pass 1...\n", "hint", "OBJ", "file"}, "hints differs at byte 0"},
        {{0, "Pass 1...\n", "", "OBJX", "file"}, "object differs at byte 3 (two passes: 3 bytes, one pass: 4 bytes)"},
        {{0, "Pass 1...\n", "", "OBJ", "fill"}, "files written differs at byte 3"},
    };
    EXPECT_EQ(auditDifference(base, base), "");
    for (const Case& c : cases)
        EXPECT_NE(auditDifference(base, c.other).find(c.named), std::string::npos) << c.named;
}

// A pass body that prints one thing more in the third pass it reads: the
// one-pass run (after the two of the two-pass run) differs.
int passesRead = 0;
int bodyThatDrifts()
{
    if (++passesRead == 3)
        std::fputs("drift\n", stdout);
    return parseSource();
}

TEST_F(AuditTest, ADifferenceAbortsTheProgram)
{
    TempDir dir;
    dir.write("main.asm", Source);
    std::string program = "quorvex", output = "-omain.o", source = "main.asm";
    // The strings are named variables because argv needs writable characters that outlive the
    // call. The closing null is not part of the count of 3.
    char* argv[] = {program.data(), output.data(), source.data(), nullptr};
    // The death test runs the block in a child process and matches the text against its standard
    // error. The abort and the raised passesRead therefore stay out of the test program itself.
    EXPECT_DEATH(
        {
            passesRead = 0;
            resetAssembler();
            assemblerMainAudited(3, argv, bodyThatDrifts);
        },
        "one-pass audit failed:\nstandard output differs");
}

} // namespace
