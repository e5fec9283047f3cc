// Generates the benchmark workloads: the same Z80 program written in this
// assembler's dialect and in the dialects of the peer assemblers it is
// compared with, so that every tool does the same work.
//
//   bench_genwork WORKLOAD LINES DIALECT OUTDIR
//
// WORKLOAD is plain, symbols, equates, macro or local; DIALECT is quorvex,
// gas, sdas, pasmo or z80asm. The output is deterministic: the same
// arguments always give the same bytes. Writes OUTDIR/main.asm and, for the
// equates workload, OUTDIR/ti83plus.inc.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Dialect { Quorvex, Gas, Sdas, Pasmo, Z80asm };

// Bytes of code per section before a new one is opened; below the 16 KiB
// that a code section may hold, with room for the largest block.
constexpr long GenSectionBytes = 15000;
// Equates in the TI-style include of the equates workload.
constexpr int GenEquates = 4000;
// Flag offsets used with (iy+d) stay in the signed displacement range.
constexpr int GenFlagRange = 100;
// Runs of the repeat table in each block of the macro workload.
constexpr int GenReptCount = 8;

Dialect gDialect = Dialect::Quorvex;
FILE* gOut = nullptr;
long gLines = 0;        // source lines written to main.asm
long gSectionBytes = 0; // bytes in the current section
int gSectionCount = 0;
uint32_t gSeed = 12345;

uint32_t genRandom()
{
    gSeed = gSeed * 1103515245u + 12345u;
    return (gSeed >> 8) & 0xFFFFFF;
}

bool isQuorvex()
{
    return gDialect == Dialect::Quorvex;
}
bool isSdas()
{
    return gDialect == Dialect::Sdas;
}

void genLine(const std::string& text)
{
    std::fputs(text.c_str(), gOut);
    std::fputc('\n', gOut);
    gLines++;
}

