// TI-83 Plus programs run: a .8xp file is read back with libtifiles2, its
// body loaded at $9D93 of libz80ex's 64 KiB and run from $9D95 under a
// small stand-in for the OS, whose routines (reached through rst $28) draw
// on a 16 x 8 text screen. The program ends when it returns to the address
// the stand-in pushed; anything else ends the run with a clear message.
#include <gtest/gtest.h>

#if defined(QUORVEX_HAVE_Z80EX) && defined(QUORVEX_HAVE_TIFILES)

#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "link/linkrun.h"
#include "link/ti83os.h"
#include "link/ti8xp.h"
#include "link/tifiles_harness.h"
#include "testutil.h"

namespace {

constexpr uint16_t BcallVector = 0x0028;    // rst $28
constexpr uint16_t ReturnSentinel = 0x0001; // what the program's final ret returns to
constexpr uint16_t StackTop = 0xFFF0;
constexpr uint64_t DefaultCycleLimit = 5000000;

struct RunOutcome {
    bool ok = false;
    std::string error;               // why the run ended badly
    std::vector<std::string> screen; // Ti83ScreenRows rows of Ti83ScreenColumns characters
    uint64_t cycles = 0;
};

class Ti83Machine {
public:
    Ti83Machine(std::deque<uint8_t> keys, uint64_t cycleLimit)
        : os_([this](uint16_t a) { return memory_[a]; }, [this](uint16_t a, uint8_t v) { memory_[a] = v; },
              std::move(keys)),
          cycleLimit_(cycleLimit)
    {
        memory_.assign(0x10000, 0);
        cpu_ = z80ex_create(&Ti83Machine::readMemory, this, &Ti83Machine::writeMemory, this, &Ti83Machine::readPort,
                            this, &Ti83Machine::writePort, this, &Ti83Machine::readInterrupt, this);
    }
    ~Ti83Machine() { z80ex_destroy(cpu_); }
    Ti83Machine(const Ti83Machine&) = delete;
    Ti83Machine& operator=(const Ti83Machine&) = delete;

    // Loads the variable's data (length word, tokens, image) as the OS does
    // and runs the image from $9D95.
    RunOutcome run(const std::vector<uint8_t>& data)
    {
        RunOutcome outcome;
        if (data.size() < 4 || static_cast<std::size_t>(data[0] | data[1] << 8) != data.size() - 2)
            return fail(outcome, "the data's length word is wrong");
        if (data[2] != 0xBB || data[3] != 0x6D)
            return fail(outcome, "ERR:INVALID: the program does not begin with $BB $6D");
        const uint32_t end = Link8xpLoadAddress + static_cast<uint32_t>(data.size() - 2);
        if (end > 0x10000)
            return fail(outcome, "the program does not fit in memory");
        std::copy(data.begin() + 2, data.end(), memory_.begin() + Link8xpLoadAddress);

        z80ex_set_reg(cpu_, regSP, StackTop);
        push(ReturnSentinel);
        z80ex_set_reg(cpu_, regPC, Link8xpStart);
        while (true) {
            const uint16_t pc = z80ex_get_reg(cpu_, regPC);
            if (pc == ReturnSentinel) {
                if (z80ex_get_reg(cpu_, regSP) != StackTop)
                    return fail(outcome, "returned with an unbalanced stack");
                outcome.ok = true;
                break;
            }
            if (pc == BcallVector) {
                if (!bcall(outcome))
                    return outcome;
                continue;
            }
            if (pc < Link8xpStart || pc >= end)
                return fail(outcome, "jumped to " + ti83Hex4(pc) + ", outside the program (" + ti83Hex4(Link8xpStart) +
                                         " to " + ti83Hex4(end - 1) + ")");
            if (outcome.cycles >= cycleLimit_)
                return fail(outcome,
                            "still running after " + std::to_string(cycleLimit_) + " cycles, at " + ti83Hex4(pc));
            outcome.cycles += static_cast<uint64_t>(z80ex_step(cpu_));
        }
        outcome.screen = os_.screen();
        return outcome;
    }

private:
    RunOutcome& fail(RunOutcome& outcome, const std::string& error)
    {
        outcome.error = error;
        outcome.screen = os_.screen();
        return outcome;
    }

