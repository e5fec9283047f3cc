// Sections and emission, patches with their translated programs, and the
// object file's layout and writing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/files.h"
#include "base/options.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "expr/exprbuild.h"
#include "input/context.h"
#include "output/object.h"
#include "output/patch.h"
#include "output/section.h"
#include "symbols/define.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"
#include "testutil.h"

namespace {

// objWrite and objCommit, as the driver runs them without a make rule.
void writeObject()
{
    // The same OutputFile goes from objWrite to objCommit, so the two must run in this order; the
    // object has its final name only after the commit.
    OutputFile file;
    objWrite(file);
    objCommit(file);
}

using Bytes = std::vector<uint8_t>;

std::string errorText(const std::string& message)
{
    return "*ERROR*\tt.asm(1) :\n\t" + message + "\n";
}

// Little-endian 4-byte integer as the object file writes it.
std::string le(uint32_t v)
{
    // Each cast keeps the low 8 bits, so le(0x1234) is 34 12 00 00, and -1 is written as
    // le(0xFFFFFFFF).
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

std::string str(const char* text)
{
    // Names in the object end with a zero byte. It is added by hand because building a string from
    // a char pointer stops before the terminator: str("ext") has 4 bytes.
    return std::string(text) + '\0';
}

// The program as it goes into the object. In the expectations below, 0x80 precedes a 4-byte
// constant, 0x81 a 4-byte symbol index and 0x15 the index of a symbol whose bank is wanted;
// operators such as 0x00 for add follow their operands.
Bytes rpnOf(const Patch& p)
{
    return patchProgram(p);
}

// Drives sections, symbols and patches directly, without parsing a source, so each test has to
// keep the order of calls that the parser and driver would.
class OutputTest : public testing::Test {
protected:
    // Tests also call this midway to start over: it brings back pass 1 and drops the sections and
    // errors of the part before.
    void SetUp() override
    {
        resetAssembler();
        currentName = "t.asm";
        initPredefinedSymbols();
    }

    // The same statements in pass 1 and in pass 2, as the driver runs them.
    template <typename F>
    void bothPasses(F&& statements)
    {
        // Expects pass to be 1, as SetUp leaves it, and ends with pass at 2. The statements run
        // twice, so they must be repeatable, and any option they change must be set back inside
        // them or be set anew at their start.
        statements();
        pass = 2;
        currentOffset = 0;
        resetSymbolsForPass2();
        // Without this the second run would go on at the end of what pass 1 emitted, and labels
        // would get other values than before.
        sectResetForPass();
        statements();
    }

    // The data buffer can be longer than what was emitted, so size decides how much counts. Use it
    // only for sections with data: a bss section's size can grow with no bytes behind it.
    static Bytes bytes(const Section* s) { return Bytes(s->data.begin(), s->data.begin() + s->size); }
};

TEST_F(OutputTest, SectionsAreFoundAgainOrRefused)
{
    // An address or bank of -1 stands for none given. Name, kind, address and bank together
    // describe the section, and a later selection must repeat them.
    Section* code = sectFind("code", SectionKind::Code, 0x8000, -1);
    sectSwitchTo(code);
    emitByte(1);
    emitByte(2);
    sectSelect("other", SectionKind::Bss);
    EXPECT_EQ(currentOffset, 0);
    sectSelectAt("code", SectionKind::Code, 0x8000, -1);
    EXPECT_EQ(currentSection, code);
    EXPECT_EQ(currentOffset, 2); // continues at its end
    EXPECT_EQ(pcSymbol->value, 2);
    EXPECT_EQ(pcSymbol->section, code);
    EXPECT_EQ(sectionList.size(), 2u);
    // The buffer has its full length from the start, although only 2 bytes have been emitted.
    EXPECT_EQ(code->data.size(), SectionLimit);

    // Each call differs from the first selection in one respect: another address, no address, a
    // bank, another kind. The plus signs turn the lambdas into plain function pointers, so that
    // the list has a single element type.
    for (auto reenter :
         {+[] { sectSelectAt("code", SectionKind::Code, 0x9000, -1); }, +[] { sectSelect("code", SectionKind::Code); },
          +[] { sectSelectAt("code", SectionKind::Code, 0x8000, 3); },
          +[] { sectSelect("other", SectionKind::StatVars); }}) {
        // captureStdout gives status 5 when the code ends in a fatal error and -1 when it simply
        // returns.
        RunResult r = captureStdout(reenter);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.out, errorText("Section already exists but with a different type"));
    }
}

TEST_F(OutputTest, FatalEmissions)
{
    // The statements are function pointers, so the lambdas in the table capture nothing and work
    // on the global assembler state alone.
    struct Case {
        const char* what;
        void (*statements)();
        const char* message;
    };
    const Case cases[] = {
        {"byte before section", [] { emitByte(0); }, "Code generation before SECTION directive"},
        {"ds before section", [] { emitReserve(1); }, "Code generation before SECTION directive"},
        {"db in bss",
         [] {
             sectSelect("b", SectionKind::Bss);
             emitByte(0);
         },
         "Section can't contain initialized data or section limit exceeded"},
        {"word in plotscreen",
         [] {
             sectSelect("p", SectionKind::PlotScreen);
             emitWord(0);
         },
         "Section can't contain initialized data or section limit exceeded"},
        {"one byte past the limit",
         [] {
             // The reservation fills the section to exactly 16384 bytes, which is allowed; the
             // byte after it is the one refused.
             sectSelect("c", SectionKind::Code);
             emitReserve(SectionLimit);
             emitByte(0);
         },
         "Section can't contain initialized data or section limit exceeded"},
        {"ds past the limit without fill",
         [] {
             // Here the reservation itself crosses the limit: 16383 + 2 = 16385.
             sectSelect("c", SectionKind::Code);
             emitReserve(SectionLimit - 1);
             emitReserve(2);
         },
         "Section can't contain initialized data or section limit exceeded"},
        {"pop of an empty stack", [] { sectPop(); }, "No entries in the section stack"},
        {"incbin of a missing file",
         [] {
             sectSelect("c", SectionKind::Code);
             emitBinaryFile("no-such-file.bin");
         },
         "File not found"},
    };
    for (const Case& c : cases) {
        // The case before left sections behind and broke off midway, so each one starts from a
        // fresh state.
        SetUp();
        RunResult r = captureStdout(c.statements);
        EXPECT_EQ(r.status, 5) << c.what;
        EXPECT_EQ(r.out, errorText(c.message)) << c.what;
    }
}

TEST_F(OutputTest, LimitAndReservations)
{
    sectSelect("c", SectionKind::Code);
    emitReserve(SectionLimit - 1);
    emitByte(0x5A); // exactly 16384 bytes
    EXPECT_EQ(currentSection->size, SectionLimit);
    EXPECT_GE(currentSection->data.size(), SectionLimit);

    sectSelect("b", SectionKind::Bss);
    emitReserve(0x7FFFFFFF); // space without data is never checked
    emitReserve(0x7FFFFFFF);
    // Twice 0x7FFFFFFF is 0xFFFFFFFE, which still fits the unsigned 32-bit size.
    EXPECT_EQ(currentSection->size, 0xFFFFFFFEu);

    // A negative count is an ordinary error, not a fatal one: the call returns, the error is
    // counted and the size stays as it was.
    RunResult r = captureStdout([] { emitReserve(-1); });
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, errorText("DS count must not be negative"));
    EXPECT_EQ(errorCount, 1);
    EXPECT_EQ(currentSection->size, 0xFFFFFFFEu);
}