// Operand forms.
std::string genMem(const std::string& x)
{
    return isQuorvex() ? "[" + x + "]" : "(" + x + ")";
}
std::string genIndexed(const char* reg, const std::string& d)
{
    if (isQuorvex())
        return std::string("[") + reg + "+" + d + "]";
    if (isSdas())
        return d + " (" + reg + ")";
    return std::string("(") + reg + "+" + d + ")";
}
std::string genImm(const std::string& x)
{
    return isSdas() ? "#" + x : x;
}
std::string genHex(unsigned v)
{
    char text[16];
    if (isQuorvex())
        std::snprintf(text, sizeof text, "$%04X", v);
    else if (gDialect == Dialect::Pasmo || gDialect == Dialect::Z80asm)
        std::snprintf(text, sizeof text, "0%04Xh", v);
    else
        std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

const char* genDb()
{
    switch (gDialect) {
    case Dialect::Gas:
        return ".byte";
    case Dialect::Sdas:
        return ".db";
    default:
        return "db";
    }
}
const char* genDw()
{
    switch (gDialect) {
    case Dialect::Gas:
        return ".word";
    case Dialect::Sdas:
        return ".dw";
    default:
        return "dw";
    }
}

std::string genEqu(const std::string& name, const std::string& value)
{
    switch (gDialect) {
    case Dialect::Quorvex:
        return name + "\tequ " + value;
    case Dialect::Gas:
        return "\t.equ " + name + ", " + value;
    case Dialect::Sdas:
        return name + " = " + value;
    case Dialect::Pasmo:
        return name + "\tEQU " + value;
    case Dialect::Z80asm:
        return name + ":\tequ " + value;
    }
    return {};
}

std::string genName(const char* prefix, long n)
{
    return prefix + std::to_string(n);
}

void genSectionStart()
{
    gSectionCount++;
    gSectionBytes = 0;
    switch (gDialect) {
    case Dialect::Quorvex:
        genLine("\tsection \"s" + std::to_string(gSectionCount) + "\", code");
        break;
    // Offsets within one section must stay below 64 KiB for GNU as too.
    case Dialect::Gas:
        genLine("\t.section s" + std::to_string(gSectionCount));
        break;
    case Dialect::Sdas:
        if (gSectionCount == 1)
            genLine("\t.area CODE");
        break;
    // The absolute assemblers start each part again at 0 so that every
    // address stays within 64 KiB, as the linker would place our sections.
    case Dialect::Pasmo:
    case Dialect::Z80asm:
        genLine("\torg 0");
        break;
    }
}

// Opens a new section when the next block of `bytes` would not fit.
void genRoom(long bytes)
{
    if (gSectionCount == 0 || gSectionBytes + bytes > GenSectionBytes)
        genSectionStart();
    gSectionBytes += bytes;
}

// plain: a label every ten lines, forward and backward jumps, data.
constexpr long PlainBlockBytes = 25;
void genPlainBlock(long k)
{
    static const char* const oneByte[] = {"push bc", "pop bc", "inc de", "ex de, hl"};
    static const char* const aluOps[] = {"add a, ", "and ", "cp ", "sub "};
    genRoom(PlainBlockBytes);
    const std::string label = genName("L", k);
    genLine(label + ":\tld a, " + genMem("hl"));
    genLine("\tld hl, " + genImm(genName("L", k + 1)));
    genLine("\tld " + genIndexed("ix", std::to_string(k % 100)) + ", a");
    genLine(std::string("\t") + aluOps[k % 4] + genImm(std::to_string(k % 200)));
    genLine("\tjr nz, " + label);
    genLine("\tcall " + genName("L", k + 3));
    genLine("\tld " + genMem(genHex(0x8000 + static_cast<unsigned>(k % 4096))) + ", a");
    genLine(std::string("\t") + genDb() + " 1, 2, 3, " + std::to_string(k % 256));
    genLine(std::string("\t") + oneByte[k % 4]);
    genLine("\tjp " + genName("L", k > 0 ? k - 1 : 0));
}
void genPlainTail(long blocks)
{
    for (long k = blocks; k < blocks + 3; k++)
        genLine(genName("L", k) + ":\tret");
}

// symbols: a label every five lines (200,000 labels in 1,000,000 lines),
// each line referring to a label, most of them forward.
constexpr long SymbolsBlockBytes = 15;
void genSymbolsBlock(long k)
{
    genRoom(SymbolsBlockBytes);
    genLine(genName("S", k) + ":\tld hl, " + genImm(genName("S", k + 5)));
    genLine("\tcall " + genName("S", k + 2));
    genLine("\tld de, " + genImm(genName("S", k >= 3 ? k - 3 : 0)));
    genLine("\tjp " + genName("S", k + 1));
    genLine("\tld bc, " + genImm(genName("S", k + 4)));
}
void genSymbolsTail(long blocks)
{
    for (long k = blocks; k < blocks + 5; k++)
        genLine(genName("S", k) + ":\tret");
}

// equates: a TI-style include of equates used all through the program.
void genEquatesInclude(const std::string& dir)
{
    FILE* saved = gOut;
    const long savedLines = gLines;
    const std::string path = dir + "/ti83plus.inc";
    gOut = std::fopen(path.c_str(), "w");
    if (!gOut) {
        std::printf("cannot write %s\n", path.c_str());
        std::exit(1);
    }
    for (int i = 0; i < GenEquates; i++) {
        switch (i % 4) {
        case 0:
            genLine(genEqu(genName("_Rout", i / 4), genHex(0x4000 + static_cast<unsigned>(i) * 3)));
            break;
        case 1:
            genLine(genEqu(genName("sv", i / 4), genHex(0x8000 + static_cast<unsigned>(i))));
            break;
        case 2:
            genLine(genEqu(genName("fl", i / 4), std::to_string(i / 4 % GenFlagRange)));
            break;
        default:
            genLine(genEqu(genName("sk", i / 4), std::to_string(i / 4 % 256)));
            break;
        }
    }
    std::fclose(gOut);
    gOut = saved;
    gLines = savedLines;
}
void genEquatesHeader()
{
    switch (gDialect) {
    case Dialect::Quorvex:
        genLine("\tinclude \"ti83plus.inc\"");
        break;
    case Dialect::Gas:
        genLine("\t.include \"ti83plus.inc\"");
        break;
    case Dialect::Sdas:
        genLine("\t.include \"ti83plus.inc\"");
        break;
    case Dialect::Pasmo:
        genLine("\tINCLUDE \"ti83plus.inc\"");
        break;
    case Dialect::Z80asm:
        genLine("\tinclude \"ti83plus.inc\"");
        break;
    }
}
constexpr long EquatesBlockBytes = 21;
void genEquatesBlock(long k)
{
    constexpr int perKind = GenEquates / 4;
    genRoom(EquatesBlockBytes);
    const std::string label = genName("E", k);
    genLine(label + ":\trst 40");
    genLine(std::string("\t") + genDw() + " " + genName("_Rout", genRandom() % perKind));
    genLine("\tld a, " + genMem(genName("sv", genRandom() % perKind)));
    genLine("\tset 3, " + genIndexed("iy", genName("fl", genRandom() % perKind)));
    genLine("\tld hl, " + genImm(genName("_Rout", genRandom() % perKind) + "+1"));
    genLine("\tcp " + genImm(genName("sk", genRandom() % perKind)));
    genLine("\tjr z, " + label);
    genLine("\tres 1, " + genIndexed("iy", genName("fl", genRandom() % perKind)));
}

// macro: a macro with three arguments expanded many times, REPT tables.
void genMacroHeader()
{
    switch (gDialect) {
    case Dialect::Quorvex:
        genLine("cnt\tset 0");
        genLine("setpix:\tmacro");
        genLine("\tld a, \\1");
        genLine("\tld [ix+\\2], a");
        genLine("\tadd a, \\3");
        genLine("\tld [hl], a");
        genLine("\tinc hl");
        genLine("\tendm");
        break;
    case Dialect::Gas:
        genLine("\tcnt = 0");
        genLine("\t.macro setpix p1, p2, p3");
        genLine("\tld a, \\p1");
        genLine("\tld (ix+\\p2), a");
        genLine("\tadd a, \\p3");
        genLine("\tld (hl), a");
        genLine("\tinc hl");
        genLine("\t.endm");
        break;
    case Dialect::Sdas:
        genLine("cnt = 0");
        genLine("\t.macro setpix p1, p2, p3");
        genLine("\tld a, #p1");
        genLine("\tld p2 (ix), a");
        genLine("\tadd a, #p3");
        genLine("\tld (hl), a");
        genLine("\tinc hl");
        genLine("\t.endm");
        break;
    case Dialect::Pasmo:
        genLine("cnt\tDEFL 0");
        genLine("setpix\tMACRO p1, p2, p3");
        genLine("\tld a, p1");
        genLine("\tld (ix+p2), a");
        genLine("\tadd a, p3");
        genLine("\tld (hl), a");
        genLine("\tinc hl");
        genLine("\tENDM");
        break;
    case Dialect::Z80asm:
        genLine("setpix:\tmacro p1, p2, p3");
        genLine("\tld a, p1");
        genLine("\tld (ix+p2), a");
        genLine("\tadd a, p3");
        genLine("\tld (hl), a");
        genLine("\tinc hl");
        genLine("\tendm");
        break;
    }
}
constexpr long MacroBlockBytes = 6 * 9 + GenReptCount;
long gMacroCount = 0; // the repeat counter, for the unrolled form
void genMacroBlock(long k)
{
    genRoom(MacroBlockBytes);
    for (int i = 0; i < 6; i++) {
        const std::string args =
            std::to_string((k + i) % 256) + ", " + std::to_string(i * 7) + ", " + std::to_string(k % 200);
        genLine((i == 0 ? genName("M", k) + ":" : std::string()) + "\tsetpix " + args);
    }
    switch (gDialect) {
    case Dialect::Quorvex:
        genLine("\trept " + std::to_string(GenReptCount));
        genLine("\tdb cnt & 255");
        genLine("cnt\tset cnt + 3");
        genLine("\tendr");
        break;
    case Dialect::Gas:
        genLine("\t.rept " + std::to_string(GenReptCount));
        genLine("\t.byte cnt & 255");
        genLine("\tcnt = cnt + 3");
        genLine("\t.endr");
        break;
    case Dialect::Sdas:
        genLine("\t.rept " + std::to_string(GenReptCount));
        genLine("\t.db cnt & 255");
        genLine("cnt = cnt + 3");
        genLine("\t.endm");
        break;
    case Dialect::Pasmo:
        genLine("\tREPT " + std::to_string(GenReptCount));
        genLine("\tdb cnt AND 255");
        genLine("cnt\tDEFL cnt + 3");
        genLine("\tENDM");
        break;
    case Dialect::Z80asm:
        // No repeat directive: the table is written out.
        for (int i = 0; i < GenReptCount; i++) {
            genLine("\tdb " + std::to_string(gMacroCount & 255));
            gMacroCount += 3;
        }
        gLines -= GenReptCount - 4; // counted as the four lines it stands for
        break;
    }
}

// local: local labels under many global labels.
constexpr long LocalBlockBytes = 15;
void genLocalBlock(long k)
{
    genRoom(LocalBlockBytes);
    const std::string g = genName("G", k);
    std::string loop, skip, done, loopRef, skipRef, doneRef;
    switch (gDialect) {
    case Dialect::Quorvex:
        loop = loopRef = ".loop";
        skip = skipRef = ".skip";
        done = doneRef = ".done";
        break;
    case Dialect::Gas: // numeric local labels
        loop = "1", loopRef = "1b";
        skip = "2", skipRef = "2f";
        done = "3", doneRef = "3f";
        break;
    case Dialect::Sdas: // reusable symbols, scoped by the labels around them
        loop = loopRef = "1$";
        skip = skipRef = "2$";
        done = doneRef = "3$";
        break;
    default: // no scoped labels: the names are made unique
        loop = loopRef = g + "_loop";
        skip = skipRef = g + "_skip";
        done = doneRef = g + "_done";
        break;
    }
    genLine(g + ":\tld b, " + genImm("10"));
    genLine(loop + ":\tld a, " + genMem("hl"));
    genLine("\tinc hl");
    genLine("\tcp " + genImm("32"));
    genLine("\tjr z, " + skipRef);
    genLine("\tdjnz " + loopRef);
    genLine(skip + ":\tld c, a");
    genLine("\tjr nc, " + doneRef);
    genLine("\txor a");
    genLine(done + ":\tret");
}

int genUsage()
{
    std::printf("usage: bench_genwork plain|symbols|equates|macro|local LINES "
                "quorvex|gas|sdas|pasmo|z80asm OUTDIR\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return genUsage();
    const std::string workload = argv[1];
    const long lines = std::atol(argv[2]);
    const std::string dialect = argv[3];
    const std::string dir = argv[4];
    if (dialect == "quorvex")
        gDialect = Dialect::Quorvex;
    else if (dialect == "gas")
        gDialect = Dialect::Gas;
    else if (dialect == "sdas")
        gDialect = Dialect::Sdas;
    else if (dialect == "pasmo")
        gDialect = Dialect::Pasmo;
    else if (dialect == "z80asm")
        gDialect = Dialect::Z80asm;
    else
        return genUsage();
    if (lines <= 0)
        return genUsage();

    const std::string path = dir + "/main.asm";
    gOut = std::fopen(path.c_str(), "w");
    if (!gOut) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }
    long k = 0;
    if (workload == "plain") {
        while (gLines < lines - 3)
            genPlainBlock(k++);
        genPlainTail(k);
    } else if (workload == "symbols") {
        while (gLines < lines - 5)
            genSymbolsBlock(k++);
        genSymbolsTail(k);
    } else if (workload == "equates") {
        genEquatesInclude(dir);
        genEquatesHeader();
        while (gLines < lines)
            genEquatesBlock(k++);
    } else if (workload == "macro") {
        genMacroHeader();
        while (gLines < lines)
            genMacroBlock(k++);
    } else if (workload == "local") {
        while (gLines < lines)
            genLocalBlock(k++);
    } else {
        std::fclose(gOut);
        return genUsage();
    }
    std::fclose(gOut);
    return 0;
}