    void push(uint16_t value)
    {
        // Works as the Z80's push does: SP goes down by two and the low byte goes to the lower
        // address.
        const uint16_t sp = static_cast<uint16_t>(z80ex_get_reg(cpu_, regSP) - 2);
        z80ex_set_reg(cpu_, regSP, sp);
        memory_[sp] = static_cast<uint8_t>(value & 0xFF);
        memory_[static_cast<uint16_t>(sp + 1)] = static_cast<uint8_t>(value >> 8);
    }
    uint16_t word(uint16_t address) const
    {
        // address + 1 is computed as int, so without the cast $FFFF would lead to index $10000,
        // past the end of memory_.
        return static_cast<uint16_t>(memory_[address] | memory_[static_cast<uint16_t>(address + 1)] << 8);
    }

    // rst $28 pushed the address of the routine's word: run the routine
    // and return past that word.
    bool bcall(RunOutcome& outcome)
    {
        const uint16_t sp = z80ex_get_reg(cpu_, regSP);
        const uint16_t after = word(sp);
        const uint16_t routine = word(after);
        std::string error;
        if (!os_.call(cpu_, routine, static_cast<uint16_t>(after - 1), error)) {
            fail(outcome, error);
            return false;
        }
        z80ex_set_reg(cpu_, regSP, static_cast<uint16_t>(sp + 2));
        z80ex_set_reg(cpu_, regPC, static_cast<uint16_t>(after + 2));
        return true;
    }

    // Static because the C library takes plain function pointers; self is the machine given to
    // z80ex_create.
    static Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* self)
    {
        return static_cast<Ti83Machine*>(self)->memory_[addr];
    }
    static void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* self)
    {
        static_cast<Ti83Machine*>(self)->memory_[addr] = value;
    }
    // No ports are emulated: reads give $FF and writes are dropped.
    static Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
    static void writePort(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
    static Z80EX_BYTE readInterrupt(Z80EX_CONTEXT*, void*) { return 0xFF; }

    std::vector<uint8_t> memory_;
    Ti83TextOs os_;
    uint64_t cycleLimit_;
    Z80EX_CONTEXT* cpu_ = nullptr;
};

// Reads the file back with the library and runs it.
RunOutcome runFile(const std::string& path, std::deque<uint8_t> keys, uint64_t cycleLimit = DefaultCycleLimit)
{
    const TiReadBack back = tiReadBack(path);
    if (!back.ok) {
        RunOutcome outcome;
        // The prefix tells a file that could not be read from a program that ran badly.
        outcome.error = "read back: " + back.error;
        return outcome;
    }
    Ti83Machine machine(std::move(keys), cycleLimit);
    return machine.run(back.data);
}

// A program from hand-assembled bytes, through the file layout.
RunOutcome runImage(const std::vector<uint8_t>& image, std::deque<uint8_t> keys = {},
                    uint64_t cycleLimit = DefaultCycleLimit)
{
    Link8xpProgram program;
    program.name = "T";
    program.image = image;
    const Link8xpResult built = link8xpBuild(program);
    // EXPECT, because ASSERT returns without a value and so cannot be used in a function that
    // returns a result.
    EXPECT_TRUE(built.ok());
    TempDir dir;
    dir.write("T.8xp", std::string(built.bytes.begin(), built.bytes.end()));
    return runFile((dir.path() / "T.8xp").string(), std::move(keys), cycleLimit);
}

std::vector<std::string> screenOf(std::vector<std::string> rows)
{
    return ti83Screen(std::move(rows));
}