TEST_F(OutputTest, FillByteAndZeroedReservations)
{
    bothPasses([] {
        sectSelect("c", SectionKind::Code);
        emitByte(0x11);
        // The fill byte is set within the statements and taken back to -1, which means none, so
        // both passes reserve alike: three bytes of 0xFF, then two zeros.
        currentOptions.fillByte = 0xFF;
        emitReserve(3);
        currentOptions.fillByte = -1;
        emitReserve(2);
        emitString("AB", 2);
        emitReserve(0);
    });
    EXPECT_EQ(bytes(currentSection), (Bytes{0x11, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 'A', 'B'}));
    // 1 + 3 + 2 + 2 + 0 = 8; the empty reservation moves nothing.
    EXPECT_EQ(pcSymbol->value, 8);
}

TEST_F(OutputTest, ByteOrderOfWords)
{
    bothPasses([this] {
        defineEqu("k", 0x1234);
        sectSelect("c", SectionKind::Code);
        currentOptions.endianness = 0;
        emitWord(0x1234);
        currentOptions.endianness = 1;
        // Only the low 16 bits are kept, so 0xABCD1234 goes out high byte first as 12 34.
        emitWord(0xABCD1234); // modulo 0x10000
        Expression e = ident("k");
        emitRelocWord(e);
        EXPECT_EQ(e.rpnLength, 0u); // reset after use
        currentOptions.endianness = 0;
    });
    EXPECT_EQ(bytes(currentSection), (Bytes{0x34, 0x12, 0x12, 0x34, 0x12, 0x34}));
    // The equate is a known constant, so the word is final and leaves nothing to the linker.
    EXPECT_TRUE(currentSection->patches.empty());
}

