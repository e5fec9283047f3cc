// Flash applications run: a .8xk read back with libtifiles2 has its pages
// installed in a TI-83 Plus memory map in libz80ex (port 6 selects the
// Flash page seen at $4000-$7FFF, RAM at $8000-$FFFF; relative page k on
// physical page $15 - k, as the OS installs apps) and runs from $4080. A
// stand-in OS answers rst $28: a word below $4000 is an entry of the app's
// branch table on page 0 (the window switches to the entry's page for the
// call and back after it), others are the text routines of link/ti83os.h.
// The app ends with bjump _JForceCmdNoChar; anything else ends the run
// with a clear message.
#include <gtest/gtest.h>

#if defined(QUORVEX_HAVE_Z80EX) && defined(QUORVEX_HAVE_TIFILES)

#include <z80ex/z80ex.h>

#include <filesystem>
#include <map>

#include "link/appcheck.h"
#include "link/linkrun.h"
#include "link/ti83os.h"
#include "link/ti8xk.h"
#include "link/tifiles_harness.h"
#include "testutil.h"

namespace {

// Executes app pages on an emulated Z80 and compares the text screen or the reason for stopping.
// Before each instruction Ti83AppMachine::run looks at the program counter: the OS vectors and two
// planted return addresses are handled in C++, and any other address must lie on an app page. A
// bcall either opens a Frame and switches port6_ to the target page, or goes to Ti83TextOs, which
// works through the machine's own read and write. Faults collect in error_, which ends the run.
constexpr uint16_t BcallVector = 0x0028;     // rst $28
constexpr uint16_t BjumpVector = 0x0050;     // call $50
constexpr uint16_t BranchReturn = 0x0030;    // where a branch table call returns to the stand-in
constexpr uint16_t AppEndedWithRet = 0x0001; // pushed below the app's start: an app must not return
constexpr uint16_t JForceCmdNoChar = 0x4027;
constexpr uint8_t TopAppPage = 0x15; // the TI-83 Plus's first app page
// Only the low five bits select a page, so writing $35 to port 6 shows page $15.
constexpr uint8_t FlashPageMask = 0x1F;
constexpr uint16_t StackTop = 0xFFF0;
// Turns an app that never ends into a failed test instead of a hanging one.
constexpr uint64_t CycleLimit = 2000000;

// The screen is filled in on failure too, so that a test can see how far the app came. The error
// is empty when ok is true.
struct AppOutcome {
    bool ok = false;
    std::string error;
    std::vector<std::string> screen;
};

// Holds the memory, the page register and the processor for one run. The z80ex callbacks and the
// two functions given to os_ keep a pointer to this object, which is why it must not be copied.
class Ti83AppMachine {
public:
    // os_ is built before ram_ has its size, which works because its constructor only stores the
    // two functions and clears its own screen. The empty last argument is the key script, so a
    // _GetKey call ends the run with an error.
    explicit Ti83AppMachine(const std::vector<std::vector<uint8_t>>& pages)
        : pages_(pages), os_([this](uint16_t a) { return read(a); }, [this](uint16_t a, uint8_t v) { write(a, v); }, {})
    {
        ram_.assign(0x8000, 0);
        cpu_ = z80ex_create(&Ti83AppMachine::readMemory, this, &Ti83AppMachine::writeMemory, this,
                            &Ti83AppMachine::readPort, this, &Ti83AppMachine::writePort, this,
                            &Ti83AppMachine::readInterrupt, this);
    }
    ~Ti83AppMachine() { z80ex_destroy(cpu_); }
    Ti83AppMachine(const Ti83AppMachine&) = delete;
    Ti83AppMachine& operator=(const Ti83AppMachine&) = delete;

