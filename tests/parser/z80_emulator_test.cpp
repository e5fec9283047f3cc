// Small routines assembled by us, placed and patched by the linker,
// then run on an independent Z80 emulator (libz80ex); registers and memory
// are checked afterwards.

#include <gtest/gtest.h>

#ifdef QUORVEX_HAVE_Z80EX

#include <z80ex/z80ex.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/link.h"
#include "z80_harness.h"

namespace {

// Where the sections without an origin start: the first byte of a TI-83
// Plus program after its two-byte header.
constexpr uint32_t ProgramBase = 0x9D95;
// Steps after which a routine that has not reached "halt" counts as lost.
constexpr int StepLimit = 200000;

// 64 KiB of memory and a record of port writes, behind the emulator's
// callbacks. Port reads answer the low byte of the port number XOR 0xA5.
class Machine {
public:
    explicit Machine(const std::vector<uint8_t>& memory) : memory_(memory)
    {
        memory_.resize(LinkMemorySize, 0);
        cpu_ = z80ex_create(&Machine::readMemory, this, &Machine::writeMemory, this, &Machine::readPort, this,
                            &Machine::writePort, this, &Machine::readInterrupt, this);
    }
    ~Machine() { z80ex_destroy(cpu_); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs from pc until "halt"; false when the step limit is reached.
    bool run(uint16_t pc)
    {
        z80ex_set_reg(cpu_, regPC, pc);
        for (int steps = 0; steps < StepLimit; steps++) {
            z80ex_step(cpu_);
            if (z80ex_doing_halt(cpu_))
                return true;
        }
        return false;
    }

    uint16_t reg(Z80_REG_T r) const { return z80ex_get_reg(cpu_, r); }
    void setReg(Z80_REG_T r, uint16_t value) { z80ex_set_reg(cpu_, r, value); }
    uint8_t a() const { return static_cast<uint8_t>(reg(regAF) >> 8); }
    uint8_t byte(uint32_t address) const { return memory_.at(address); }
    uint16_t word(uint32_t address) const { return byte(address) | byte(address + 1) << 8; }
    const std::vector<std::pair<uint16_t, uint8_t>>& portWrites() const { return portWrites_; }

private:
    static Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* self)
    {
        return static_cast<Machine*>(self)->memory_[addr];
    }
    static void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* self)
    {
        static_cast<Machine*>(self)->memory_[addr] = value;
    }
    static Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD port, void*)
    {
        return static_cast<Z80EX_BYTE>((port & 0xFF) ^ 0xA5);
    }
    static void writePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* self)
    {
        static_cast<Machine*>(self)->portWrites_.emplace_back(port, value);
    }
    static Z80EX_BYTE readInterrupt(Z80EX_CONTEXT*, void*) { return 0xFF; }

    std::vector<uint8_t> memory_;
    std::vector<std::pair<uint16_t, uint8_t>> portWrites_;
    Z80EX_CONTEXT* cpu_ = nullptr;
};

// Values of imported symbols, by name: exported as constants by an
// object of their own.
using Imports = std::map<std::string, int32_t>;

// An assembled and linked program: its 64 KiB of memory and the addresses
// of the symbols that its object file lists.
struct Program {
    Z80Assembled assembled;
    LinkResult linked;
    std::vector<uint8_t> memory;
    std::map<std::string, uint32_t> address;
    bool ok() const { return assembled.objectOk && linked.ok(); }
};