TEST_F(OutputTest, RelativeDisplacements)
{
    // The operand is read before the opcode byte goes out, as in «jr top».
    const RunResult r = captureStdout([this] {
        bothPasses([this] {
            sectSelect("c", SectionKind::Code);
            defineGlobalLabel("top");
            Expression self = ident("top");
            emitByte(0x18);
            // top is 0 and the operand byte stands at 1, so d = -2, stored as 0xFE.
            emitPcRelByte(self); // d = 0 - 1 - 1
            // Moves the second jump from offset 2 to 130, with its operand byte at 131. Then d =
            // -132, below the limit of -128, and its low 8 bits are 256 - 132 = 124 = 0x7C.
            emitReserve(128);
            Expression back = ident("top");
            emitByte(0x18);
            emitPcRelByte(back); // d = 0 - 131 - 1
        });
    });
    const Bytes b = bytes(currentSection);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(b[131], 0x7C);
    EXPECT_EQ(r.out, errorText("PC-relative value must be 8-bit"));
    // The jump is out of range in both passes but is reported once, since pass 1 keeps silent
    // about it.
    EXPECT_EQ(errorCount, 1);

    // 128 ahead: the byte is stored all the same, and only pass 2 complains.
    SetUp();
    std::string outputs[2];
    int pass1Errors = -1;
    bothPasses([&] {
        sectSelect("c", SectionKind::Code);
        emitByte(0x18);
        Expression ahead = number(130); // d = 130 - 1 - 1
        // Captured separately in each pass, so that the message can be tied to pass 2; pass - 1 is
        // the index.
        outputs[pass - 1] = captureStdout([&] { emitPcRelByte(ahead); }).out;
        if (pass == 1)
            pass1Errors = errorCount;
    });
    EXPECT_EQ(pass1Errors, 0);
    EXPECT_EQ(outputs[0], "");
    EXPECT_EQ(outputs[1], errorText("PC-relative value must be 8-bit"));
    EXPECT_EQ(bytes(currentSection)[1], 0x80);
    EXPECT_TRUE(currentSection->patches.empty());
}

TEST_F(OutputTest, SectionStack)
{
    // Pushing with no current section is allowed and saves just that, which the last pop brings
    // back.
    sectPush(); // before any section
    sectSelect("a", SectionKind::Code);
    emitByte(1);
    sectPush();
    sectSelect("b", SectionKind::Code);
    // The pop restores the offset along with the section: a had 1 byte when it was pushed.
    sectPop();
    EXPECT_EQ(currentSection->name, "a");
    EXPECT_EQ(currentOffset, 1);
    sectPop();
    EXPECT_EQ(currentSection, nullptr);
    EXPECT_EQ(currentOffset, 0);
    EXPECT_EQ(pcSymbol->section, nullptr);

    sectPush();
    sectSelect("a", SectionKind::Code);
    sectResetForPass(); // empties the stack and forgets the sizes
    EXPECT_EQ(currentSection, nullptr);
    // The section itself stays in the list for the next pass to find again; only its size is
    // forgotten.
    EXPECT_EQ(sectionList[0]->size, 0u);
    EXPECT_EQ(captureStdout([] { sectPop(); }).status, 5);
}