    AppOutcome run()
    {
        AppOutcome outcome;
        // Relative page 0 has to be in the window before the first fetch at $4080.
        port6_ = TopAppPage;
        z80ex_set_reg(cpu_, regSP, StackTop);
        // The word goes to $FFEE. A final ret in the app pops it and lands on $0001, which the
        // loop recognises.
        push(AppEndedWithRet);
        z80ex_set_reg(cpu_, regPC, Link8xkStart);
        for (uint64_t cycles = 0;;) {
            // A memory callback cannot stop z80ex in the middle of an instruction, so a bad write
            // only records its error. It is picked up here, before the next address is judged, and
            // is reported instead of any later consequence.
            if (!error_.empty())
                return fail(outcome, error_);
            const uint16_t pc = z80ex_get_reg(cpu_, regPC);
            if (pc == BcallVector) {
                if (!bcall())
                    return fail(outcome, error_);
                continue;
            }
            // A routine called through the branch table has returned: its ret popped the word that
            // bcall pushed. The last frame is closed first, so nested calls restore their pages in
            // reverse order. The empty check covers an app that gets to $0030 by itself.
            if (pc == BranchReturn) {
                if (frames_.empty())
                    return fail(outcome, "returned to the branch table's return address with no call open");
                port6_ = frames_.back().page;
                z80ex_set_reg(cpu_, regPC, frames_.back().address);
                frames_.pop_back();
                continue;
            }
            if (pc == BjumpVector) {
                // The call pushed the address of the word behind it. The call is three bytes long,
                // so the message subtracts 3 to name where it stands.
                const uint16_t after = pop();
                const uint16_t routine = word(after);
                if (routine != JForceCmdNoChar)
                    return fail(outcome, "unknown bjump " + ti83Hex4(routine) + " from " + ti83Hex4(after - 3));
                outcome.ok = true;
                break;
            }
            if (pc == AppEndedWithRet)
                return fail(outcome, "the app returned with ret: an app ends with bjump _JForceCmdNoChar");
            // Both the address and the page are checked, since an app can switch its own page
            // away. After ld a,2 and out (6),a at $4080 the next fetch would be $4084 on page $02,
            // which the app does not own.
            if (pc < LinkPageStart || pc >= LinkPageStart + LinkPageSize || !isAppPage(port6_))
                return fail(outcome,
                            "jumped to " + ti83Hex4(pc) + " on page " + ti83Hex4(port6_) + ", outside the app");
            if (cycles >= CycleLimit)
                return fail(outcome,
                            "still running after " + std::to_string(CycleLimit) + " cycles, at " + ti83Hex4(pc));
            // Only emulated instructions count; the calls handled above take no cycles.
            cycles += static_cast<uint64_t>(z80ex_step(cpu_));
        }
        outcome.screen = os_.screen();
        return outcome;
    }

private:
    // Kept outside the Z80 stack, so the app sees just one return word for a branch table call, as
    // for a plain call.
    struct Frame {
        uint16_t address; // where the bcall returns to
        uint8_t page;     // the page in the window before it
    };

    // Leaves ok false and returns the caller's own outcome, so that run can fail in a single
    // statement.
    AppOutcome& fail(AppOutcome& outcome, const std::string& error)
    {
        outcome.error = error;
        outcome.screen = os_.screen();
        return outcome;
    }

    // The relative page of a physical one, or -1 when it is not the app's.
    int appPage(uint8_t physical) const
    {
        // Apps are installed downwards from $15. With two pages, $15 gives 0 and $14 gives 1,
        // while $13 gives 2 and $16 gives -1, both outside the app.
        const int relative = TopAppPage - physical;
        return relative >= 0 && relative < static_cast<int>(pages_.size()) ? relative : -1;
    }
    bool isAppPage(uint8_t physical) const { return appPage(physical) >= 0; }

    uint8_t read(uint16_t address) const
    {
        if (address >= 0x8000)
            return ram_[address - 0x8000];
        if (address < LinkPageStart)
            return 0xFF; // the boot and OS code is not emulated
        const int page = appPage(port6_);
        if (page < 0)
            return 0xFF;
        const std::vector<uint8_t>& bytes = pages_[static_cast<std::size_t>(page)];
        const std::size_t offset = address - LinkPageStart;
        // The last page may be shorter than the window; the rest reads as $FF, as erased Flash
        // does.
        return offset < bytes.size() ? bytes[offset] : 0xFF;
    }
    // The first bad write is the one kept, and the value is dropped. Pushes come through here as
    // well, so a stack pointer that has run into Flash is also caught.
    void write(uint16_t address, uint8_t value)
    {
        if (address >= 0x8000)
            ram_[address - 0x8000] = value;
        else if (error_.empty())
            error_ = "wrote to " + ti83Hex4(address) + ", which is Flash or ROM";
    }
    uint16_t word(uint16_t address) const
    {
        // Low byte first; the cast makes the second address wrap from $FFFF to $0000.
        return static_cast<uint16_t>(read(address) | read(static_cast<uint16_t>(address + 1)) << 8);
    }
    void push(uint16_t value)
    {
        const uint16_t sp = static_cast<uint16_t>(z80ex_get_reg(cpu_, regSP) - 2);
        z80ex_set_reg(cpu_, regSP, sp);
        write(sp, static_cast<uint8_t>(value));
        write(static_cast<uint16_t>(sp + 1), static_cast<uint8_t>(value >> 8));
    }
    uint16_t pop()
    {
        const uint16_t sp = z80ex_get_reg(cpu_, regSP);
        z80ex_set_reg(cpu_, regSP, static_cast<uint16_t>(sp + 2));
        return word(sp);
    }

