// The label file of --labels: its lines for records built here, and for a
// three-file program assembled with -L, against the map and against pasmo's
// symbol table of the same program written as one source.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/linkfixture.h"
#include "link/linkrun.h"
#include "parser/z80_harness.h"
#include "reader/objbytes.h"
#include "testutil.h"

namespace {

// Names carried by several objects are qualified by the object's stem, and
// by its place where stems repeat; constants have no address; the labels of
// a bank are comments after a line naming it, since the emulator would put
// them on another page.
TEST(LinkLabels, QualifiedNamesConstantsAndBanks)
{
    ObjReadFile a =
        objectOf({code(4), code(2, 0x4000, 2)}, {label("loop", 0, 1), exported("main", 0, 0), exported("K", -1, 7),
                                                 label("far", 1, 1), label("@", 0, 3)});
    ObjReadFile b = objectOf({code(2)}, {label("loop", 0, 0), label("only", 0, 1)});
    ObjReadFile c = objectOf({code(1)}, {label("loop", 0, 0), label("far", 0, 0)});
    // Names no assembler writes stay one token on their line.
    ObjReadFile d = objectOf({code(1)}, {label(";odd name\n", 0, 0)});
    LinkResult result = linkObjects({{"x/a.o", a}, {"lib/b.obj", b}, {"y/a.o", c}, {"d.o", d}});
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    EXPECT_EQ(linkWriteLabels(result), "main = $9D95\n"
                                       "a#1:loop = $9D96\n"
                                       "b:loop = $9D99\n"
                                       "only = $9D9A\n"
                                       "a#3:far = $9D9B\n"
                                       "a#3:loop = $9D9B\n"
                                       "\\x3bodd\\x20name\\x0a = $9D9C\n"
                                       "; bank 2\n"
                                       "; a#1:far = $4001\n");
}

// A local symbol stays its object's: it resolves no other object's import,
// and the same local name in two objects is no clash.
TEST(LinkLabels, LocalsResolveNoImport)
{
    ObjReadFile a = objectOf({code(2)}, {label("print", 0, 0), label("loop", 0, 1)});
    ObjReadFile b = objectOf({code(2)}, {label("loop", 0, 0), imported("print")});
    b.sections[0].patches.push_back({"b.asm", 1, 0, PatchKind::WordLittle, rpnSym(1)});
    LinkResult result = linkObjects({{"a.o", a}, {"b.o", b}});
    EXPECT_EQ(lines(result),
              (std::vector<std::string>{
                  "b.asm:1: error: 'print' is not defined: imported by b.o and exported by no object",
                  "b.asm:1: hint: a.o defines 'print' without exporting it: write 'export print' there, or end its "
                  "label with '::'"}));
}

struct Ran {
    int status = -1;
    std::string out;
};

Ran shell(const TempDir& dir, const std::string& command)
{
    Ran ran;
    const int raw = std::system((command + " > cmd.out 2>&1").c_str());
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ran.out = dir.read("cmd.out");
    return ran;
}

// "NAME = $XXXX" lines (comments skipped) as name -> value.
std::map<std::string, uint32_t> labelLines(const std::string& text)
{
    std::map<std::string, uint32_t> labels;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        const std::size_t equals = line.find(" = $");
        EXPECT_NE(equals, std::string::npos) << line;
        labels[line.substr(0, equals)] = static_cast<uint32_t>(std::stoul(line.substr(equals + 4), nullptr, 16));
    }
    return labels;
}

const char* const MainSource = R"(	import print, msg, LEN
	section "main", code
start:	ld hl, msg
	ld b, LEN
	call print
.loop:	djnz .loop
	ld [score], a
	jr done
done:	ret
	section "vars", bss
score:	ds 2
best:	ds 1
)";

const char* const LibSource = R"(LEN	equ	2
	export	LEN
	section "lib", code
print::	ld a, [hl]
.next:	inc hl
	djnz .next
	jr done
done:	ret
msg::	db "Hi"
)";

const char* const TailSource = R"(	section "tail", code
tail:	ld a, 1
.loop:	jr .loop
)";

// The same program as one source: the two labels named done become
// main_done and lib_done, the bss labels equates at their addresses.
const char* const PasmoSource = R"(score	equ	$9872
best	equ	$9874
	org	$9D95
start:	ld hl, msg
	ld b, 2
	call print
start.loop:	djnz start.loop
	ld [score], a
	jr main_done
main_done:	ret
print:	ld a, [hl]
print.next:	inc hl
	djnz print.next
	jr lib_done
lib_done:	ret
msg:	db "Hi"
tail:	ld a, 1
tail.loop:	jr tail.loop
)";