TEST_F(OutputTest, IncludedBinaryFiles)
{
    TempDir dir;
    // The length is given because the data holds a zero byte, where a plain literal would end.
    dir.write("data.bin", std::string("\x01\x02\x00\xff", 4));
    dir.write("inc/deep.bin", "xyz");
    dir.write("big.bin", std::string(SectionLimit + 1, 'b'));
    // The path ends in a slash, ready to be put before a file name. data.bin is found without it,
    // deep.bin only through it.
    includePaths = {"inc/"};
    bothPasses([] {
        sectSelect("c", SectionKind::Code);
        emitBinaryFile("data.bin");
        emitBinaryFile("deep.bin");
    });
    // The search paths are global and would otherwise still apply to the files that follow.
    includePaths.clear();
    EXPECT_EQ(bytes(currentSection), (Bytes{0x01, 0x02, 0x00, 0xFF, 'x', 'y', 'z'}));

    SetUp();
    RunResult r = captureStdout([] {
        sectSelect("c", SectionKind::Code);
        emitBinaryFile("big.bin");
    });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, errorText("Section can't contain initialized data or section limit exceeded"));

    // A pipe has no length to seek to.
    int ends[2];
    // Both ends stay open until the call is over. With a writer open and nothing written, reading
    // the pipe would wait forever, so the length has to be refused first.
    ASSERT_EQ(pipe(ends), 0);
    const std::string pipeName = "/dev/fd/" + std::to_string(ends[0]);
    SetUp();
    r = captureStdout([&] {
        sectSelect("c", SectionKind::Code);
        emitBinaryFile(pipeName.c_str());
    });
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, errorText("Cannot determine the length of file"));
}

TEST_F(OutputTest, PatchesTranslateNamesToObjectIndexes)
{
    // This first part runs once, in pass 1, and gives other the value 0 and label the value 2.
    // Pass 2 does not define them again and relies on these values.
    sectSelect("data", SectionKind::Code);
    defineGlobalLabel("other");
    sectSelect("c", SectionKind::Code);
    emitReserve(2);
    defineGlobalLabel("label");
    exportSymbol("label");
    emitReserve(3);
    exportSymbol("unused");
    defineGlobalLabel("unused");

    bothPasses([this] {
        sectSelect("c", SectionKind::Code);
        // Each patch records the line current when it is made, so 7 here shows up in the patch
        // below.
        currentLine = 7;
        Expression a = ident("label");
        emitRelocWord(a); // dw label
        Expression b = ident("label");
        emitRelocWord(b);
        Expression bank{};
        exprBank(bank, "label");
        emitRelocByte(bank); // db bank(label)
        Expression mixed = binary(binary(ident("other"), number(2), RpnOp::Mul), number(1), RpnOp::Add);
        emitRelocWord(mixed);
        currentLine = 1;
    });
    const Section* c = currentSection;
    ASSERT_EQ(c->patches.size(), 4u);
    const Patch& first = c->patches[0];
    EXPECT_EQ(first.kind, PatchKind::WordLittle);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.line, 7);
    EXPECT_EQ(patchFileName(first), "t.asm");
    // Symbol indexes are given out in the order in which patches first use them: label gets 0 and
    // keeps it in the next two patches, and other gets 1.
    EXPECT_EQ(rpnOf(first), (Bytes{0x81, 0, 0, 0, 0}));
    EXPECT_EQ(rpnOf(c->patches[1]), (Bytes{0x81, 0, 0, 0, 0}));
    EXPECT_EQ(c->patches[1].offset, 2u);
    EXPECT_EQ(c->patches[2].kind, PatchKind::Byte);
    EXPECT_EQ(rpnOf(c->patches[2]), (Bytes{0x15, 0, 0, 0, 0}));
    // The program for other * 2 + 1 in postfix order: symbol 1, constant 2, multiply (0x02),
    // constant 1, add (0x00).
    EXPECT_EQ(rpnOf(c->patches[3]), (Bytes{0x81, 1, 0, 0, 0, 0x80, 2, 0, 0, 0, 0x02, 0x80, 1, 0, 0, 0, 0x00}));
    // Placeholders hold the folded value; a byte patch holds 0.
    EXPECT_EQ(bytes(c), (Bytes{0x02, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00}));

    // Adds the exported symbols that no patch has used. label is there already, so only unused is
    // appended, at index 2.
    patchCollectExports();
    ASSERT_EQ(objectSymbols.size(), 3u);
    EXPECT_EQ(objectSymbols[0]->name, "label"); // exported and referenced: once
    EXPECT_EQ(objectSymbols[1]->name, "other");
    EXPECT_EQ(objectSymbols[2]->name, "unused");
    EXPECT_EQ(patchSymbolIndex(findSymbol("other")), 1u);
}