// Assembles source and links it; fails the test on any problem.
Program build(const TempDir& dir, const std::string& source, const Imports& imports = {})
{
    Program program;
    program.assembled = z80Assemble(dir, source);
    EXPECT_EQ(program.assembled.run.status, 0) << program.assembled.run.out;
    EXPECT_TRUE(program.assembled.objectOk) << program.assembled.objectError;
    if (!program.assembled.objectOk)
        return program;
    ObjReadFile constants;
    for (const auto& [name, value] : imports)
        constants.symbols.push_back({name, ObjSymbolType::ExportedSymbol, -1, value});
    LinkSettings settings;
    settings.memory.areas[static_cast<std::size_t>(LinkArea::Code)] = {ProgramBase, LinkMemorySize - ProgramBase};
    program.linked = linkObjects({{"t.o", program.assembled.object}, {"imports.o", constants}}, settings);
    for (const LinkMessage& message : program.linked.diag.messages)
        ADD_FAILURE() << linkMessageLine(message);
    program.memory.assign(LinkMemorySize, 0);
    const LinkImage& image = program.linked.image;
    std::copy(image.bytes.begin(), image.bytes.end(), program.memory.begin() + image.start);
    for (const LinkSymbol& symbol : program.linked.symbols)
        if (symbol.object == 0)
            program.address[symbol.name] = static_cast<uint32_t>(symbol.value);
    return program;
}

uint32_t at(const Program& program, const std::string& name)
{
    auto found = program.address.find(name);
    if (found == program.address.end()) {
        ADD_FAILURE() << "symbol " << name << " is not in the object file";
        return 0;
    }
    return found->second;
}

// Shift-and-add multiply: HL = A * DE, eight rounds counted by djnz, with a
// forward "jr nc" inside the loop and the routine reached by "call".
const char* const MultiplySource = R"(	section "code", code
start::	call mul8
	ld [product], hl
	ld bc, [product]
	halt

mul8:	ld hl, 0
	ld b, 8
.round:	add hl, hl
	rla
	jr nc, .skip
	add hl, de
.skip:	djnz .round
	ret

	section "vars", bss
product::	ds 2
)";

TEST(Z80Emulator, MultiplyLoopWithDjnz)
{
    TempDir dir;
    const Program program = build(dir, MultiplySource);
    ASSERT_TRUE(program.ok());
    const struct {
        uint8_t a;
        uint16_t de;
    } cases[] = {{0, 1234}, {1, 1}, {13, 7}, {200, 300}, {255, 257}, {128, 2}};
    for (const auto& c : cases) {
        Machine machine(program.memory);
        machine.setReg(regSP, 0xFFF0);
        machine.setReg(regAF, static_cast<uint16_t>(c.a << 8));
        machine.setReg(regDE, c.de);
        ASSERT_TRUE(machine.run(static_cast<uint16_t>(at(program, "start"))));
        const uint16_t want = static_cast<uint16_t>(c.a * c.de);
        EXPECT_EQ(machine.reg(regHL), want) << int(c.a) << " * " << c.de;
        EXPECT_EQ(machine.word(at(program, "product")), want) << "stored by ld [nn],hl (ED 63)";
        EXPECT_EQ(machine.reg(regBC), want) << "read back by ld bc,[nn]";
        EXPECT_EQ(machine.reg(regSP), 0xFFF0);
    }
}

// ldir from a data section to an imported address and lddr into a
// savescreen buffer; the length is a difference of labels and two byte
// operands are halves of a label, all finished by patches.
const char* const CopySource = R"(	import plotSScreen
	section "code", code
start::	ld hl, message
	ld de, plotSScreen + 16
	ld bc, message_end - message
	ldir
	ld [after_ldir], de
	ld hl, message_end - 1
	ld de, buffer + 11
	ld bc, 12
	lddr
	ld a, message & $ff
	ld [low_byte], a
	ld a, message >> 8
	ld [high_byte], a
	halt

	section "data", code
message::	db "Hello, Z80!", 0
message_end::

	section "screen", savescreen
buffer::	ds 12
after_ldir::	ds 2
low_byte::	ds 1
high_byte::	ds 1
)";

