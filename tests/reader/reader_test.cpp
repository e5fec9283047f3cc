// Object reader: a full valid file record by record, and a table of
// malformed files each with its exact message.
#include <gtest/gtest.h>

#include "reader/objbytes.h"
#include "reader/reader.h"

namespace {

// Four symbols of every type and three sections: code with an origin and a
// patch, bss with a bank, and the reserved data kind 3.
std::string validObject()
{
    ObjBytes f;
    // The section count is known before the first symbol is read, which lets a symbol's section
    // index be checked although the sections come later in the file.
    f.raw("VRX2").u32(4).u32(3);            // magic, 4 symbols, 3 sections
    f.str("main.loop").u8(0).s32(1).s32(4); // 0: local, section 1, value 4
    f.str("print").u8(1);                   // 1: imported: name and type only
    f.str("SIZE").u8(2).s32(-1).s32(16);    // 2: exported constant
    // A negative value on a label shows that the field is read as signed.
    f.str("start").u8(2).s32(0).s32(-3);    // 3: exported label of section 0
    // section 0: 5 bytes of code at $8000, no bank
    f.u32(5).u8(2).s32(0x8000).s32(-1).u8s({0x21, 0x00, 0x00, 0xC9, 0x41});
    f.u32(1);                                             // one patch:
    f.str("main.asm").s32(3).u32(1).u8(1);                // file, line, offset 1, WordLittle
    f.program(rpnJoin({rpnSym(0), rpnConst(1), {0x00}})); // main.loop + 1
    // section 1: 16 bytes of bss in bank 2: no data, no patch count
    f.u32(16).u8(0).s32(-1).s32(2);
    // section 2: kind 3 carries data like code
    f.u32(18).u8(3).s32(-1).s32(-1).raw("0123456789ABCDEF").u8s({0x0A, 0xFF});
    // Offset 16 plus a two-byte word ends at 18, exactly the size of the section, so this is the
    // last offset a word may have here.
    f.u32(1).str("inc/x.i").s32(12).u32(16).u8(3).program(rpnBank(0)); // WordBig bank(main.loop)
    return f.bytes;
}

TEST(ObjRead, ValidFileIntoRecords)
{
    ObjReadResult r = objRead(validObject());
    // The checks below index into the lists, so a failed read has to stop the test here and show
    // the reader's own message.
    ASSERT_TRUE(r.ok) << r.error;
    const ObjReadFile& o = r.object;

    ASSERT_EQ(o.symbols.size(), 4u);
    struct Expected {
        const char* name;
        ObjSymbolType type;
        int32_t section, value;
    } symbols[] = {
        {"main.loop", ObjSymbolType::LocalSymbol, 1, 4},
        {"print", ObjSymbolType::ImportedSymbol, -1, 0},
        {"SIZE", ObjSymbolType::ExportedSymbol, -1, 16},
        {"start", ObjSymbolType::ExportedSymbol, 0, -3},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // The trace adds the symbol index to a failure, since the four comparisons look the same
        // on each pass.
        SCOPED_TRACE(i);
        EXPECT_EQ(o.symbols[i].name, symbols[i].name);
        EXPECT_EQ(o.symbols[i].type, symbols[i].type);
        EXPECT_EQ(o.symbols[i].section, symbols[i].section);
        EXPECT_EQ(o.symbols[i].value, symbols[i].value);
    }

    ASSERT_EQ(o.sections.size(), 3u);
    const ObjReadSection& code = o.sections[0];
    EXPECT_EQ(code.size, 5u);
    EXPECT_EQ(code.kind, SectionKind::Code);
    EXPECT_EQ(code.org, 0x8000);
    EXPECT_EQ(code.bank, -1);
    // The data comes back as stored, with zeros at offsets 1 and 2 where the patch applies:
    // reading does not resolve patches.
    EXPECT_EQ(code.data, (std::vector<uint8_t>{0x21, 0x00, 0x00, 0xC9, 0x41}));
    ASSERT_EQ(code.patches.size(), 1u);
    EXPECT_EQ(code.patches[0].fileName, "main.asm");
    EXPECT_EQ(code.patches[0].line, 3);
    EXPECT_EQ(code.patches[0].offset, 1u);
    EXPECT_EQ(code.patches[0].kind, PatchKind::WordLittle);
    // The program is kept as raw bytes, opcodes and operands together: 5 for the symbol, 5 for the
    // constant and 1 for the operator.
    EXPECT_EQ(code.patches[0].rpn, rpnJoin({rpnSym(0), rpnConst(1), {0x00}}));

    const ObjReadSection& bss = o.sections[1];
    // For bss the size stands alone: 16 bytes are reserved while the data list stays empty, so
    // code must not take data.size() for the section size.
    EXPECT_EQ(bss.size, 16u);
    EXPECT_EQ(bss.kind, SectionKind::Bss);
    EXPECT_EQ(bss.bank, 2);
    EXPECT_TRUE(bss.data.empty());
    EXPECT_TRUE(bss.patches.empty());

    const ObjReadSection& reserved = o.sections[2];
    // The kind is compared as a number, matching the 3 written to the file.
    EXPECT_EQ(static_cast<int>(reserved.kind), 3);
    EXPECT_EQ(reserved.data.size(), 18u);
    ASSERT_EQ(reserved.patches.size(), 1u);
    EXPECT_EQ(reserved.patches[0].kind, PatchKind::WordBig);
    EXPECT_EQ(reserved.patches[0].offset, 16u);
}

// Programs up to the inline size are held in the record, longer ones on the
// heap: both read back whole, and copies stay equal.
TEST(ObjRead, ProgramsAtTheInlineSizeAndPastIt)
{
    // One symbol and three constants at 5 bytes each plus three one-byte operators make 23 bytes.
    const std::vector<uint8_t> atLimit =
        rpnJoin({rpnSym(0), rpnConst(1), {0x00}, rpnConst(2), {0x00}, rpnConst(3), {0x00}});
    const std::vector<uint8_t> pastLimit = rpnJoin({atLimit, {0x05}});
    // If the inline size changes, the test stops here instead of quietly missing the boundary;
    // both programs then need new lengths.
    ASSERT_EQ(atLimit.size(), ObjReadInlineProgram);
    ObjBytes f;
    f.raw("VRX2").u32(1).u32(1).str("x").u8(0).s32(0).s32(0);
    f.u32(2).u8(2).s32(-1).s32(-1).u8s({0, 0}).u32(2);
    // Both patches cover the same two bytes. The reader accepts the overlap, and each word fits
    // the two-byte section exactly.
    f.str("a.asm").s32(1).u32(0).u8(1).program(atLimit);
    f.str("a.asm").s32(2).u32(0).u8(1).program(pastLimit);
    ObjReadResult r = objRead(f.bytes);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<ObjReadPatch>& patches = r.object.sections[0].patches;
    // Both programs are compared byte by byte with their source, so a loss at the switch from
    // inline to heap storage would show.
    EXPECT_EQ(std::vector<uint8_t>(patches[0].rpn.begin(), patches[0].rpn.end()), atLimit);
    EXPECT_EQ(std::vector<uint8_t>(patches[1].rpn.begin(), patches[1].rpn.end()), pastLimit);
    // The copy is made while the original still exists, so the longer program is compared between
    // two live records.
    ObjReadFile copy = r.object;
    EXPECT_EQ(copy.sections[0].patches[1].rpn, patches[1].rpn);
    // The shorter program is a prefix of the longer one, so equality has to take the length into
    // account and not just the shared 23 bytes.
    EXPECT_FALSE(copy.sections[0].patches[0].rpn == patches[1].rpn);
}

TEST(ObjRead, SmallestFilesAndEveryKindWithoutData)
{
    // The 12-byte file of an empty assembly.
    ObjReadResult empty = objRead(ObjBytes().raw("VRX2").u32(0).u32(0).bytes);
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_TRUE(empty.object.symbols.empty());
    EXPECT_TRUE(empty.object.sections.empty());

    // A huge size in a kind without data reserves space only: nothing is read.
    for (uint8_t kind : {0, 5, 6, 7, 8}) {
        SCOPED_TRACE(int(kind));
        // The file ends right after the bank field, with neither data nor a patch count. A reader
        // that looked for either would report a truncation, and one that allocated by size would
        // ask for almost 4 GiB.
        ObjReadResult r = objRead(ObjBytes().raw("VRX2").u32(0).u32(1).u32(0xFFFFFFFF).u8(kind).s32(-1).s32(-1).bytes);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(static_cast<int>(r.object.sections[0].kind), kind);
        EXPECT_EQ(r.object.sections[0].size, 0xFFFFFFFFu);
    }
}

// Everything up to and including the patch count of a file with one
// symbol "lab" (local, section 0, value 2) and one 3-byte code section.
// Offsets: symbol 12, section 25, data 38, patch count 41; a patch then
// starts at 45 with the file name "a.asm" (45), line (51), offset (55),
// kind (59), program length (60), program (64).
ObjBytes patchHead(uint32_t patchCount = 1)
{
    ObjBytes f;
    // The offsets listed above hold for these exact field lengths. A longer symbol name or more
    // section data moves the positions in the expected messages of the patch cases.
    f.raw("VRX2").u32(1).u32(1);
    f.str("lab").u8(0).s32(0).s32(2);
    // The patch count is written without any patch behind it. The caller appends the records, and
    // may announce more than it supplies, as the case with a count of 2 does.
    f.u32(3).u8(2).s32(-1).s32(-1).u8s({1, 2, 3}).u32(patchCount);
    return f;
}

std::string withPatch(uint32_t offset, uint8_t kind, const std::vector<uint8_t>& rpn)
{
    ObjBytes f = patchHead();
    // The patch is well formed apart from what the arguments make wrong, so offset, kind and
    // program can be broken one at a time.
    f.str("a.asm").s32(7).u32(offset).u8(kind).program(rpn);
    return f.bytes;
}

struct Malformed {
    const char* what;
    // A std::string keeps its length, so the zero bytes inside a file do not cut it short.
    std::string bytes;
    const char* message;
};

TEST(ObjRead, MalformedFilesNameOffsetAndExpectation)
{
    const std::vector<uint8_t> lab = rpnSym(0);
    // An error names the start of the field at fault: after the 12-byte head, "ab" and its NUL put
    // the type at 15, the section index at 16 and the value at 20. Counts are checked against the
    // smallest possible record before any record is read: 2 bytes for a symbol, 13 for a section,
    // 14 for a patch. Two patches would need 28 bytes, so 6 are refused at the count. Inside a
    // program the position is 64 plus the byte index, as in 64 + 5 = 69.
    const Malformed cases[] = {
        {"empty file", "", "offset 0: magic \"VRX2\" expected"},
        {"wrong magic", ObjBytes().raw("VRX1").u32(0).u32(0).bytes, "offset 0: magic \"VRX2\" expected"},
        {"short magic", "VR", "offset 0: magic \"VRX2\" expected"},
        {"no symbol count", "VRX2", "offset 4: symbol count truncated (4 bytes expected, 0 left)"},
        {"cut section count", ObjBytes().raw("VRX2").u32(0).u8s({0, 0}).bytes,
         "offset 8: section count truncated (4 bytes expected, 2 left)"},
        {"symbol count past the file", ObjBytes().raw("VRX2").u32(0x80000000).u32(0).u8s({0, 0}).bytes,
         "offset 4: symbol count 2147483648 does not fit the 2 bytes left (2 bytes each at least)"},
        {"section count past the file", ObjBytes().raw("VRX2").u32(0).u32(1).u32(0).u8(0).s32(-1).u8s({0, 0, 0}).bytes,
         "offset 8: section count 1 does not fit the 12 bytes left (13 bytes each at least)"},
        {"name without NUL", ObjBytes().raw("VRX2").u32(1).u32(0).raw("abc").bytes,
         "offset 12: symbol name not terminated"},
        {"no symbol type", ObjBytes().raw("VRX2").u32(1).u32(0).str("ab").bytes,
         "offset 15: symbol type truncated (1 byte expected, 0 left)"},
        {"unknown symbol type", ObjBytes().raw("VRX2").u32(1).u32(0).str("ab").u8(3).bytes,
         "offset 15: unknown symbol type 3 (0, 1 or 2 expected)"},
        {"cut symbol value", ObjBytes().raw("VRX2").u32(1).u32(0).str("ab").u8(2).s32(-1).u8s({1, 2}).bytes,
         "offset 20: symbol value truncated (4 bytes expected, 2 left)"},
        {"section index past the list", ObjBytes().raw("VRX2").u32(1).u32(0).str("ab").u8(0).s32(0).s32(0).bytes,
         "offset 16: symbol section index 0 past the 0 sections"},
        {"negative section index", ObjBytes().raw("VRX2").u32(1).u32(0).str("ab").u8(2).s32(-2).s32(0).bytes,
         "offset 16: symbol section index -2 past the 0 sections"},
        {"local constant", ObjBytes().raw("VRX2").u32(1).u32(0).str("ab").u8(0).s32(-1).s32(0).bytes,
         "offset 16: section index -1 belongs to exported constants only"},
        {"section kind 1", ObjBytes().raw("VRX2").u32(0).u32(1).u32(0).u8(1).s32(-1).s32(-1).bytes,
         "offset 16: unknown section kind 1 (0, 2, 3, 5, 6, 7 or 8 expected)"},
        {"section kind 4", ObjBytes().raw("VRX2").u32(0).u32(1).u32(0).u8(4).s32(-1).s32(-1).bytes,
         "offset 16: unknown section kind 4 (0, 2, 3, 5, 6, 7 or 8 expected)"},
        {"section kind 9", ObjBytes().raw("VRX2").u32(0).u32(1).u32(0).u8(9).s32(-1).s32(-1).bytes,
         "offset 16: unknown section kind 9 (0, 2, 3, 5, 6, 7 or 8 expected)"},
        {"cut section data", ObjBytes().raw("VRX2").u32(0).u32(1).u32(10).u8(2).s32(-1).s32(-1).raw("abc").bytes,
         "offset 25: section data truncated (10 bytes expected, 3 left)"},
        {"no patch count", ObjBytes().raw("VRX2").u32(0).u32(1).u32(1).u8(2).s32(-1).s32(-1).raw("a").bytes,
         "offset 26: patch count truncated (4 bytes expected, 0 left)"},
        {"patch count past the file", patchHead(2).str("a.asm").bytes,
         "offset 41: patch count 2 does not fit the 6 bytes left (14 bytes each at least)"},
        {"file name without NUL", patchHead().raw("a.asm").raw("no NUL anywhere").bytes,
         "offset 45: patch file name not terminated"},
        {"unknown patch kind", withPatch(0, 5, lab), "offset 59: unknown patch kind 5 (0 to 4 expected)"},
        {"word past the data", withPatch(2, 1, lab),
         "offset 55: patch offset 2 with width 2 past the section's 3 bytes"},
        {"byte past the data", withPatch(3, 0, lab),
         "offset 55: patch offset 3 with width 1 past the section's 3 bytes"},
        {"huge offset", withPatch(0xFFFFFFFF, 2, lab),
         "offset 55: patch offset 4294967295 with width 4 past the section's 3 bytes"},
        {"program length past the file", patchHead().str("a.asm").s32(7).u32(0).u8(0).u32(100).u8s({0x81, 0}).bytes,
         "offset 60: patch program length 100 does not fit the 2 bytes left"},
        {"unknown opcode", withPatch(0, 0, rpnJoin({lab, {0x16}})), "offset 69: unknown RPN opcode 0x16"},
        {"opcode past Const", withPatch(0, 0, {0x82}), "offset 64: unknown RPN opcode 0x82"},
        {"cut Const", withPatch(0, 0, {0x80, 1, 2}),
         "offset 65: RPN operand of opcode 0x80 truncated (4 bytes expected, 2 left)"},
        {"cut SymRef", withPatch(0, 0, {0x81}),
         "offset 65: RPN operand of opcode 0x81 truncated (4 bytes expected, 0 left)"},
        {"SymRef past the symbols", withPatch(0, 0, rpnJoin({lab, rpnSym(1), {0x00}})),
         "offset 70: symbol index 1 past the 1 symbols"},
        {"Bank past the symbols", withPatch(0, 0, rpnBank(0x01000000)),
         "offset 65: symbol index 16777216 past the 1 symbols"},
        {"bytes after the last section", ObjBytes().raw("VRX2").u32(0).u32(0).raw("xyz").bytes,
         "offset 12: end of file expected after the last section, 3 more bytes"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        ObjReadResult r = objRead(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
        // A failed read must hand back no partial records. Cases that fail late, such as those in
        // a patch, have already passed a valid symbol and section by then.
        EXPECT_TRUE(r.object.symbols.empty() && r.object.sections.empty());
    }
}

// Every shorter prefix of a valid file is rejected, never read past.
TEST(ObjRead, EveryTruncationIsRejected)
{
    std::string whole = validObject();
    // The loop stops one byte short of the whole file, which is valid, and starts with an empty
    // buffer of length 0.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // A std::string keeps a NUL behind its last byte, which could pass for the end of a cut
        // name. The vector holds the prefix alone, so a memory checker can also notice a read past
        // it.
        std::vector<uint8_t> exact(whole.begin(), whole.begin() + n); // no slack behind the bytes
        ObjReadResult r = objRead(exact.data(), exact.size());
        EXPECT_FALSE(r.ok) << "prefix of " << n << " bytes";
        // rfind with position 0 tests for a prefix: the message has to begin with "offset ". The
        // exact text differs with the place of the cut and is left to the table of malformed
        // files.
        EXPECT_EQ(r.error.rfind("offset ", 0), 0u) << r.error;
    }
}

} // namespace