TEST_F(OutputTest, ConstantsKnownByPatchTimeAreResolved)
{
    sectSelect("c", SectionKind::Code);
    pass = 2;
    Expression sym{};
    // late is not defined yet, so the expression has to keep a reference to the name instead of a
    // value.
    exprSymbol(sym, "late");
    Expression e = binary(sym, number(0), RpnOp::Add);
    // A name that has become a constant by the time the patch is made is
    // written as that constant.
    defineEqu("late", 0x01020304);
    emitRelocWord(e);
    ASSERT_EQ(currentSection->patches.size(), 1u);
    // The name is replaced by its value, low byte first, but the program is not folded: adding 0
    // stays in it.
    EXPECT_EQ(rpnOf(currentSection->patches[0]), (Bytes{0x80, 4, 3, 2, 1, 0x80, 0, 0, 0, 0, 0x00}));
    // With the name written as a constant, no symbol record is needed for it.
    EXPECT_TRUE(objectSymbols.empty());
}

TEST_F(OutputTest, BigEndianRelocatableWordsMakeWordBigPatches)
{
    bothPasses([this] {
        sectSelect("c", SectionKind::Code);
        emitReserve(0x10);
        defineGlobalLabel("lab");
        currentOptions.endianness = 1;
        // lab is 0x10, so the folded value is 0x1210, placed high byte first as 12 10.
        Expression e = binary(ident("lab"), number(0x1200), RpnOp::Add);
        emitRelocWord(e);
        currentOptions.endianness = 0;
    });
    ASSERT_EQ(currentSection->patches.size(), 1u);
    EXPECT_EQ(currentSection->patches[0].kind, PatchKind::WordBig);
    EXPECT_EQ(bytes(currentSection)[0x10], 0x12);
    EXPECT_EQ(bytes(currentSection)[0x11], 0x10);
    // The offset below skips the 12-byte header and the symbol's record: 4 bytes of name with its
    // zero, 1 of type, 4 of section and 4 of value. Next comes the section's size, 0x10 + 2 =
    // 0x12.
    const std::string image = objImage();
    // Still little-endian in the file's own integers: size 0x12.
    EXPECT_EQ(image.substr(12 + 4 + 1 + 4 + 4, 4), le(0x12)); // after «lab»
}

TEST_F(OutputTest, PcInOperandsMeansWhereItStands)
{
    bothPasses([this] {
        sectSelect("c", SectionKind::Code);
        emitReserve(4);
        Expression here = ident("@");
        emitRelocWord(here); // dw @ at 4
        Expression again = ident("@");
        emitRelocWord(again); // dw @ at 6
        Expression bank{};
        // The bank operand is read at offset 8 but its byte goes out at 10, after the word. Its
        // "@" must stay the place where it was read, which it shares with the sum.
        exprBank(bank, "@");
        Expression sum = binary(ident("@"), number(1), RpnOp::Add); // also 8
        emitRelocWord(sum);
        emitRelocByte(bank);
        Expression jr = ident("@"); // «jr @» at 11
        emitByte(0x18);
        // "@" was read at 11 and the operand byte stands at 12, so d = 11 - 12 - 1 = -2, or 0xFE.
        emitPcRelByte(jr); // no patch, displacement -2
    });
    const Section* c = currentSection;
    ASSERT_EQ(c->patches.size(), 3u + 1u);
    EXPECT_EQ(rpnOf(c->patches[0]), (Bytes{0x81, 0, 0, 0, 0}));
    EXPECT_EQ(rpnOf(c->patches[1]), (Bytes{0x81, 1, 0, 0, 0}));
    EXPECT_EQ(rpnOf(c->patches[2]), (Bytes{0x81, 2, 0, 0, 0, 0x80, 1, 0, 0, 0, 0x00}));
    EXPECT_EQ(rpnOf(c->patches[3]), (Bytes{0x15, 2, 0, 0, 0})); // same place as the sum
    EXPECT_EQ(bytes(c)[12], 0xFE);
    ASSERT_EQ(objectSymbols.size(), 3u);
    // Each place has its own fixed symbol named "@". Using pcSymbol itself would not do, as its
    // value moves with every byte emitted.
    for (const Symbol* s : objectSymbols) {
        EXPECT_EQ(s->name, "@");
        EXPECT_NE(s, pcSymbol);
    }

    const std::string image = objImage();
    const std::string symbols =
        str("@") + '\0' + le(0) + le(4) + str("@") + '\0' + le(0) + le(6) + str("@") + '\0' + le(0) + le(8);
    EXPECT_EQ(image.substr(12, symbols.size()), symbols);
}

