// One pass against two: the reason a run takes pass 2 (or none), and the
// same output, hints, status and object either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/onepass.h"
#include "driver/audit.h"
#include "input/context.h"
#include "parser/parser.h"
#include "testutil.h"

namespace {

// Assembles each small source twice in one process through auditRun, once with the last two flags
// false and once with both true, and demands that the two records show no difference. The second
// run also leaves its reason for taking pass 2, or None, in the global passTwoReason, which is
// compared with the expected one. A table covers what a source can contain; the later tests cover
// command line options, output names that clash with inputs, and the global work limit.
struct Outcome {
    PassTwoReason reason;
    AuditRecord one;
    AuditRecord two;
};

// The source assembled both ways with the options, then -omain.o main.asm
// (or with the options alone when whole is set).
Outcome assembleBothWays(const std::string& source, std::vector<std::string> options = {}, bool whole = false)
{
    // The folder has to outlive both runs, since each reads its sources by relative name and
    // writes its results there.
    TempDir dir;
    dir.write("main.asm", source);
    dir.write("lib.inc", "\tnop\n");
    std::vector<std::string> text{"quorvex"};
    text.insert(text.end(), options.begin(), options.end());
    // With whole set the caller's options already name the object and the source; appending them
    // again would give a second -o and a second source.
    if (!whole) {
        text.push_back("-omain.o");
        text.push_back("main.asm");
    }
    // argv points into the strings of text, so text must be complete before this loop and stay
    // unchanged until both runs are over.
    std::vector<char*> argv;
    for (std::string& a : text)
        argv.push_back(a.data());
    // The closing null follows the convention for argv; argc is taken from text and so does not
    // count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(text.size());
    Outcome outcome;
    // The run with both flags true comes last, because passTwoReason is a single global and the
    // value read below must be that run's.
    outcome.two = auditRun(argc, argv.data(), parseSource, false, false);
    outcome.one = auditRun(argc, argv.data(), parseSource, true, true);
    outcome.reason = passTwoReason;
    return outcome;
}

// Opens the section that the sources emit into. It must be defined above the table of cases, whose
// initializers use it: within one file, globals are initialized in order of definition.
const std::string Code = "\tsection \"code\", code\n";

// One source with the reason and exit status it must give. For example, "jr far" with "ds 200"
// behind it puts far at 2 + 200 = 202, a displacement of 202 - 2 = 200. That is above 127, so the
// case expects RelativeRange and status 5.
struct Case {
    const char* what;
    std::string source;
    PassTwoReason reason;
    int status;
};

// Sources that pass 1 completes alone, and the points where pass 2 has to
// run, each with the status both ways give.
const Case cases[] = {
    {"forward labels in every kind of operand",
     Code + "start:\tjp later\n\tld hl, later+2\n\tld a, [ix+later-start]\n\tdw later, later*2\n"
            "\tdb later\n\tjr later\n\tdjnz later\n\tld bc, bank(later)\n"
            "later:\tld de, start\n\tjr start\n",
     PassTwoReason::None, 0},
    {"forward local labels and the same local in two scopes",
     Code + "one:\tjr z, .skip\n\tjp .skip\n.skip:\tret\ntwo:\tdw .skip\n\tjr .skip\n.skip:\tret\n",
     PassTwoReason::None, 0},
    {"patches that wait for a local label, and names first met after them",
     Code +
         "early:\tnop\none:\tjp .x\n\tdw late, early\n\tld hl, bank(late) + .x\n.x:\tret\nlate:\tjp .y\n.y:\tdw one\n",
     PassTwoReason::None, 0},
    {"relative jumps whose programs are longer than a kept record holds",
     Code + "g:\tjr z, .a_long_local_name\n\tjr later_label_name + 1 - 1\n\tdjnz @ + 2\n.a_long_local_name:\tnop\n"
            "later_label_name:\tjr g\n",
     PassTwoReason::None, 0},
    {"an import that a later label defines", "\timport ext\n" + Code + "\tdw ext\n\tld a, ext\next:\tnop\n",
     PassTwoReason::None, 0},
    {"@ and a later label in one operand", Code + "\tnop\nhere:\tdw later - @\n\tjr @ + 2\nlater:\tnop\n",
     PassTwoReason::None, 0},
    {"big-endian words of later labels", Code + "\topt eb\n\tdw later\nlater:\tnop\n", PassTwoReason::OptionEndian, 0},
    {"later labels in other sections and exports",
     Code + "\tdw table\n\texport table, start\nstart:\tnop\n"
            "\tsection \"data\", code[$9000]\ntable:\tdb 1\n",
     PassTwoReason::None, 0},
    {"an include and a macro with a later label",
     Code + "go:\tmacro\n\tjp \\1\n\tendm\n\tgo later\n\tinclude \"lib.inc\"\n"
            "later:\tgo later\n",
     PassTwoReason::None, 0},
    {"a later equate in an operand", Code + "\tdw value\nvalue equ 5\n", PassTwoReason::ForwardKind, 5},
    {"a name that is never defined", Code + "\tjp nowhere\n", PassTwoReason::ForwardKind, 5},
    {"a later macro name in an operand", Code + "\tdw mac\nmac:\tmacro\n\tendm\n", PassTwoReason::ForwardKind, 5},
    {"a local label that its scope never defines", Code + "one:\tjp .x\ntwo:\n.x:\tret\n", PassTwoReason::ForwardKind,
     5},
    {"a relative jump to an equate defined before the scope ends", Code + "g:\tjr x\nx equ 5\nnext:\tnop\n",
     PassTwoReason::ForwardKind, 5},
    {"a relative jump to a later label of another section", Code + "\tjr far\n\tsection \"other\", code\nfar:\tnop\n",
     PassTwoReason::ForwardRelative, 5},
    {"a relative jump out of range forward", Code + "\tjr far\n\tds 200\nfar:\tnop\n", PassTwoReason::RelativeRange, 5},
    {"a relative jump out of range backward", Code + "back:\tds 200\n\tjr back\n", PassTwoReason::RelativeRange, 5},
    {"DEF of a later macro", Code + "\tif def(mac)\n\tnop\n\tendc\nmac:\tmacro\n\tendm\n", PassTwoReason::DefMiss, 0},
    {"DEF of a later equate", Code + "\tif def(v)\n\tnop\n\tendc\nv equ 1\n", PassTwoReason::None, 0},
    {"GLOBAL", Code + "\tglobal start, ext\nstart:\tdw ext\n", PassTwoReason::Global, 0},
    {"EXPORT of a name never defined", Code + "\texport nothing\n\tnop\n", PassTwoReason::ExportUndefined, 5},
    {"EXPORT of a later equate", Code + "\texport v\n\tnop\nv equ 3\n", PassTwoReason::None, 0},
    {"PURGE", Code + "v equ 1\n\tpurge v\nv equ 2\n\tdb v\n", PassTwoReason::Purge, 0},
    {"OPT d", Code + "\topt dX=3\n\tnop\n", PassTwoReason::OptionDefine, 0},
    {"SET on a label", Code + "\tdw lbl\nlbl:\tnop\nlbl set 4\n\tdb lbl\n", PassTwoReason::SetOnLabel, 5},
    {"a call of a name that is no macro", Code + "\tdw mac\nmac:\tnop\n\tmac\n", PassTwoReason::MacroCall, 0},
    {"a call of an OS routine's address, hinted in pass 2", Code + "\tcall $4540\n\tjp later\nlater:\tnop\n",
     PassTwoReason::PassTwoHint, 0},
    {"an error in pass 1 ends the run before", Code + "\tld a, 300\n\tjp later\nlater:\n", PassTwoReason::None, 5},
};

TEST(OnePass, ReasonAndResultsAreThoseOfTheTwoPasses)
{
    for (const Case& c : cases) {
        const Outcome o = assembleBothWays(c.source);
        // One side is made a std::string so that the texts are compared, not two pointers, and a
        // failure prints the reasons by name.
        EXPECT_EQ(passTwoReasonName(o.reason), std::string(passTwoReasonName(c.reason))) << c.what;
        // The table's status is checked on the two-pass record alone; the comparison below then
        // holds the other run to the same result.
        EXPECT_EQ(o.two.status, c.status) << c.what << "\n" << o.two.out;
        EXPECT_EQ(auditDifference(o.two, o.one), "") << c.what << "\n" << o.one.out;
    }
}

TEST(OnePass, OptionsThatNeedPassTwoTakeIt)
{
    // Pass 1 completes this source alone, as the first row with no options shows, so another
    // reason in a later row can come only from its option.
    const std::string source = Code + "\tjp later\nlater:\tnop\n";
    struct OptionCase {
        std::vector<std::string> options;
        PassTwoReason reason;
    };
    // -eb and -dX=1 need no second pass here, while "opt eb" and "opt dX=3" inside a source do, as
    // the table of cases above shows.
    const OptionCase options[] = {
        {{}, PassTwoReason::None},
        {{"-lmain.lst"}, PassTwoReason::Listing},
        {{"-Mmain.d"}, PassTwoReason::MakeRule},
        {{"-eb"}, PassTwoReason::None}, // read once, before pass 1
        {{"-dX=1"}, PassTwoReason::None},
    };
    for (const OptionCase& c : options) {
        const Outcome o = assembleBothWays(source, c.options);
        EXPECT_EQ(passTwoReasonName(o.reason), std::string(passTwoReasonName(c.reason))) << c.options.size();
        EXPECT_EQ(o.two.status, 0);
        EXPECT_EQ(auditDifference(o.two, o.one), "");
    }
}

TEST(OnePass, OutputNamesAreCheckedAsBeforePassTwo)
{
    // The include makes lib.inc an input too, so an object name can clash with a file known only
    // once the source has been read, not just with the one on the command line.
    const std::string source = Code + "\tjp later\n\tinclude \"lib.inc\"\nlater:\tnop\n";
    for (const char* object : {"-omain.asm", "-olib.inc"}) {
        const Outcome o = assembleBothWays(source, {object, "main.asm"}, true);
        EXPECT_EQ(o.two.status, 5) << object;
        EXPECT_NE(o.two.out.find("would overwrite"), std::string::npos) << o.two.out;
        EXPECT_EQ(auditDifference(o.two, o.one), "") << object;
    }
}

TEST(OnePass, AWorkLimitThatPassTwoWouldReachTakesPassTwo)
{
    // The repeated block gives pass 1 enough work that a limit can lie between the cost of one
    // pass and that of two.
    const std::string source = Code + "\trept 30\n\tnop\n\tendr\n";
    workLimit = 100; // pass 1 fits, both passes do not
    const Outcome tight = assembleBothWays(source);
    workLimit = 1000;
    const Outcome ample = assembleBothWays(source);
    // The limit is a global that outlasts the runs, so it is lifted again for the tests that
    // follow.
    workLimit = UINT64_MAX;
    EXPECT_EQ(tight.reason, PassTwoReason::WorkLimit);
    // The two-pass run fails on the limit. Stopping after pass 1 would give success instead, so
    // the other run must go on to pass 2 and fail in the same way.
    EXPECT_EQ(tight.two.status, 5);
    EXPECT_EQ(auditDifference(tight.two, tight.one), "");
    EXPECT_EQ(ample.reason, PassTwoReason::None);
    EXPECT_EQ(auditDifference(ample.two, ample.one), "");
}

} // namespace