// The bundled example, built as its comment says: both files assembled with
// the include, linked to HELLO.8xp, which greets, asks for a key and shows
// the code of the key pressed.
TEST(Ti8xpRun, ExampleHelloRuns)
{
    const std::filesystem::path root = std::filesystem::path(QUORVEX_TEST_DATA) / "..";
    const std::filesystem::path example = root / "examples" / "hello83p";
    TempDir dir;
    for (const char* file : {"hello", "screen"}) {
        const RunResult run = runAssembler({"-i" + (root / "include").string() + "/", std::string("-o") + file + ".o",
                                            (example / (std::string(file) + ".asm")).string()});
        ASSERT_EQ(run.status, 0) << run.out;
    }
    const LinkRun link = runLink({"-o", "HELLO.8xp", "hello.o", "screen.o"});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.err, "");

    // The linker was given relative names, so this path relies on the current directory being that
    // of dir.
    const TiReadBack back = tiReadBack((dir.path() / "HELLO.8xp").string());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.name, "HELLO");
    EXPECT_EQ(back.type, Link8xpProtectedType);

    constexpr uint8_t KeyEnter = 0x05, KeyCapitalA = 0x9A;
    // The codes 5 and 154 have one and three digits, so both keys together check the padding on
    // the left. Each key gets its own machine.
    for (uint8_t key : {KeyEnter, KeyCapitalA}) {
        Ti83Machine machine({key}, DefaultCycleLimit);
        const RunOutcome outcome = machine.run(back.data);
        ASSERT_TRUE(outcome.ok) << outcome.error;
        const std::string code = std::to_string(key);
        EXPECT_EQ(outcome.screen, screenOf({"Hello, world!", "Press a key", std::string(5 - code.size(), ' ') + code}))
            << "key " << int(key);
    }
}

// The stand-in itself, on programs whose bytes are written out here.
TEST(Ti8xpRun, StandInRoutines)
{
    // The operand of ld hl is an absolute address: 25 bytes of code from $9D95 put the text at
    // $9DAE. Adding or removing an instruction moves the text, and the operand must follow.
    const std::vector<uint8_t> image = {
        0xEF, 0x40, 0x45, // bcall _ClrLCDFull
        0xEF, 0x58, 0x45, // bcall _HomeUp
        0x21, 0xAE, 0x9D, // ld hl, text ($9DAE)
        0xEF, 0x0A, 0x45, // bcall _PutS: 18 characters wrap into row 1
        0xEF, 0x2E, 0x45, // bcall _NewLine
        0xEF, 0x72, 0x49, // bcall _GetKey
        0x6F, 0x26, 0x00, // ld l, a / ld h, 0
        0xEF, 0x07, 0x45, // bcall _DispHL
        0xC9,             // ret
        'A',  'B',  'C',  'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 0,
    };
    const RunOutcome outcome = runImage(image, {154});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // The first 16 letters fill row 0, QR goes to row 1, _NewLine moves on to row 2, and the
    // scripted key 154 is shown there.
    EXPECT_EQ(outcome.screen, screenOf({"ABCDEFGHIJKLMNOP", "QR", "  154"}));
}