TEST_F(OutputTest, ObjectFileLayouts)
{
    // An empty object is just its 12-byte header: the four letters, the number of symbols and the
    // number of sections.
    EXPECT_EQ(objImage(), std::string("VRX2") + le(0) + le(0));

    sectSelect("b", SectionKind::Bss);
    emitReserve(16);
    // Size, kind, address and bank, the last two -1 for none. A bss record ends there, with
    // neither data nor a patch count.
    const std::string bss = le(16) + '\0' + le(0xFFFFFFFF) + le(0xFFFFFFFF);
    EXPECT_EQ(objImage(), std::string("VRX2") + le(0) + le(1) + bss);

    bothPasses([] {
        sectSelect("b", SectionKind::Bss);
        // In pass 1 this brings b to 32, as it already held 16 from above; the reset between the
        // passes makes pass 2 end at 16 again.
        emitReserve(16);
        sectSelectAt("c", SectionKind::Code, 0x8000, -1);
        emitByte(1);
        emitByte(2);
        emitByte(3);
    });
    // A code record goes on after the bank with its data and the number of patches, here none.
    const std::string code = le(3) + '\x02' + le(0x8000) + le(0xFFFFFFFF) + "\x01\x02\x03" + le(0);
    EXPECT_EQ(objImage(), std::string("VRX2") + le(0) + le(2) + bss + code);
}

TEST_F(OutputTest, SymbolRecordsByKind)
{
    bothPasses([this] {
        sectSelect("b", SectionKind::Bss);
        sectSelectAt("c", SectionKind::Code, -1, 3);
        defineEqu("k", -2);
        exportSymbol("k");
        importSymbol("ext");
        emitReserve(5);
        defineGlobalLabel("main");
        emitReserve(2);
        // The local label is stored under the global label before it, hence "main.loop" in the
        // record, at 5 + 2 = 7.
        defineLocalLabel(".loop");
        Expression loop = ident(".loop");
        emitRelocWord(loop);
        Expression ext = ident("ext");
        emitRelocByte(ext);
        Expression main = ident("main");
        emitRelocByte(main);
    });
    EXPECT_EQ(errorCount, 0);
    const std::string image = objImage();
    // Patch order first, then exports: main.loop, ext, main, k. An import has only its name and
    // type; the equate belongs to no section, so its section is -1, and its value is -2.
    const std::string symbols = str("main.loop") + '\0' + le(1) + le(7) + str("ext") + '\x01' + str("main") + '\0' +
                                le(1) + le(5) + str("k") + '\x02' + le(0xFFFFFFFF) + le(0xFFFFFFFE);
    const std::string bss = le(0) + '\0' + le(0xFFFFFFFF) + le(0xFFFFFFFF);
    // Seven reserved bytes, the word 7 for main.loop and one zero byte for each of the two byte
    // patches: 7 + 2 + 1 + 1 = 11.
    const std::string code =
        le(11) + '\x02' + le(0xFFFFFFFF) + le(3) + std::string(7, '\0') + "\x07" + std::string(3, '\0') + le(3);
    // File name, line, offset, patch kind, program length, program. The explicit length of 5 keeps
    // the zero bytes of the index in the string.
    const std::string firstPatch = str("t.asm") + le(1) + le(7) + '\x01' + le(5) + std::string("\x81\0\0\0\0", 5);
    const std::string secondPatch = str("t.asm") + le(1) + le(9) + '\x00' + le(5) + std::string("\x81\x01\0\0\0", 5);
    EXPECT_EQ(image, std::string("VRX2") + le(4) + le(2) + symbols + bss + code + firstPatch + secondPatch +
                         str("t.asm") + le(1) + le(10) + '\x00' + le(5) + std::string("\x81\x02\0\0\0", 5));
}

