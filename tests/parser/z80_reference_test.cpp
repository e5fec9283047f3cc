// Z80 encodings checked against independent tools: every instruction form,
// with every register, pair, condition, bit and index combination, is
// assembled by us and by pasmo (bracket mode), and the bytes must agree. The
// forms where this dialect differs on purpose are listed with their bytes,
// and the instruction checks are listed with their exact messages.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "z80_harness.h"

namespace {

// One instruction in our syntax and the same instruction in pasmo's.
struct RefForm {
    // Goes after the label "f<i>:: " in oursSource, so it must be a single instruction without a
    // label of its own.
    std::string ours;
    // Goes to pasmo under the label with the same index, and must encode the same bytes as the
    // text above even where the spelling differs.
    std::string pasmo;
};

// In the order of the Z80 register codes 0 to 7, with memory operand "[hl]" at code 6. Loops over
// forms that have no "[hl]" variant must skip that entry themselves.
const std::vector<std::string> Reg8 = {"b", "c", "d", "e", "h", "l", "[hl]", "a"};
const std::vector<std::string> Reg16 = {"bc", "de", "hl", "sp"};
// Differs from Reg16 in the last entry: push and pop use "af" where the other pair instructions
// use "sp".
const std::vector<std::string> PushReg = {"bc", "de", "hl", "af"};
const std::vector<std::string> Conditions = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
// The first four entries of Conditions. A relative jump has no encoding for po, pe, p and m, and
// those are checked as errors further down.
const std::vector<std::string> JrConditions = {"nz", "z", "nc", "c"};
const std::vector<std::string> IndexRegs = {"ix", "iy"};
// Displacements as written after the index register; 200 passes the
// ordinary 8-bit check and is emitted as C8.
const std::vector<std::string> Displacements = {"+0", "+5", "-2", "-128", "+127", "+200"};
// Both ends of the accepted range are here: -1 and 255 give the same byte FF, and -128 gives 80.
// "(5)" and "(2+3)*2" show that parentheses group an expression and do not mean a memory access;
// that is why pasmo runs in bracket mode.
const std::vector<std::string> Imm8 = {"0", "5", "-1", "255", "-128", "$7f", "(5)", "(2+3)*2"};
// A smaller set for loops that already multiply by registers or displacements, to keep the number
// of forms down.
const std::vector<std::string> Imm8Short = {"0", "-1", "$7f", "(5)"};
// 40000 lies above the signed 16-bit maximum of 32767 and must still pass, as must -1, which
// encodes like $ffff as FF FF.
const std::vector<std::string> Imm16 = {"$1234", "0", "-1", "$ffff", "40000", "(2+3)*2"};
const std::vector<std::string> Ports = {"0", "5", "$fe", "255", "-1"};
// Relative targets: distance 0, +127, -128 and -2 from the end of the jump.
const std::vector<std::pair<std::string, std::string>> RelTargets = {
    {"@+2", "$+2"}, {"@+129", "$+129"}, {"@-126", "$-126"}, {"@", "$"}};

// The two flags are independent, because the dialects disagree on "sub": we need "sub a,[ix+0]"
// where pasmo is given "sub [ix+0]". For "and", "xor", "or" and "cp" neither side takes "a,"
// before an index operand in this list.
struct AluOp {
    const char* name;
    bool indexedNeedsA; // add, adc, sub, sbc take "a," before [ix+d]
    bool pasmoNeedsA;   // pasmo spells add, adc and sbc with "a,"
};
const std::vector<AluOp> AluOps = {{"add", true, true},  {"adc", true, true},   {"sub", true, false},
                                   {"sbc", true, true},  {"and", false, false}, {"xor", false, false},
                                   {"or", false, false}, {"cp", false, false}};

// Builds the list that both assemblers work through. A form is known afterwards by its position
// alone, which becomes its label f<i> in both sources, so the two texts of an entry must stay
// together. Repeated forms do no harm, since each copy has its own label.
std::vector<RefForm> referenceForms()
{
    std::vector<RefForm> forms;
    // For text that both assemblers read alike. Like the next helper it captures the list by
    // reference, so a call appends directly to the result.
    auto same = [&](const std::string& text) { forms.push_back({text, text}); };
    auto pair = [&](const std::string& ours, const std::string& pasmo) { forms.push_back({ours, pasmo}); };

    for (const char* op : {"ccf", "cpd",  "cpdr", "cpi",  "cpir", "cpl",  "daa", "di",   "ei",   "exx",  "ind",  "indr",
                           "ini", "inir", "ldd",  "lddr", "ldi",  "ldir", "neg", "nop",  "outd", "otdr", "outi", "otir",
                           "ret", "reti", "retn", "rla",  "rlca", "rld",  "rra", "rrca", "rrd",  "scf"})
        same(op);

    // Eight-bit arithmetic and logic, with and without "a,".
    for (const AluOp& op : AluOps) {
        const std::string name = op.name;
        // The prefix before the operand in pasmo's spelling, "add a," for add but "sub " for sub.
        // Our side varies around it while this stays fixed.
        const std::string pasmoHead = name + (op.pasmoNeedsA ? " a," : " ");
        for (const std::string& r : Reg8) {
            // Our short and long spellings are both held to one pasmo line: "add b" and "add a,b"
            // must each give what pasmo gives for "add a,b".
            pair(name + " " + r, pasmoHead + r);
            pair(name + " a," + r, pasmoHead + r);
        }
        for (const std::string& n : Imm8) {
            pair(name + " " + n, pasmoHead + n);
            pair(name + " a," + n, pasmoHead + n);
        }
        for (const std::string& ix : IndexRegs)
            for (const std::string& d : Displacements) {
                const std::string operand = "[" + ix + d + "]";
                // Only one spelling per operation is tried here, unlike the plain operands above.
                // The other one is outside our grammar: "add [ix+0]" and "and a,[ix+0]" are both
                // expected to be syntax errors in a later test.
                pair(name + (op.indexedNeedsA ? " a," : " ") + operand, pasmoHead + operand);
            }
    }

    // Sixteen-bit arithmetic.
    for (const std::string& rr : Reg16) {
        same("add hl," + rr);
        // Our one-operand "add" takes a register pair as source and HL as the implied destination,
        // so "add bc" must equal "add hl,bc".
        pair("add " + rr, "add hl," + rr);
        same("adc hl," + rr);
        same("sbc hl," + rr);
        same("inc " + rr);
        same("dec " + rr);
        // For bc and de this is the sole immediate load in the list; the loop over Imm16 further
        // down covers hl, sp and the index registers.
        same("ld " + rr + "," + "$1234");
    }
    for (const std::string& ix : IndexRegs) {
        for (const char* rr : {"bc", "de", "sp"})
            same("add " + ix + "," + rr);
        // An index register can be added to itself but not to HL or to the other index register,
        // because the prefix replaces HL in both operand places. The refused combinations are in
        // the instruction checks.
        same("add " + ix + "," + ix);
    }

    // Increments and decrements.
    for (const std::string& r : Reg8) {
        same("inc " + r);
        same("dec " + r);
    }
    for (const std::string& ix : IndexRegs) {
        same("inc " + ix);
        same("dec " + ix);
        for (const std::string& d : Displacements) {
            same("inc [" + ix + d + "]");
            same("dec [" + ix + d + "]");
        }
    }

    // Bit operations; "=" is the same token as "set".
    for (int b = 0; b < 8; b++) {
        // Bit numbers 0 to 7 fill the three-bit field; 8 and -1 are covered as errors elsewhere.
        const std::string bit = std::to_string(b);
        for (const char* op : {"bit", "res", "set"}) {
            for (const std::string& r : Reg8)
                same(std::string(op) + " " + bit + "," + r);
            for (const std::string& ix : IndexRegs)
                for (const std::string& d : Displacements)
                    same(std::string(op) + " " + bit + ",[" + ix + d + "]");
        }
        // One operand per bit number is enough here, since the loop above has already run "set"
        // over the full set of operands.
        pair("= " + bit + ",a", "set " + bit + ",a");
    }
    // The bit number may be an expression that starts with a parenthesis; this one must encode as
    // bit 7.
    same("bit (3+4),[hl]");

    // Rotations and shifts; "srl" has no indexed form.
    for (const char* op : {"rlc", "rrc", "rl", "rr", "sla", "sra", "srl"}) {
        for (const std::string& r : Reg8)
            same(std::string(op) + " " + r);
        // The comparison goes through std::string because op is a char pointer, and == on two
        // pointers would compare addresses instead of text.
        if (std::string(op) == "srl")
            continue;
        for (const std::string& ix : IndexRegs)
            for (const std::string& d : Displacements)
                same(std::string(op) + " [" + ix + d + "]");
    }

    // Jumps, calls, returns, restarts.
    for (const std::string& nn : Imm16) {
        same("jp " + nn);
        same("call " + nn);
    }
    for (const std::string& cc : Conditions) {
        same("jp " + cc + ",$1234");
        same("call " + cc + ",$1234");
        same("ret " + cc);
    }
    // The brackets are part of our spelling, though the jump goes to the address held in HL and
    // reads no memory. "jp hl" is a syntax error here.
    same("jp [hl]");
    for (const std::string& ix : IndexRegs)
        same("jp [" + ix + "]");
    // "@" on our side and "$" on pasmo's both stand for the address of the jump itself. The
    // encoded distance counts from the end of the two-byte instruction, so "@+129" gives 129 - 2 =
    // 127, byte 7F, and "@-126" gives -128, byte 80.
    for (const auto& [ours, pasmo] : RelTargets) {
        pair("jr " + ours, "jr " + pasmo);
        pair("djnz " + ours, "djnz " + pasmo);
        for (const std::string& cc : JrConditions)
            pair("jr " + cc + "," + ours, "jr " + cc + "," + pasmo);
    }
    // The eight restart addresses 0, 8, up to 56; the address is coded in the opcode, so no other
    // value can be expressed.
    for (int v = 0; v <= 56; v += 8)
        same("rst " + std::to_string(v));
    // The same address as 56 above, written in hex, followed by a computed 16, to show that the
    // operand is a full expression.
    same("rst $38");
    same("rst (8*2)");
    for (const char* mode : {"0", "1", "2"})
        same(std::string("im ") + mode);

    // Exchanges, in every operand order we accept.
    same("ex af,af'");
    // The reversed order has no opcode of its own: an exchange is symmetric, so it must give the
    // bytes of the usual order.
    pair("ex af',af", "ex af,af'");
    same("ex de,hl");
    pair("ex hl,de", "ex de,hl");
    same("ex [sp],hl");
    pair("ex hl,[sp]", "ex [sp],hl");
    for (const std::string& ix : IndexRegs) {
        same("ex [sp]," + ix);
        pair("ex " + ix + ",[sp]", "ex [sp]," + ix);
    }

    // Stack.
    for (const std::string& qq : PushReg) {
        same("push " + qq);
        same("pop " + qq);
    }
    for (const std::string& ix : IndexRegs) {
        same("push " + ix);
        same("pop " + ix);
    }

    // Ports; "[$ff00+c]" is the same keyword as "[c]".
    for (const std::string& r : Reg8) {
        // The port forms with "[hl]" are left out because pasmo cannot write them. Their bytes are
        // fixed in DialectForms, and z80dasm reads them back in a later test.
        if (r == "[hl]")
            continue;
        same("in " + r + ",[c]");
        pair("in " + r + ",[$ff00+c]", "in " + r + ",[c]");
        same("out [c]," + r);
        pair("out [$ff00+c]," + r, "out [c]," + r);
    }
    for (const std::string& n : Ports) {
        same("in a,[" + n + "]");
        same("out [" + n + "],a");
    }

    // Eight-bit loads.
    for (const std::string& r : Reg8) {
        // The pair "[hl]","[hl]" is left out: its place in the opcode table, 76, belongs to
        // "halt", and our assembler reports it as an error.
        for (const std::string& r2 : Reg8)
            if (r != "[hl]" || r2 != "[hl]")
                same("ld " + r + "," + r2);
        // The accumulator gets the long list of immediates and the other registers the short one,
        // since the operand is the same expression and only the opcode changes.
        for (const std::string& n : (r == "a" ? Imm8 : Imm8Short))
            same("ld " + r + "," + n);
        // There is no load between "[hl]" and an indexed address in either direction, so the loops
        // below would produce lines that fail to assemble.
        if (r == "[hl]")
            continue;
        for (const std::string& ix : IndexRegs)
            for (const std::string& d : Displacements) {
                same("ld " + r + ",[" + ix + d + "]");
                same("ld [" + ix + d + "]," + r);
            }
    }
    // Displacement and immediate are separate bytes in that order, DD 36 d n for ix, so they are
    // varied against each other: 2 registers, 6 displacements and 4 values make 48 forms.
    for (const std::string& ix : IndexRegs)
        for (const std::string& d : Displacements)
            for (const std::string& n : Imm8Short)
                same("ld [" + ix + d + "]," + n);
    for (const char* x : {"[bc]", "[de]"}) {
        same(std::string("ld a,") + x);
        same(std::string("ld ") + x + ",a");
    }
    for (const std::string& nn : Imm16) {
        same("ld a,[" + nn + "]");
        same("ld [" + nn + "],a");
    }
    same("ld i,a");
    same("ld a,i");

    // Sixteen-bit loads ("ld hl,[nn]" and "ld [nn],hl" differ on purpose and
    // are checked separately).
    for (const std::string& nn : Imm16) {
        same("ld hl," + nn);
        same("ld sp," + nn);
        for (const std::string& ix : IndexRegs) {
            same("ld " + ix + "," + nn);
            same("ld " + ix + ",[" + nn + "]");
            same("ld [" + nn + "]," + ix);
        }
        // "hl" is missing on purpose. We give it the longer ED-prefixed encoding, so its bytes are
        // listed in DialectForms instead.
        for (const char* rr : {"bc", "de", "sp"}) {
            same(std::string("ld ") + rr + ",[" + nn + "]");
            same("ld [" + nn + "]," + rr);
        }
    }
    same("ld sp,hl");
    for (const std::string& ix : IndexRegs)
        same("ld sp," + ix);

    // Keywords match without regard to case.
    same("LD A,[IX+5]");
    same("Ex AF,AF'");
    same("BIT 7,[Iy-1]");
    same("JP [HL]");
    same("In A,[C]");
    return forms;
}

// Forms whose bytes differ from other assemblers on purpose, or that other
// assemblers do not accept, with the bytes this dialect gives them.
struct DialectForm {
    // Placed in the generated source exactly like a reference form, so the same labelling finds
    // its bytes.
    const char* source;
    // The complete encoding including prefixes, in the default little-endian order for 16-bit
    // operands.
    std::vector<uint8_t> bytes;
};

// Three groups need care when editing. "halt" is followed by a nop byte. "ld hl,[nn]" and "ld
// [nn],hl" use the four-byte ED 6B and ED 63 forms, not the three-byte 2A and 22. A string operand
// packs its characters with the first one highest, so "AB" is $4142 and is emitted low byte first
// as 42 41.
const std::vector<DialectForm> DialectForms = {
    {"halt", {0x76, 0x00}},
    {"ld hl,[$1234]", {0xED, 0x6B, 0x34, 0x12}},
    {"ld hl,[$8000]", {0xED, 0x6B, 0x00, 0x80}},
    {"ld [$1234],hl", {0xED, 0x63, 0x34, 0x12}},
    {"ld [$8000],hl", {0xED, 0x63, 0x00, 0x80}},
    {"ld [$8000],ix", {0xDD, 0x22, 0x00, 0x80}},
    {"ld iy,[$8000]", {0xFD, 0x2A, 0x00, 0x80}},
    {"add bc", {0x09}},
    {"add hl", {0x29}},
    {"add sp", {0x39}},
    {"in [hl],[c]", {0xED, 0x70}},
    {"out [c],[hl]", {0xED, 0x71}},
    {"ld a,[ix+200]", {0xDD, 0x7E, 0xC8}},
    {"ld [iy+200],200", {0xFD, 0x36, 0xC8, 0xC8}},
    {"ld a,(5)", {0x3E, 0x05}},
    {"ld a,(2)+3", {0x3E, 0x05}},
    {"ld [ix+5],7", {0xDD, 0x36, 0x05, 0x07}},
    {"bit 7,[iy-1]", {0xFD, 0xCB, 0xFF, 0x7E}},
    {"res 0,[ix+2]", {0xDD, 0xCB, 0x02, 0x86}},
    {"and [ix+0]", {0xDD, 0xA6, 0x00}},
    {"add a,[ix+0]", {0xDD, 0x86, 0x00}},
    {"sub b", {0x90}},
    {"sub a,b", {0x90}},
    {"cp a,5", {0xFE, 0x05}},
    {"in a,[$ff00+c]", {0xED, 0x78}},
    {"ld bc,-1", {0x01, 0xFF, 0xFF}},
    {"push af", {0xF5}},
    {"pop iy", {0xFD, 0xE1}},
    {"ex af',af", {0x08}},
    // A bare string as an operand is its number, in every operand kind.
    {"add a,\"A\"", {0xC6, 0x41}},
    {"cp \"A\"", {0xFE, 0x41}},
    {"ld a,[ix+\"A\"]", {0xDD, 0x7E, 0x41}},
    {"ld [iy+\"B\"],1", {0xFD, 0x36, 0x42, 0x01}},
    {"ld a,[\"AB\"]", {0x3A, 0x42, 0x41}},
    {"ld hl,[\"AB\"]", {0xED, 0x6B, 0x42, 0x41}},
    {"ld b,\"A\"", {0x06, 0x41}},
    {"ld de,\"AB\"", {0x11, 0x42, 0x41}},
    {"ld hl,\"AB\"", {0x21, 0x42, 0x41}},
    {"jp \"AB\"", {0xC3, 0x42, 0x41}},
    {"jp z,\"AB\"", {0xCA, 0x42, 0x41}},
    {"call nz,\"AB\"", {0xC4, 0x42, 0x41}},
};

// Our source for a list of forms: each as "f<i>:: <form>", in code sections of
// FormsPerSection forms that start with room for the backward relative jumps
// and end with the label "fin<k>"; the exported labels give each form's bytes.
constexpr std::size_t FormsPerSection = 400;
// A jump to "@-126" may be the first form of a section. Starting at offset 128 it reaches offset
// 2, which is still inside the section; with less than 126 bytes of lead the target would fall
// before its start.
constexpr int SectionLeadBytes = 128;

// Cuts the forms into sections and labels them so that oursBytes can find each one again. Both
// functions work out the label names from the index and FormsPerSection, so a change to the naming
// here must be made there too.
std::string oursSource(const std::vector<std::string>& lines)
{
    std::string source;
    for (std::size_t i = 0; i < lines.size(); i++) {
        if (i % FormsPerSection == 0) {
            // Closes the previous section before a new one opens; the first form has none to
            // close. At i = 400 this writes "fin0::" and the next lines open "chunk1".
            if (i)
                source += "fin" + std::to_string(i / FormsPerSection - 1) + "::\n";
            source += "\tsection \"chunk" + std::to_string(i / FormsPerSection) + "\", code\n";
            source += "\tds " + std::to_string(SectionLeadBytes) + "\n";
        }
        source += "f" + std::to_string(i) + ":: " + lines[i] + "\n";
    }
    // Uses the index of the last form, not the count: 400 forms end in "fin0", where 400 / 400
    // would give a "fin1" that oursBytes does not look for. The test for an empty list keeps the
    // unsigned subtraction from wrapping.
    source += "fin" + std::to_string(lines.empty() ? 0 : (lines.size() - 1) / FormsPerSection) + "::\n";
    return source;
}

// The bytes of each labelled form, from the exported labels of the object.
std::vector<std::string> oursBytes(const ObjReadFile& object, std::size_t count)
{
    // Holds pointers into object.symbols, which stay valid because the object is not changed while
    // this function runs.
    std::map<std::string, const ObjReadSymbol*> byName;
    for (const ObjReadSymbol& s : object.symbols)
        byName[s.name] = &s;
    // Entries start empty, and a form whose labels cannot be used is left that way. It then shows
    // up as a mismatch in the calling test instead of stopping the extraction.
    std::vector<std::string> bytes(count);
    for (std::size_t i = 0; i < count; i++) {
        auto start = byName.find("f" + std::to_string(i));
        // A form ends where the next label starts. The last form of a section, or of the list,
        // ends at that section's "fin" label instead: form 399 ends at "fin0", since f400 already
        // lies in "chunk1".
        std::string next = (i + 1) % FormsPerSection == 0 || i + 1 == count
                               ? "fin" + std::to_string(i / FormsPerSection)
                               : "f" + std::to_string(i + 1);
        auto end = byName.find(next);
        if (start == byName.end() || end == byName.end())
            continue;
        const ObjReadSymbol& a = *start->second;
        const ObjReadSymbol& b = *end->second;
        // The label values are offsets within a section, so subtracting them means something only
        // when both are in the same one. A negative section number is ruled out before the cast to
        // an unsigned index.
        if (a.section < 0 || a.section != b.section || static_cast<std::size_t>(a.section) >= object.sections.size())
            continue;
        const std::vector<uint8_t>& data = object.sections[a.section].data;
        // Guards the iterator arithmetic below: the range must not start before the data, run
        // backwards or pass its end. An end equal to the size is valid, as it is for the last
        // form.
        if (a.value < 0 || b.value < a.value || static_cast<std::size_t>(b.value) > data.size())
            continue;
        bytes[i].assign(data.begin() + a.value, data.begin() + b.value);
    }
    return bytes;
}

// The addresses in pasmo's symbol file count from this origin, while ref.bin is indexed from 0, so
// it is subtracted again: a label at 0100H is offset 0 in the file.
constexpr int PasmoOrigin = 256;

// Assembles the forms with pasmo in dir and returns each form's bytes, or
// sets error to pasmo's complaint.
std::vector<std::string> pasmoBytes(const TempDir& dir, const std::filesystem::path& pasmo,
                                    const std::vector<std::string>& lines, std::string& error)
{
    // One unbroken block, unlike our sections, because pasmo's labels are absolute addresses and
    // each form ends where the next one begins. "fin" closes the last form.
    std::string source = "\torg " + std::to_string(PasmoOrigin) + "\n";
    for (std::size_t i = 0; i < lines.size(); i++)
        source += "f" + std::to_string(i) + ": " + lines[i] + "\n";
    source += "fin:\n";
    dir.write("ref.asm", source);
    // The file names are relative, so the current directory must be the one that dir writes to and
    // reads from. Both output streams go to ref.log, which supplies the error text on failure.
    const std::string command = pasmo.string() + " --bracket ref.asm ref.bin ref.sym > ref.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "pasmo failed: " + (dir.exists("ref.log") ? dir.read("ref.log") : std::string());
        // The empty result must not be indexed by form number; callers check error first.
        return {};
    }
    // Symbol lines read "name<tabs>EQU 0ABCDH".
    std::map<std::string, long> address;
    std::istringstream symbols(dir.read("ref.sym"));
    std::string name, equ, value;
    // Reads three words at a time and keeps the lines that match the expected shape. strtol stops
    // at the trailing H, so "0100H" becomes 256.
    while (symbols >> name >> equ >> value)
        if (equ == "EQU" && !value.empty() && value.back() == 'H')
            address[name] = std::strtol(value.c_str(), nullptr, 16);
    const std::string binary = dir.read("ref.bin");
    std::vector<std::string> bytes(lines.size());
    for (std::size_t i = 0; i < lines.size(); i++) {
        const std::string next = i + 1 == lines.size() ? "fin" : "f" + std::to_string(i + 1);
        // Checked with count first, since operator[] on the map would insert a missing label with
        // address 0 and hide the problem.
        if (!address.count("f" + std::to_string(i)) || !address.count(next)) {
            error = "pasmo symbol file lacks a label near form " + std::to_string(i);
            return {};
        }
        const long from = address["f" + std::to_string(i)] - PasmoOrigin;
        const long to = address[next] - PasmoOrigin;
        // Rejects labels below the origin, out of order or past the end of the binary, so that
        // substr gets a valid start and a true length.
        if (from < 0 || to < from || static_cast<std::size_t>(to) > binary.size()) {
            error = "pasmo output does not cover form " + std::to_string(i);
            return {};
        }
        bytes[i] = binary.substr(from, to - from);
    }
    return bytes;
}