    // rst $28 pushed the address of the routine's word.
    bool bcall()
    {
        const uint16_t after = pop();
        // The word is read through the window, so this has to happen while port6_ still shows the
        // caller's page.
        const uint16_t routine = word(after);
        if (routine < LinkPageStart) {
            // The app's own branch table, on page 0 whatever the window shows.
            const std::vector<uint8_t>& zero = pages_[0];
            // All three bytes of the entry must exist, because page 0 may be shorter than a full
            // page when it is the last one.
            if (routine + 3u > zero.size()) {
                error_ = "bcall " + ti83Hex4(routine) + " from " + ti83Hex4(after - 1) + " lies past page 0's bytes";
                return false;
            }
            const uint16_t address = static_cast<uint16_t>(zero[routine] | zero[routine + 1u] << 8);
            const uint8_t page = zero[routine + 2u];
            // The page is checked before it is turned into a physical number; page 5 of a two-page
            // app would otherwise select page $10.
            if (address < LinkPageStart || address >= LinkPageStart + LinkPageSize || page >= pages_.size()) {
                error_ = "branch table entry " + ti83Hex4(routine) + " called from " + ti83Hex4(after - 1) + " names " +
                         ti83Hex4(address) + " on page " + std::to_string(page) + ", not in the app";
                return false;
            }
            // The caller's page is saved before port6_ changes. The return address skips the word:
            // for an rst at $4080, after is $4081 and the app goes on at $4083.
            frames_.push_back({static_cast<uint16_t>(after + 2), port6_});
            // Takes the place of the word popped above, so the stack is as deep as the rst left
            // it.
            push(BranchReturn);
            port6_ = static_cast<uint8_t>(TopAppPage - page);
            z80ex_set_reg(cpu_, regPC, address);
            return true;
        }
        // While an OS routine runs, the OS's page is in the window: the
        // app's text there cannot be read.
        auto textInRam = [](uint16_t hl, std::string& error) {
            if (hl >= LinkPageStart && hl < LinkPageStart + LinkPageSize) {
                error = "_PutS reads the text at " + ti83Hex4(hl) +
                        " in the Flash window, where the OS's own page is during a bcall: copy it to RAM";
                return false;
            }
            return true;
        };
        // The routine runs to its end in C++, and its return word is already popped, so only the
        // program counter is left to set.
        if (!os_.call(cpu_, routine, static_cast<uint16_t>(after - 1), error_, textInRam))
            return false;
        z80ex_set_reg(cpu_, regPC, static_cast<uint16_t>(after + 2));
        return true;
    }

    // z80ex takes plain function pointers, so these are static and get the machine through self.
    // The unnamed int is not used: opcode fetches and data reads are served alike.
    static Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* self)
    {
        return static_cast<Ti83AppMachine*>(self)->read(addr);
    }
    static void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* self)
    {
        static_cast<Ti83AppMachine*>(self)->write(addr, value);
    }
    static Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* self)
    {
        auto* machine = static_cast<Ti83AppMachine*>(self);
        // Only the low byte names the port, as out (n),a puts the accumulator in the high byte:
        // with a = 2 the port arrives as $0206.
        return (port & 0xFF) == 6 ? machine->port6_ : 0xFF;
    }
    static void writePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* self)
    {
        auto* machine = static_cast<Ti83AppMachine*>(self);
        if ((port & 0xFF) == 6)
            machine->port6_ = value & FlashPageMask;
    }
    // z80ex_create takes this callback, but run only steps the processor and raises no interrupt.
    static Z80EX_BYTE readInterrupt(Z80EX_CONTEXT*, void*) { return 0xFF; }

    std::vector<std::vector<uint8_t>> pages_;
    std::vector<uint8_t> ram_;
    // A physical page number; appPage turns it into an index into pages_.
    uint8_t port6_ = TopAppPage;
    std::vector<Frame> frames_;
    std::string error_;
    Ti83TextOs os_;
    Z80EX_CONTEXT* cpu_ = nullptr;
};

// Every run gets a new machine, so no RAM, page or screen carries over from one case to the next.
AppOutcome runPages(const std::vector<std::vector<uint8_t>>& pages)
{
    Ti83AppMachine machine(pages);
    return machine.run();
}

