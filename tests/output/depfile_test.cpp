// The make rule: its target, make's escapes, and when it is written.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "output/depfile.h"
#include "output/object.h"
#include "testutil.h"

namespace {

TEST(DepFile, TargetAndEscapes)
{
    // Without -o the target comes from the source's name, whatever an
    // earlier run left as the object's name.
    resetAssembler();
    const struct {
        const char* source;
        const char* target;
    } targets[] = {
        {"prog.asm", "prog.o"}, {"a.b.asm", "a.b.o"},       {"dir.v2/prog", "dir.v2/prog.o"},
        {"noext", "noext.o"},   {"../x/y.z80", "../x/y.o"},
    };
    for (const auto& t : targets)
        EXPECT_EQ(depTargetName(t.source), t.target) << t.source;
    objSetOutputName("out/game.obj");
    EXPECT_EQ(depTargetName("prog.asm"), "out/game.obj");
    resetAssembler();
    EXPECT_EQ(depEscape("my game$1#.o"), "my\\ game$$1\\#.o");
    EXPECT_EQ(depEscape("tab\there"), "tab\\\there");
}

TEST(DepFile, WrittenAfterSuccessOnly)
{
    TempDir dir;
    dir.write("inc.asm", "X equ 1\n");
    dir.write("ok.asm", " include \"inc.asm\"\n");
    dir.write("bad.asm", " include \"inc.asm\"\n warn \"no\"\n");
    // Without -o the target is the source's name with .o.
    ASSERT_EQ(runAssembler({"-Mok.d", "ok.asm"}).status, 0);
    EXPECT_EQ(dir.read("ok.d"), "ok.o: ok.asm inc.asm\n\ninc.asm:\n");
    dir.write("bad.d", "old");
    EXPECT_EQ(runAssembler({"-Mbad.d", "bad.asm"}).status, 5);
    EXPECT_EQ(dir.read("bad.d"), "old");

    // A rule that cannot be written fails the run, and takes the object with it.
    const RunResult r = runAssembler({"-Mmissing/ok.d", "-ook.o", "ok.asm"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.out.find("\n*ERROR*\t :\n\tCould not write dependency file 'missing/ok.d': No such file or directory\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(dir.exists("ok.o"));
}

} // namespace