// A missing tool makes the test fail and not skip, so that the comparison cannot silently drop
// out. ADD_FAILURE does not leave the function, so callers must return by themselves when the path
// is empty.
std::filesystem::path requireTool(const char* tool)
{
    auto found = z80FindOnPath(tool);
    if (!found)
        ADD_FAILURE() << tool << " is not on PATH; install it with: apt-get install -y " << tool;
    return found.value_or(std::filesystem::path());
}

TEST(Z80Reference, EveryFormMatchesPasmo)
{
    const std::filesystem::path pasmo = requireTool("pasmo");
    if (pasmo.empty())
        return;
    const std::vector<RefForm> forms = referenceForms();
    // Split into parallel lists because each assembler takes its source as one file; the index is
    // what joins the results again.
    std::vector<std::string> ours, theirs;
    for (const RefForm& f : forms) {
        ours.push_back(f.ours);
        theirs.push_back(f.pasmo);
    }
    TempDir dir;
    std::string error;
    const std::vector<std::string> expected = pasmoBytes(dir, pasmo, theirs, error);
    // Has to come before the comparison loop: on an error the expected list is empty and indexing
    // it would read past its end.
    ASSERT_TRUE(error.empty()) << error;

    const Z80Assembled result = z80Assemble(dir, oursSource(ours));
    // A single form that we refuse makes the whole run fail here, with the assembler's own output
    // as the message.
    ASSERT_EQ(result.run.status, 0) << result.run.out;
    ASSERT_TRUE(result.objectOk) << result.objectError;
    const std::vector<std::string> got = oursBytes(result.object, forms.size());
    // The counter goes up on each mismatch but the details are printed for the first 50, so a
    // broad breakage stays readable while the final check still reports the full number.
    int mismatches = 0;
    for (std::size_t i = 0; i < forms.size(); i++)
        if (got[i] != expected[i] && ++mismatches <= 50)
            ADD_FAILURE() << "«" << forms[i].ours << "»: ours [" << z80Hex(got[i]) << "], pasmo «" << forms[i].pasmo
                          << "» [" << z80Hex(expected[i]) << "]";
    EXPECT_EQ(mismatches, 0) << "of " << forms.size() << " forms";
}