TEST(Z80Emulator, BlockCopyWithLdirAndLddr)
{
    constexpr uint32_t PlotScreen = 0x9340;
    TempDir dir;
    const Program program = build(dir, CopySource, {{"plotSScreen", PlotScreen}});
    ASSERT_TRUE(program.ok());
    Machine machine(program.memory);
    machine.setReg(regSP, 0xFFF0);
    ASSERT_TRUE(machine.run(static_cast<uint16_t>(at(program, "start"))));
    const std::string text = "Hello, Z80!";
    for (std::size_t i = 0; i <= text.size(); i++) {
        const uint8_t want = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        EXPECT_EQ(machine.byte(PlotScreen + 16 + i), want) << "ldir byte " << i;
        EXPECT_EQ(machine.byte(at(program, "buffer") + i), want) << "lddr byte " << i;
    }
    EXPECT_EQ(machine.word(at(program, "after_ldir")), PlotScreen + 16 + text.size() + 1);
    EXPECT_EQ(machine.reg(regBC), 0);
    EXPECT_EQ(machine.reg(regHL), at(program, "message") - 1);
    const uint32_t message = at(program, "message");
    EXPECT_EQ(machine.byte(at(program, "low_byte")), message & 0xFF);
    EXPECT_EQ(machine.byte(at(program, "high_byte")), message >> 8);
}

// call and ret through a stack in a bss section: a pushed value survives
// the call, the return address sits below it, conditional calls and returns
// go the right way, a jump table of "dw" labels dispatches through "jp [hl]",
// and "rst $38" reaches a section placed at its origin.
const char* const CallSource = R"(	section "code", code
start::	ld sp, stack_top
	ld hl, 5
	push hl
	call triple
after_call::
	pop de
	ld [popped], de
	ld a, 1
	or a
	call z, never
	call nz, bump
	cp 2
	call z, bump
	ld [result_a], a
	ld hl, table + 2
	ld e, [hl]
	inc hl
	ld d, [hl]
	ex de, hl
	jp [hl]
	halt

triple:	ld d, h
	ld e, l
	add hl, hl
	add hl, de
	ret

bump:	inc a
	ret nz
never:	ld a, $ee
	halt

first:	ld c, 1
	halt
second::	rst $38
	ld c, a
	halt

table:	dw first, second

	section "restart", code[$38]
	ld a, $38
	ret

	section "stack", bss
	ds 32
stack_top::
result_a::	ds 1
popped::	ds 2
)";

TEST(Z80Emulator, CallAndRetThroughTheStack)
{
    TempDir dir;
    const Program program = build(dir, CallSource);
    ASSERT_TRUE(program.ok());
    Machine machine(program.memory);
    ASSERT_TRUE(machine.run(static_cast<uint16_t>(at(program, "start"))));
    const uint32_t top = at(program, "stack_top");
    EXPECT_EQ(machine.reg(regHL), at(program, "second")) << "second entry of the jump table";
    EXPECT_EQ(machine.word(at(program, "popped")), 5) << "pushed value popped after the call";
    EXPECT_EQ(machine.word(top - 4), at(program, "after_call")) << "return address of call triple";
    EXPECT_EQ(machine.byte(at(program, "result_a")), 3) << "two taken calls of bump, none of never";
    EXPECT_EQ(machine.reg(regBC) & 0xFF, 0x38) << "rst $38 ran the restart section and returned";
    EXPECT_EQ(machine.reg(regSP), top);
}

// Loads and stores through ix and iy with positive and negative
// displacements, read-modify-write forms, and a displacement of 200, which
// is the byte C8 and so reaches 56 bytes below the index register.
const char* const IndexedSource = R"(	section "code", code
start::	ld ix, record
	ld iy, record_end
	ld [ix+0], $12
	ld a, $34
	ld [ix+1], a
	ld b, [ix+0]
	ld [iy-1], b
	inc [ix+1]
	set 7, [iy-2]
	ld c, [ix+1]
	ld a, [iy-1]
	add a, [ix+1]
	ld [ix+2], a
	dec [iy-3]
	sla [ix+3]
	res 4, [ix+3]
	rr [iy-4]
	ld a, 0
	bit 7, [iy-2]
	jr z, .no
	ld a, 1
.no:	ld [ix+200], a
	ld hl, [ix_copy]
	ld [ix_copy], ix
	ld de, [ix_copy]
	halt

	section "data", code
	ds 64