// An object of several megabytes goes to the file in parts as it is built:
// the file holds exactly the image.
TEST_F(OutputTest, LargeObjectIsStreamedWhole)
{
    constexpr int Sections = 200;
    constexpr uint32_t DataBytes = 8192;
    constexpr uint32_t Patches = 1000; // a word each, after the data
    // Set before both passes and cleared after them, so the data is 0x5A throughout and differs
    // from the zero placeholders of the patches.
    currentOptions.fillByte = 0x5A;
    bothPasses([] {
        importSymbol("ext");
        for (int i = 0; i < Sections; i++) {
            std::string name = "s";
            name += std::to_string(i);
            sectSelect(name.c_str(), SectionKind::Code);
            emitReserve(DataBytes);
            for (uint32_t j = 0; j < Patches; j++) {
                Expression ext = ident("ext");
                emitRelocWord(ext);
            }
        }
    });
    currentOptions.fillByte = -1;
    ASSERT_EQ(errorCount, 0);
    const std::string image = objImage();
    // The last patch of a section stands at 8192 + 2 * 999 = 10190.
    const std::string patch =
        str("t.asm") + le(1) + le(DataBytes + 2 * (Patches - 1)) + '\x01' + le(5) + std::string("\x81\0\0\0\0", 5);
    // 13 bytes of size, kind, address and bank, then the data, the patch count of 4 bytes and the
    // patches. With 24 bytes a patch that is 13 + 8192 + 2000 + 4 + 24000 = 34209.
    const std::size_t sectionBytes = 13 + DataBytes + 2 * Patches + 4 + Patches * patch.size();
    // All patches share the one import, whose record takes 5 bytes: "ext", its zero and the type.
    ASSERT_EQ(image.size(), 12 + 5 + Sections * sectionBytes);
    EXPECT_EQ(image.substr(0, 17), std::string("VRX2") + le(1) + le(Sections) + str("ext") + '\x01');
    const std::string lastSection = image.substr(image.size() - sectionBytes);
    EXPECT_EQ(lastSection.substr(0, 13), le(DataBytes + 2 * Patches) + '\x02' + le(0xFFFFFFFF) + le(0xFFFFFFFF));
    EXPECT_EQ(lastSection.substr(13, DataBytes), std::string(DataBytes, '\x5A'));
    EXPECT_EQ(lastSection.substr(lastSection.size() - patch.size()), patch);

    TempDir dir;
    captureStdout([] { objSetOutputName("big.obj"); });
    const RunResult r = captureStdout([] { writeObject(); });
    EXPECT_EQ(r.status, -1);
    // Compared as a plain condition, so that a failure does not print two strings of almost 7
    // million bytes.
    EXPECT_TRUE(dir.read("big.obj") == image);
}

TEST_F(OutputTest, LabelOutsideAnySectionIsAnInternalError)
{
    // A label made before any section has none. The patch below can still be made; the error comes
    // only when the label's record needs a section index.
    defineGlobalLabel("early");
    sectSelect("c", SectionKind::Code);
    pass = 2;
    Expression e = ident("early");
    emitRelocWord(e);
    RunResult r = captureStdout([] { objImage(); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, errorText("INTERNAL: Unknown section"));

    TempDir dir;
    captureStdout([] { objSetOutputName("out.obj"); });
    // The failure comes while the object is being built, and neither the object nor its temporary
    // may remain.
    r = captureStdout([] { writeObject(); });
    EXPECT_EQ(r.status, 5);
    EXPECT_FALSE(dir.exists("out.obj"));
    EXPECT_FALSE(dir.exists("out.obj.tmp"));
}

TEST_F(OutputTest, WritingTheObjectFile)
{
    TempDir dir;
    sectSelect("c", SectionKind::Code);
    RunResult r = captureStdout([] { writeObject(); }); // no name: nothing at all
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // Each name is announced as it is set, and the last one counts.
    r = captureStdout([] {
        objSetOutputName("first.obj");
        objSetOutputName("second.obj");
    });
    EXPECT_EQ(r.out, "Output filename first.obj\nOutput filename second.obj\n");
    EXPECT_EQ(objOutputName(), "second.obj");
    r = captureStdout([] { writeObject(); });
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("second.obj"), objImage());
    EXPECT_FALSE(dir.exists("second.obj.tmp"));
    EXPECT_FALSE(dir.exists("first.obj"));

    captureStdout([] { objSetOutputName("missing/out.obj"); });
    r = captureStdout([] { writeObject(); });
    EXPECT_EQ(r.status, 5);
    // This error belongs to no place in the source, so its name and line are missing and errorText
    // cannot build it.
    EXPECT_EQ(r.out, "*ERROR*\t :\n\tCould not write object file 'missing/out.obj': No such file or directory\n");
    EXPECT_FALSE(dir.exists("missing"));

    // A folder is not replaced, and no temporary stays beside it.
    std::filesystem::create_directory(dir.path() / "taken");
    captureStdout([] { objSetOutputName("taken"); });
    r = captureStdout([] { writeObject(); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "*ERROR*\t :\n\tCould not write object file 'taken': Is a directory\n");
    // The complete listing also shows that the failed writes left nothing behind and the earlier
    // object is still there.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"second.obj", "taken"}));
}

} // namespace