TEST(Z80Reference, DialectFormsHaveTheirOwnBytes)
{
    std::vector<std::string> lines;
    for (const DialectForm& f : DialectForms)
        lines.push_back(f.source);
    TempDir dir;
    const Z80Assembled result = z80Assemble(dir, oursSource(lines));
    ASSERT_EQ(result.run.status, 0) << result.run.out;
    ASSERT_TRUE(result.objectOk) << result.objectError;
    const std::vector<std::string> got = oursBytes(result.object, lines.size());
    for (std::size_t i = 0; i < lines.size(); i++) {
        // Widened into a string because z80Hex takes the extracted bytes in that type; the
        // iterator pair keeps zero bytes, which a C string would cut at.
        const std::string want(DialectForms[i].bytes.begin(), DialectForms[i].bytes.end());
        EXPECT_EQ(z80Hex(got[i]), z80Hex(want)) << "«" << lines[i] << "»";
    }
}

// The Z80 meaning of the forms that pasmo cannot write, read back by z80dasm
// from our bytes: the undocumented port forms and the two bytes of "halt".
TEST(Z80Reference, UnusualFormsDisassembleAsIntended)
{
    const std::filesystem::path z80dasm = requireTool("z80dasm");
    if (z80dasm.empty())
        return;
    TempDir dir;
    // The instructions sit in one section without labels, since the whole section is handed to the
    // disassembler and read back in order.
    const Z80Assembled result =
        z80Assemble(dir, "\tsection \"s\", code\n\tin [hl],[c]\n\tout [c],[hl]\n\thalt\n\tld ix,[$8000]\n"
                         "\tld [$8000],iy\n\tadd bc\n");
    ASSERT_EQ(result.run.status, 0) << result.run.out;
    ASSERT_TRUE(result.objectOk) << result.objectError;
    ASSERT_EQ(result.object.sections.size(), 1u);
    const std::vector<uint8_t>& data = result.object.sections[0].data;
    {
        // The inner scope closes the stream and so flushes the file before z80dasm opens it.
        std::ofstream out(dir.path() / "s.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // The listing starts at address 0 because of "-g 0". Error output is dropped, and a failure
    // shows through the exit status.
    const std::string command = z80dasm.string() + " -u -g 0 s.bin > s.lst 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream listing(dir.read("s.lst"));
    std::vector<std::string> instructions;
    // Reduces the listing to bare instructions: empty lines, comment lines and the "org" line are
    // dropped, and the rest is trimmed. The comment test looks at the first column, before
    // trimming.
    for (std::string line; std::getline(listing, line);) {
        if (line.empty() || line[0] == ';')
            continue;
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const std::string text = line.substr(first, last - first + 1);
        // rfind with start position 0 can match at the beginning alone, so this tests for a
        // prefix.
        if (text.rfind("org", 0) == 0)
            continue;
        instructions.push_back(text);
    }
    // Six source lines give seven instructions, because "halt" also emits a nop. "in [hl],[c]"
    // reads back as "in f,(c)", which sets flags and stores nothing in memory, and "out [c],[hl]"
    // as "out (c),0".
    EXPECT_EQ(instructions, (std::vector<std::string>{"in f,(c)", "out (c),0", "halt", "nop", "ld ix,(08000h)",
                                                      "ld (08000h),iy", "add hl,bc"}));
}

// Big-endian byte order applies to 16-bit operands like to "dw".
TEST(Z80Reference, WordOperandsFollowTheByteOrder)
{
    TempDir dir;
    dir.write("t.asm", "\tsection \"s\", code\n\tld hl,$1234\n\tjp $abcd\n\tld [$8000],ix\n");
    // "-eb" selects the big-endian order; z80Assemble is bypassed to pass the option directly.
    const RunResult run = runAssembler({"-eb", "-ot.o", "t.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
    const ObjReadResult read = objRead(dir.read("t.o"));
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.object.sections.size(), 1u);
    const std::vector<uint8_t>& data = read.object.sections[0].data;
    // The operand bytes change places and the opcode bytes do not: $1234 comes out as 12 34, while
    // the prefix and opcode of the index store stay DD 22.
    EXPECT_EQ(z80Hex(std::string(data.begin(), data.end())), "21 12 34 c3 ab cd dd 22 80 00");
}

// A source that fails: its whole output, with the size that the failing
// line emitted printed in pass 1 (so an instruction that emits nothing
// shows as $0).
struct CheckCase {
    const char* line;
    const char* message;
    const char* sizePrinted; // printv of the bytes between labels around the line
};

// The size is joined straight to the final message, since printv adds no line break. Its presence
// also shows that pass 1 carried on to the end of the source after reporting the error.
std::string failedRun(const char* message, const char* sizePrinted)
{
    return std::string("Output filename t.o\nAssembling t.asm\nPass 1...\n*ERROR*\tt.asm(6) :\n\t") + message + "\n" +
           sizePrinted + "Assembly aborted in pass 1 (1 errors)!\n";
}

TEST(Z80Reference, InstructionChecksReportAndEmitNothing)
{
    // Two kinds of rule are mixed here. A wrong combination of operands emits nothing, hence $0.
    // An operand that is merely out of range is reported while the instruction keeps its full
    // length, so labels after it do not move: "ld [ix+256],1" still counts $4.
    const std::vector<CheckCase> cases = {
        {"add ix,hl", "Source must not be HL!", "$0"},
        {"add iy,hl", "Source must not be HL!", "$0"},
        {"add ix,iy", "Invalid operands for add!", "$0"},
        {"add iy,ix", "Invalid operands for add!", "$0"},
        {"im external", "Value of x for 'IM x' must be constant!", "$0"},
        {"im 3", "Invalid value for x in 'IM x'!", "$0"},
        {"im -1", "Invalid value for x in 'IM x'!", "$0"},
        {"in b,[5]", "Destination operand must be A", "$0"},
        {"ld b,[bc]", "Destination operand must be A", "$0"},
        {"ld l,[de]", "Destination operand must be A", "$0"},
        {"ld c,[$1234]", "Destination operand must be A", "$0"},
        {"ld [hl],[$1234]", "Destination operand must be A", "$0"},
        {"ld b,i", "Destination operand must be A", "$0"},
        {"out [5],b", "Source operand must be A", "$0"},
        {"out [5],[hl]", "Source operand must be A", "$0"},
        {"ld [hl],[hl]", "LD [HL],[HL] not allowed", "$0"},
        {"ld [hl],[ix+1]", "Can not load into [HL] with indexed adressing", "$0"},
        {"ld [hl],[iy-1]", "Can not load into [HL] with indexed adressing", "$0"},
        {"ld [ix+1],[hl]", "Can not load from [HL] with indexed adressing", "$0"},
        {"ld [iy-1],[hl]", "Can not load from [HL] with indexed adressing", "$0"},
        {"rst external", "Address for RST must be absolute", "$0"},
        {"rst 1", "Invalid address for RST", "$0"},
        {"rst 64", "Invalid address for RST", "$0"},
        {"rst -8", "Invalid address for RST", "$0"},
        {"jr po,@", "JR only takes the conditions NZ, Z, NC and C", "$0"},
        {"jr pe,@", "JR only takes the conditions NZ, Z, NC and C", "$0"},
        {"jr p,@", "JR only takes the conditions NZ, Z, NC and C", "$0"},
        {"jr m,@", "JR only takes the conditions NZ, Z, NC and C", "$0"},
        // The operand checks do not suppress the instruction.
        {"ld a,256", "Expression must be 8-bit", "$2"},
        {"ld [ix+256],1", "Expression must be 8-bit", "$4"},
        {"ld a,[ix-129]", "Expression must be 8-bit", "$3"},
        {"ld a,[ix+\"ABC\"]", "Expression must be 8-bit", "$3"},
        {"add a,\"ABC\"", "Expression must be 8-bit", "$2"},
        {"ld a,[$10000]", "Expression must be 16-bit", "$3"},
        {"ld hl,65536", "Expression must be 16-bit", "$3"},
        {"jp -32769", "Expression must be 16-bit", "$3"},
        {"bit 8,a", "Immediate value must be 3-bit", "$2"},
        {"set -1,[ix+0]", "Immediate value must be 3-bit", "$4"},
        {"jr 5", "Expression must be PC-relative", "$2"},
        {"djnz elsewhere", "Expression must be PC-relative", "$2"},
        {"jr \"A\"", "Expression must be PC-relative", "$2"},
        {"djnz \"A\"", "Expression must be PC-relative", "$2"},
        {"call \"ABC\"", "Expression must be 16-bit", "$3"},
    };
    for (const CheckCase& c : cases) {
        TempDir dir;
        // The two extra symbols give values that are unknown while assembling: "external" is
        // imported, and "elsewhere" lies in another section, so its distance from a jump in "s" is
        // not fixed yet. Adding a line before the tested one changes the line number in failedRun.
        dir.write("t.asm", std::string("\timport external\n\tsection \"other\", code\nelsewhere:\n"
                                       "\tsection \"s\", code\nbefore:\n\t") +
                               c.line + "\nafter:\n\tprintv after-before\n");
        const RunResult run = runAssembler({"-ot.o", "t.asm"});
        EXPECT_EQ(run.status, 5) << c.line;
        EXPECT_EQ(run.out, failedRun(c.message, c.sizePrinted)) << c.line;
        // A failed run must not leave an object file behind; the new directory for each case makes
        // sure that none can remain from an earlier one.
        EXPECT_FALSE(dir.exists("t.o")) << c.line;
    }
}

// A relative jump out of range is found in pass 2 only, and still emitted.
TEST(Z80Reference, RelativeJumpOutOfRangeFailsPassTwo)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\tjr nz,target\n\tds 128\ntarget:\n", "t.asm(2)"}, // 130 bytes ahead of the jump
        {"target:\n\tds 127\n\tdjnz target\n", "t.asm(4)"},  // 129 bytes back
    };
    for (const auto& [body, where] : cases) {
        TempDir dir;
        dir.write("t.asm", std::string("\tsection \"s\", code\n") + body);
        const RunResult run = runAssembler({"-ot.o", "t.asm"});
        EXPECT_EQ(run.status, 5) << body;
        EXPECT_EQ(run.out, std::string("Output filename t.o\nAssembling t.asm\nPass 1...\nPass 2...\n"
                                       "*ERROR*\t") +
                               where +
                               " :\n\tPC-relative value must be 8-bit\n"
                               "Assembly aborted in pass 2 (1 errors)!\n")
            << body;
    }
    // The limits themselves are accepted: +127 and -128.
    TempDir dir;
    // The first jump ends at 2 and "ahead" is at 2 + 127 = 129, a distance of +127. "back" is also
    // 129; the second jump starts at 255 and ends at 257, a distance of -128.
    const Z80Assembled ok =
        z80Assemble(dir, "\tsection \"s\", code\n\tjr nz,ahead\n\tds 127\nahead:\nback:\n\tds 126\n\tdjnz back\n");
    ASSERT_EQ(ok.run.status, 0) << ok.run.out;
    ASSERT_TRUE(ok.objectOk) << ok.objectError;
    const std::vector<uint8_t>& data = ok.object.sections.at(0).data;
    // Checked before the last two bytes are indexed from the end, which would run out of bounds on
    // an empty section.
    ASSERT_EQ(data.size(), 2u + 127 + 126 + 2);
    EXPECT_EQ(data[0], 0x20);
    EXPECT_EQ(data[1], 0x7F);
    EXPECT_EQ(data[data.size() - 2], 0x10);
    // -128 as a two's complement byte.
    EXPECT_EQ(data[data.size() - 1], 0x80);
}

// Forms the grammar does not contain end the pass with one "parse error".
TEST(Z80Reference, FormsOutsideTheTableAreSyntaxErrors)
{
    // Some of these differ from an accepted form by very little: "jp [hl]" exists but "jp hl" does
    // not, and "[ix]" without a displacement is allowed after "jp" but not in a load.
    for (const char* line : {"jp hl", "and a,[ix+0]", "add [ix+0]", "srl [ix+0]", "ld a,[ix]", "jr c,@,1", "ld [bc],b",
                             "ld i,b", "push sp", "pop [hl]", "ex de,ix", "in a,[c],1", "sub hl,bc", "inc af",
                             "jp [ix+1]", "ld [ix+1],ix", "out [c],5"}) {
        TempDir dir;
        // The nop after the bad line gives the parser more input, and the expected output still
        // holds a single error.
        dir.write("t.asm", std::string("\tsection \"s\", code\n\t") + line + "\n\tnop\n");
        const RunResult run = runAssembler({"-ot.o", "t.asm"});
        EXPECT_EQ(run.status, 5) << line;
        EXPECT_EQ(run.out, "Output filename t.o\nAssembling t.asm\nPass 1...\n*ERROR*\tt.asm(2) :\n"
                           "\tparse error\nAssembly aborted in pass 1 (1 errors)!\n")
            << line;
    }
}

// "r" is no register keyword: «ld a, r» loads the symbol r.
TEST(Z80Reference, RIsAnOrdinarySymbol)
{
    TempDir dir;
    // 42 is 2A, so the result is the ordinary immediate load 3E 2A and not the Z80's own refresh
    // register load, which would be ED 5F.
    const Z80Assembled result = z80Assemble(dir, "r equ 42\n\tsection \"s\", code\n\tld a, r\n");
    ASSERT_EQ(result.run.status, 0) << result.run.out;
    ASSERT_TRUE(result.objectOk) << result.objectError;
    const std::vector<uint8_t>& data = result.object.sections.at(0).data;
    EXPECT_EQ(z80Hex(std::string(data.begin(), data.end())), "3e 2a");
}

} // namespace