// The bundled two-page example, built as its comment says.
TEST(Ti8xkRun, ExampleFlashAppRuns)
{
    if (!appKeyPath())
        GTEST_SKIP() << "no shared folder with keys/0104.key beside the sources";
    const std::filesystem::path root = std::filesystem::path(QUORVEX_TEST_DATA) / "..";
    const std::filesystem::path example = root / "examples" / "flashapp";
    TempDir dir;
    for (const char* file : {"app", "page1"}) {
        // The sources are named by full path and the objects by a relative one, so nothing is
        // written into the example's directory.
        const RunResult run = runAssembler({"-i" + (root / "include").string() + "/", std::string("-o") + file + ".o",
                                            (example / (std::string(file) + ".asm")).string()});
        ASSERT_EQ(run.status, 0) << run.out;
    }
    const LinkRun link = runLink({"-o", "HELLOAPP.8xk", "app.o", "page1.o"});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.err, "");
    const AppCheck check = appCheck("HELLOAPP.8xk");
    ASSERT_TRUE(check.ok()) << check.error;
    EXPECT_EQ(check.name, "HELLOAPP");
    ASSERT_EQ(check.pages.size(), 2u);

    const AppOutcome outcome = runPages(check.pages);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // _DispHL prints a number five wide, hence the three spaces. 20 is $14, the physical page on
    // which relative page 1 is installed.
    EXPECT_EQ(outcome.screen, ti83Screen({"Hello, Flash!", "from page 1", "Running on page", "   20"}));
}

// The stand-in itself, on pages written out here.
TEST(Ti8xkRun, BadEndsFailWithAClearMessage)
{
    // Lays out a full page 0: the 128-byte header, the code at $4080 and the table at offset $100,
    // which a bcall reaches with the bytes EF 00 01. The resize would cut off code longer than 128
    // bytes.
    auto page0 = [](std::vector<uint8_t> code, std::vector<uint8_t> table = {}) {
        std::vector<uint8_t> page = link8xkHeader("T", 1, 1, false, 2);
        page.insert(page.end(), code.begin(), code.end());
        page.resize(0x100, 0);
        page.insert(page.end(), table.begin(), table.end());
        page.resize(Link8xkPageSize, 0);
        return page;
    };
    const std::vector<uint8_t> page1 = {0x3C, 0xC9}; // inc a / ret
    // call $0050 followed by the word $4027, the bjump that ends an app properly.
    const std::vector<uint8_t> end = {0xCD, 0x50, 0x00, 0x27, 0x40};
    auto with = [&](std::vector<uint8_t> code) {
        code.insert(code.end(), end.begin(), end.end());
        return code;
    };
    // In the first case the entry 00 40 01 leads to $4000 on page 1; its ret goes through $0030
    // back to $4083, where the ending stands. The other cases each stop at a different check, and
    // their addresses follow from code that starts at $4080.
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> pages;
        std::string error; // "" : ends well
    } cases[] = {
        {"a call through the table", {page0(with({0xEF, 0x00, 0x01}), {0x00, 0x40, 0x01}), page1}, ""},
        {"an entry off the app",
         {page0({0xEF, 0x00, 0x01}, {0x00, 0x40, 0x05}), page1},
         "branch table entry $0100 called from $4080 names $4000 on page 5, not in the app"},
        {"an unknown routine", {page0({0xEF, 0x34, 0x52}), page1}, "unknown OS routine $5234 called from $4080"},
        {"text in Flash",
         {page0({0x21, 0x00, 0x41, 0xEF, 0x0A, 0x45}), page1},
         "_PutS reads the text at $4100 in the Flash window, where the OS's own page is during a bcall: copy it to "
         "RAM"},
        {"a jump into RAM", {page0({0xC3, 0x00, 0x90}), page1}, "jumped to $9000 on page $0015, outside the app"},
        {"a page outside the app",
         {page0({0x3E, 0x02, 0xD3, 0x06}), page1},
         "jumped to $4084 on page $0002, outside the app"},
        {"an endless loop", {page0({0x18, 0xFE}), page1}, "still running after 2000000 cycles, at $4080"},
        {"a ret", {page0({0xC9}), page1}, "the app returned with ret: an app ends with bjump _JForceCmdNoChar"},
        {"a write to Flash", {page0({0x32, 0x00, 0x40}), page1}, "wrote to $4000, which is Flash or ROM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppOutcome outcome = runPages(c.pages);
        EXPECT_EQ(outcome.ok, c.error.empty());
        EXPECT_EQ(outcome.error, c.error);
    }
}

} // namespace

#else

// Fails rather than skips, so a build that lacks either library cannot pass without the run tests
// being noticed.
TEST(Ti8xkRun, NeedsTheLibraries)
{
    FAIL() << "built without libz80ex or libtifiles2: apt-get install -y libz80ex-dev libtifiles-dev pkg-config, "
              "then configure again";
}

#endif