record::	db 0, 0, 0, $1a, $40, 0, 0, 0
record_end::
ix_copy::	dw $beef
)";

TEST(Z80Emulator, IndexedLoadsAndStores)
{
    TempDir dir;
    const Program program = build(dir, IndexedSource);
    ASSERT_TRUE(program.ok());
    Machine machine(program.memory);
    machine.setReg(regSP, 0xFFF0);
    ASSERT_TRUE(machine.run(static_cast<uint16_t>(at(program, "start"))));
    const uint32_t record = at(program, "record");
    const std::vector<uint8_t> want = {0x12, 0x35, 0x47, 0x24, 0x20, 0xFF, 0x80, 0x12};
    for (std::size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(machine.byte(record + i), want[i]) << "record byte " << i;
    EXPECT_EQ(machine.reg(regBC), 0x1235);
    EXPECT_EQ(machine.byte(record - 56), 1) << "[ix+200] is [ix-56] on the CPU";
    EXPECT_EQ(machine.reg(regHL), 0xBEEF) << "ld hl,[nn] (ED 6B) read the word";
    EXPECT_EQ(machine.reg(regDE), record) << "ld [nn],ix stored ix";
    EXPECT_EQ(machine.reg(regIX), record);
    EXPECT_EQ(machine.reg(regIY), at(program, "record_end"));
}

// Relative jumps backward (a counted loop) and forward, taken and not taken
// with each of the four conditions.
const char* const JumpSource = R"(	section "code", code
start::	ld a, 0
	ld b, 5
.back:	add a, 3
	dec b
	jr nz, .back
	jr .over
	ld a, $ff
.over:	cp 15
	jr z, .equal
	ld c, 0
	halt
.equal:	ld c, 1
	jr c, .bad
	jr nc, .good
.bad:	ld c, $bb
	halt
.good:	ld d, $dd
	scf
	jr nc, .bad
	jr c, .last
	halt
.last:	ld e, $ee
	ld h, 3
.down:	dec h
	jr nz, .down
	halt
)";

TEST(Z80Emulator, RelativeJumpsBothWays)
{
    TempDir dir;
    const Program program = build(dir, JumpSource);
    ASSERT_TRUE(program.ok());
    Machine machine(program.memory);
    ASSERT_TRUE(machine.run(static_cast<uint16_t>(at(program, "start"))));
    EXPECT_EQ(machine.a(), 15);
    EXPECT_EQ(machine.reg(regBC), 0x0001);
    EXPECT_EQ(machine.reg(regDE), 0xDDEE);
    EXPECT_EQ(machine.reg(regHL) >> 8, 0);
}

// Ports through "[n]" and "[c]" (also spelled "[$ff00+c]").
const char* const PortSource = R"(	section "code", code
start::	ld a, $42
	out [$10], a
	ld c, $20
	ld b, $99
	out [c], b
	in a, [$31]
	ld d, a
	in e, [$ff00+c]
	halt
)";

TEST(Z80Emulator, PortsThroughNumberAndC)
{
    TempDir dir;
    const Program program = build(dir, PortSource);
    ASSERT_TRUE(program.ok());
    Machine machine(program.memory);
    ASSERT_TRUE(machine.run(static_cast<uint16_t>(at(program, "start"))));
    ASSERT_EQ(machine.portWrites().size(), 2u);
    EXPECT_EQ(machine.portWrites()[0].first & 0xFF, 0x10);
    EXPECT_EQ(machine.portWrites()[0].second, 0x42);
    EXPECT_EQ(machine.portWrites()[1].first, 0x9920) << "out [c] puts b on the high address lines";
    EXPECT_EQ(machine.portWrites()[1].second, 0x99);
    EXPECT_EQ(machine.reg(regDE), (0x31 ^ 0xA5) << 8 | (0x20 ^ 0xA5));
}

} // namespace

#else

TEST(Z80Emulator, LibraryIsInstalled)
{
    FAIL() << "libz80ex was not found when the build was configured: install it with "
              "apt-get install -y libz80ex-dev and configure again";
}

#endif