TEST(LinkLabels, ThreeFilesAgainstTheMapAndPasmo)
{
    TempDir dir;
    dir.write("main.asm", MainSource);
    dir.write("lib.asm", LibSource);
    dir.write("tail.asm", TailSource);
    for (const char* name : {"main", "lib", "tail"}) {
        const RunResult run = runAssembler({"-L", std::string("-o") + name + ".o", std::string(name) + ".asm"});
        ASSERT_EQ(run.status, 0) << run.out;
    }
    const LinkRun run =
        runLink({"-o", "prog.8xp", "-m", "prog.map", "--labels", "prog.lab", "main.o", "lib.o", "tail.o"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = dir.read("prog.lab");
    EXPECT_EQ(text, "score = $9872\n"
                    "best = $9874\n"
                    "start = $9D95\n"
                    "start.loop = $9D9D\n"
                    "main:done = $9DA4\n"
                    "print = $9DA5\n"
                    "print.next = $9DA6\n"
                    "lib:done = $9DAB\n"
                    "msg = $9DAC\n"
                    "tail = $9DAE\n"
                    "tail.loop = $9DB0\n");
    const std::map<std::string, uint32_t> labels = labelLines(text);

    // The map lists the same names at the same addresses, under their sections.
    std::multiset<std::pair<std::string, uint32_t>> inMap, inLabels;
    std::istringstream map(dir.read("prog.map"));
    for (std::string line; std::getline(map, line);) {
        if (line.rfind("  $", 0) != 0)
            continue;
        const std::size_t blank = line.find(' ', 3), colon = line.find(':', blank);
        inMap.emplace(line.substr(blank + 1, colon - blank - 1), std::stoul(line.substr(3, blank - 3), nullptr, 16));
    }
    for (const auto& [name, value] : labels)
        inLabels.emplace(name.substr(name.find(':') + 1), value);
    EXPECT_EQ(inMap, inLabels);

    // pasmo's symbol table: "name<tabs>EQU 0XXXXH".
    const auto pasmo = z80FindOnPath("pasmo");
    ASSERT_TRUE(pasmo) << "pasmo is not on PATH; install it with: apt-get install -y pasmo";
    dir.write("one.asm", PasmoSource);
    const Ran ran = shell(dir, pasmo->string() + " --bracket one.asm one.bin one.sym");
    ASSERT_EQ(ran.status, 0) << ran.out;
    std::map<std::string, uint32_t> reference;
    std::istringstream sym(dir.read("one.sym"));
    for (std::string name, equ, value; sym >> name >> equ >> value;)
        reference[name] = static_cast<uint32_t>(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
    std::map<std::string, uint32_t> renamed;
    for (const auto& [name, value] : labels)
        renamed[name == "main:done" ? "main_done" : name == "lib:done" ? "lib_done" : name] = value;
    EXPECT_EQ(renamed, reference);
}

// A Flash application: page 0's labels lie in the Flash window, which the
// emulator gives to the app named like the label file; the other pages'
// are comments under their page.
TEST(LinkLabels, FlashApplication)
{
    TempDir dir;
    dir.write("app.asm", "\tsection \"main\", code\nstart:\tld a, 1\n.loop:\tjr .loop\n"
                         "\tsection \"vars\", bss\nbuf:\tds 2\n");
    dir.write("page.asm", "\tsection \"p1\", code, bank[1]\nfar:\tret\n.x:\tnop\n");
    for (const char* name : {"app", "page"}) {
        const RunResult run = runAssembler({"-L", std::string("-o") + name + ".o", std::string(name) + ".asm"});
        ASSERT_EQ(run.status, 0) << run.out;
    }
    LinkRun run = runLink({"-o", "QVXTEST.8xk", "--labels", "QvxTest.lab", "app.o", "page.o"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("QvxTest.lab"), "start = $4080\n"
                                       "start.loop = $4082\n"
                                       "buf = $9872\n"
                                       "; page 1\n"
                                       "; far = $4000\n"
                                       "; far.x = $4001\n");

    // The name's trailing blanks do not count; another name is a warning.
    run = runLink({"-n", "Qvx ", "-o", "t.8xk", "--labels", "qvx2.lab", "app.o", "page.o"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    run = runLink({"-o", "QVXTEST.8xk", "--labels", "out/test.lab", "--", "app.o", "page.o"});
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "quorvex-link: warning: the label file 'out/test.lab' does not begin with the app's name 'QVXTEST': "
              "the emulator gives the labels of page 0 to the app whose name begins the file's name");
}

struct LabelOptionCase {
    std::vector<std::string> args;
    const char* message;
};

TEST(LinkLabels, OptionErrorsWriteNothing)
{
    TempDir dir;
    dir.write("a.asm", "\tsection \"c\", code\nstart:\tret\n");
    ASSERT_EQ(runAssembler({"-oa.o", "a.asm"}).status, 0);
    const LabelOptionCase cases[] = {
        {{"-o", "x.bin", "--labels", "./x.bin", "a.o"},
         "the label file './x.bin' and the output 'x.bin' are the same file"},
        {{"-m", "x.map", "--labels=x.map", "a.o"}, "the label file 'x.map' and the map 'x.map' are the same file"},
        {{"--labels", "./a.o", "a.o"}, "the label file './a.o' would overwrite the input 'a.o'"},
        {{"--labels=", "a.o"}, "--labels: the label file name is empty"},
    };
    for (const LabelOptionCase& c : cases) {
        const LinkRun run = runLink(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("quorvex-link: error: ") + c.message + "\n");
    }
    EXPECT_FALSE(dir.exists("x.bin") || dir.exists("x.map"));

    // A link that fails writes no label file either; one that works, the
    // labels its object carries (without -L: the exported and referenced).
    dir.write("b.asm", "\timport gone\n\tsection \"c\", code\n\tdw gone\n");
    ASSERT_EQ(runAssembler({"-ob.o", "b.asm"}).status, 0);
    EXPECT_EQ(runLink({"--labels", "p.lab", "a.o", "b.o"}).status, 1);
    EXPECT_FALSE(dir.exists("p.lab"));
    EXPECT_EQ(runLink({"--labels", "p.lab", "a.o"}).status, 0);
    EXPECT_EQ(dir.read("p.lab"), "");
}

} // namespace