TEST(Ti8xpRun, BadEndsFailWithAClearMessage)
{
    const struct {
        const char* what;
        std::vector<uint8_t> image;
        std::deque<uint8_t> keys;
        std::string error;
    } cases[] = {
        {"an unknown routine", {0x00, 0xEF, 0x34, 0x12, 0xC9}, {}, "unknown OS routine $1234 called from $9D96"},
        {"an endless loop", {0x18, 0xFE}, {}, "still running after 100000 cycles, at $9D95"},
        {"a jump outside", {0xC3, 0x00, 0x80}, {}, "jumped to $8000, outside the program ($9D95 to $9D97)"},
        {"running off the end", {0x00}, {}, "jumped to $9D96, outside the program ($9D95 to $9D95)"},
        {"no key left", {0xEF, 0x72, 0x49, 0xC9}, {}, "_GetKey called from $9D95 with no scripted key left"},
        {"an unbalanced stack", {0x21, 0x01, 0x00, 0xE5, 0xE5, 0xC9}, {}, "returned with an unbalanced stack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fewer cycles than the default, so that the endless loop ends soon; its expected message
        // quotes this number.
        const RunOutcome outcome = runImage(c.image, c.keys, 100000);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
    }
}

// A source ported the TI way starts at $9D93 with the tokens itself: it
// links to the same file as the program written for $9D95, and runs.
TEST(Ti8xpRun, ProgramWithItsOwnTokensAtUserMemMinusTwo)
{
    TempDir dir;
    const std::string body = "\tld hl, text\n\tbcall _PutS\n\tret\ntext:\tdb \"Hi\", 0\n";
    const std::string bcall = "bcall:\tmacro\n\trst $28\n\tdw \\1\n\tendm\n_PutS\tequ\t$450A\n";
    dir.write("ti.asm", bcall + "\tsection \"main\", code[$9D93]\n\tdb $BB, $6D\n" + body);
    dir.write("plain.asm", bcall + "\tsection \"main\", code\n" + body);
    dir.write("doubled.asm", bcall + "\tsection \"main\", code\n\tdb $BB, $6D\n" + body);
    for (const char* name : {"ti", "plain", "doubled"}) {
        const RunResult run = runAssembler({std::string("-o") + name + ".o", std::string(name) + ".asm"});
        ASSERT_EQ(run.status, 0) << run.out;
    }
    for (const char* name : {"ti", "plain"}) {
        const LinkRun link = runLink({"-n", "PROG", "-o", std::string(name) + ".8xp", std::string(name) + ".o"});
        ASSERT_EQ(link.status, 0) << link.err;
        EXPECT_EQ(link.err, "") << name;
    }
    EXPECT_EQ(dir.read("ti.8xp"), dir.read("plain.8xp"));

    const TiReadBack back = tiReadBack((dir.path() / "ti.8xp").string());
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.name, "PROG");
    ASSERT_GE(back.data.size(), 5u);
    EXPECT_EQ(back.data[2], 0xBB);
    EXPECT_EQ(back.data[3], 0x6D);
    EXPECT_EQ(back.data[4], 0x21); // ld hl, text: the code follows the tokens once
    Ti83Machine machine({}, DefaultCycleLimit);
    const RunOutcome outcome = machine.run(back.data);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.screen, screenOf({"Hi"}));

    // At $9D95 the tokens would be doubled: linked as written, with a warning.
    const LinkRun doubled = runLink({"-n", "PROG", "-o", "doubled.8xp", "doubled.o"});
    EXPECT_EQ(doubled.status, 0);
    EXPECT_EQ(doubled.err,
              "doubled.o: warning: doubled.o section 0 (code, 12 bytes), first label 'text' begins with $BB $6D at "
              "$9D95: "
              "the linker writes these tokens in front of the program itself, so here they would run "
              "as code; leave them out, or start the section at $9D93\n");
    const TiReadBack twice = tiReadBack((dir.path() / "doubled.8xp").string());
    ASSERT_TRUE(twice.ok) << twice.error;
    EXPECT_EQ(twice.data.size(), back.data.size() + 2);
}

TEST(Ti8xpRun, RefusesABodyWithoutTheTokens)
{
    Ti83Machine machine({}, DefaultCycleLimit);
    // The length word 3 fits the 5 bytes, so the run gets past that check and fails on the tokens.
    const RunOutcome outcome = machine.run({0x03, 0x00, 0xC9, 0x00, 0x00});
    EXPECT_EQ(outcome.error, "ERR:INVALID: the program does not begin with $BB $6D");
}

} // namespace

#else

TEST(Ti8xpRun, NeedsTheLibraries)
{
    // Fails instead of skipping, so a build that cannot run the programs does not pass as tested.
    FAIL() << "built without libz80ex or libtifiles2: apt-get install -y libz80ex-dev libtifiles-dev pkg-config, "
              "then configure again";
}

#endif
