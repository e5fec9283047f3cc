// Image builder: placement, cross-section references, widths and byte
// orders, range and definition errors, and the RPN arithmetic.
#include <gtest/gtest.h>

#include "reader/image.h"
#include "reader/objbytes.h"
#include "testutil.h"

namespace {

// One-byte pieces for opcodes without an operand, such as Add or Sub. The opcodes that carry four
// operand bytes come from rpnConst, rpnSym and rpnBank instead.
std::vector<uint8_t> op(RpnOp o) { return {static_cast<uint8_t>(o)}; }

// Three sections: code placed from the base, code fixed at $9000 in bank
// 3, and bss placed after the first. Patches reach across all three, into
// an imported symbol and an exported constant.
std::string twoCodeSectionsAndBss() {
    ObjBytes f;
    // Both counts precede the records, so 6 and 3 have to match the symbols and sections written
    // below. Patches name symbols by their position in this list, so inserting one shifts the
    // numbers passed to rpnSym and rpnBank.
    f.raw("VRX2").u32(6).u32(3);
    f.str("table").u8(0).s32(1).s32(0);   // 0: section 1 + 0
    f.str("start").u8(2).s32(0).s32(0);   // 1: section 0 + 0, exported
    f.str("end").u8(0).s32(0).s32(6);     // 2: section 0 + 6
    f.str("print").u8(1);                 // 3: imported
    f.str("buffer").u8(0).s32(2).s32(4);  // 4: section 2 + 4
    // Section -1 marks a plain value rather than an address, so $20 stays $20 wherever the
    // sections are placed.
    f.str("SIZE").u8(2).s32(-1).s32(0x20); // 5: exported constant
    // section 0: ld hl, table+1 / ld a, bank(table) / ret
    f.u32(6).u8(2).s32(-1).s32(-1).u8s({0x21, 0x00, 0x00, 0x3E, 0x00, 0xC9}).u32(2);
    // Offset 1 skips the 0x21 opcode and lands on the operand of ld hl. Kind 1 is a little-endian
    // word, so $9000 + 1 is stored as 01 90.
    f.str("a.asm").s32(1).u32(1).u8(1).program(rpnJoin({rpnSym(0), rpnConst(1), op(RpnOp::Add)}));
    f.str("a.asm").s32(2).u32(4).u8(0).program(rpnBank(0));
    // section 1 at $9000, bank 3: big-endian start, end - start, bank(buffer),
    // a long print + 2, and buffer + SIZE
    f.u32(10).u8(2).s32(0x9000).s32(3).u8s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).u32(5);
    // The five patches tile the ten data bytes without gap or overlap: widths 2, 1, 1, 4 and 2 at
    // offsets 0, 2, 3, 4 and 8.
    f.str("b.asm").s32(1).u32(0).u8(3).program(rpnSym(1));
    // Both symbols lie in section 0, so the base cancels out: $8006 - $8000 = 6, which fits a byte
    // although neither address does.
    f.str("b.asm").s32(2).u32(2).u8(0).program(rpnJoin({rpnSym(2), rpnSym(1), op(RpnOp::Sub)}));
    f.str("b.asm").s32(3).u32(3).u8(0).program(rpnBank(4));
    f.str("b.asm").s32(4).u32(4).u8(2).program(rpnJoin({rpnSym(3), rpnConst(2), op(RpnOp::Add)}));
    f.str("b.asm").s32(5).u32(8).u8(1).program(rpnJoin({rpnSym(4), rpnSym(5), op(RpnOp::Add)}));
    // section 2: 16 bytes of bss, no origin, no bank
    f.u32(16).u8(0).s32(-1).s32(-1);
    return f.bytes;
}

TEST(ImageBuild, PlacesSectionsAndResolvesCrossReferences) {
    ObjReadResult read = objRead(twoCodeSectionsAndBss());
    ASSERT_TRUE(read.ok) << read.error;
    ImageResult image = imageBuild(read.object, 0x8000, {{"print", 0x1234}});
    // The streamed text is evaluated only when the assertion fails, so errors[0] is not read from
    // an empty list on success.
    ASSERT_TRUE(image.ok()) << image.errors[0];

    // This has to be an ASSERT: the lines below index three placements and would read past the end
    // if there were fewer.
    ASSERT_EQ(image.placements.size(), 3u);
    EXPECT_EQ(image.placements[0].address, 0x8000u);
    EXPECT_EQ(image.placements[1].address, 0x9000u);
    EXPECT_EQ(image.placements[1].bank, 3);
    EXPECT_EQ(image.placements[2].address, 0x8006u); // after section 0; the fixed one takes no room
    EXPECT_EQ(image.placements[2].size, 16u);

    // The whole image is compared, not just the patched ranges, so a stray byte anywhere fails the
    // test. The bss range from $8006 to $8015 has to stay zero as well.
    std::vector<uint8_t> expected(ImageSize, 0);
    const uint8_t code[] = {0x21, 0x01, 0x90, 0x3E, 0x03, 0xC9}; // table + 1 = $9001, bank 3
    const uint8_t fixed[] = {0x80, 0x00, // start, most significant first
                             0x06,       // end - start
                             0x00,       // bank of a section without one
                             0x36, 0x12, 0x00, 0x00, // print + 2, four bytes
                             0x2A, 0x80}; // buffer + SIZE = $8006 + 4 + $20
    std::copy(std::begin(code), std::end(code), expected.begin() + 0x8000);
    std::copy(std::begin(fixed), std::end(fixed), expected.begin() + 0x9000);
    EXPECT_EQ(image.memory, expected);
}

TEST(ImageBuild, MissingImportAndEveryProblemAreCollected) {
    ObjReadResult read = objRead(twoCodeSectionsAndBss());
    ASSERT_TRUE(read.ok) << read.error;
    // $FFF8 + 10 = $10002, two bytes past the end of the image at $10000.
    read.object.sections[1].org = 0xFFF8; // 10 bytes from $FFF8 pass the end
    ImageResult image = imageBuild(read.object, 0x8000);
    // The import print has no definition in this call either, but its patch belongs to the section
    // that did not fit, and the placement error is the one entry expected.
    EXPECT_EQ(image.errors, (std::vector<std::string>{"section 1: 10 bytes at 0xfff8 do not fit the 64 KiB image"}));

    // Back at an origin that fits, the section has its patches resolved, which leaves the
    // undefined import as the sole problem.
    read.object.sections[1].org = 0x9000;
    image = imageBuild(read.object, 0x8000);
    EXPECT_EQ(image.errors,
              (std::vector<std::string>{"b.asm:4: section 1 offset 0x0004: symbol 'print' has no definition"}));

    // Section 0 fits exactly; the bss after it does not, and buffer + SIZE
    // then no longer fits its word either.
    image = imageBuild(read.object, 0xFFFA, {{"print", 0}});
    // Placement errors come first and do not stop the patches of sections that fit. Section 0
    // fills $FFFA to $FFFF, so the bss would start at $10000. Section 1 is still patched against
    // that address: buffer + SIZE = $10004 + $20 = $10024, or 65572.
    EXPECT_EQ(image.errors,
              (std::vector<std::string>{"section 2: 16 bytes at 0x10000 do not fit the 64 KiB image",
                                        "b.asm:5: section 1 offset 0x0008: value 65572 does not fit a word "
                                        "(-32768 to 65535)"}));
}

// The assembler's own object file, linked: references across three
// sections in both directions, a fixed origin and a bank.
TEST(ImageBuild, LinksWhatTheAssemblerWrote) {
    TempDir dir;
    dir.write("a.asm",
              "\tsection \"main\", code\n"
              "start::\tld hl, table+1\n"
              "\tld a, bank(table)\n"
              "\tjp far\n"
              "\tsection \"tab\", data[$9000], bank[2]\n"
              "table:\tdw start, table - start\n"
              "\tsection \"two\", code\n"
              "far:\tret\n");
    RunResult run = runAssembler({"-oa.o", "a.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
    ObjReadResult read = objRead(dir.read("a.o"));
    ASSERT_TRUE(read.ok) << read.error;
    ImageResult image = imageBuild(read.object, 0x8000);
    ASSERT_TRUE(image.ok()) << image.errors[0];

    auto at = [&](uint32_t address, std::size_t n) {
        return std::vector<uint8_t>(image.memory.begin() + address, image.memory.begin() + address + n);
    };
    // The three instructions of "main" take 3 + 2 + 3 = 8 bytes, so "two" follows at $8008, which
    // is the jp operand 08 80 and the place of the C9. The tenth byte shows that nothing is
    // written after ret.
    EXPECT_EQ(at(0x8000, 10), (std::vector<uint8_t>{0x21, 0x01, 0x90, 0x3E, 0x02, 0xC3, 0x08, 0x80, 0xC9, 0x00}));
    // table - start spans two sections, so the value is known once both are placed: $9000 - $8000
    // = $1000, stored as 00 10.
    EXPECT_EQ(at(0x9000, 4), (std::vector<uint8_t>{0x00, 0x80, 0x00, 0x10}));
}

// One code section of four zero bytes at $4000 with one patch at offset 0;
// symbol 0 is the constant K = 7, symbol 1 the imported ext.
ObjReadFile onePatch(PatchKind kind, std::vector<uint8_t> rpn) {
    // The records are filled in directly instead of going through objRead. That lets the tests
    // hand imageBuild programs the reader rejects, such as an unknown opcode or a symbol index
    // past the list.
    ObjReadFile o;
    o.symbols.push_back({"K", ObjSymbolType::ExportedSymbol, -1, 7});
    o.symbols.push_back({"ext", ObjSymbolType::ImportedSymbol, -1, 0});
    ObjReadSection s;
    s.size = 4;
    s.kind = SectionKind::Code;
    s.org = 0x4000;
    // Four bytes are just enough for a long at offset 0; after a narrower patch the rest must
    // still read zero.
    s.data.assign(4, 0);
    s.patches.push_back({"p.asm", 9, 0, kind, std::move(rpn)});
    o.sections.push_back(std::move(s));
    return o;
}

// A constant, the patch kind that stores it, and all four section bytes expected afterwards.
struct Written {
    PatchKind kind;
    int32_t value;
    std::vector<uint8_t> bytes;
};

TEST(ImageBuild, WidthsAndByteOrdersAtTheirLimits) {
    // A byte or word accepts the signed and the unsigned range together: -128 and 255 both fit a
    // byte, and -128 is stored as 0x80. A long takes any 32-bit value.
    const Written cases[] = {
        {PatchKind::Byte, -128, {0x80, 0, 0, 0}},
        {PatchKind::Byte, 255, {0xFF, 0, 0, 0}},
        {PatchKind::WordLittle, -32768, {0x00, 0x80, 0, 0}},
        {PatchKind::WordLittle, 0x1234, {0x34, 0x12, 0, 0}},
        {PatchKind::WordBig, 65535, {0xFF, 0xFF, 0, 0}},
        {PatchKind::WordBig, 0x1234, {0x12, 0x34, 0, 0}},
        {PatchKind::LongLittle, -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {PatchKind::LongBig, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
    };
    for (const Written& c : cases) {
        SCOPED_TRACE(c.value);
        ImageResult image = imageBuild(onePatch(c.kind, rpnConst(c.value)), 0);
        ASSERT_TRUE(image.ok()) << image.errors[0];
        EXPECT_EQ(std::vector<uint8_t>(image.memory.begin() + 0x4000, image.memory.begin() + 0x4004), c.bytes);
    }
}

struct Refused {
    // The message holds just the cause; the test puts the file, line, section and offset in front
    // of it.
    PatchKind kind;
    std::vector<uint8_t> rpn;
    const char* message;
};

TEST(ImageBuild, PatchProblemsNameFileLineAndCause) {
    // Underflow is reported at the operator that lacks a value: a constant takes bytes 0 to 4, Cpl
    // is byte 5, and Sub at byte 6 finds one value instead of two. A cut operand is reported where
    // the operand starts, hence byte 1 for {0x80, 1}.
    const Refused cases[] = {
        {PatchKind::Byte, rpnConst(256), "value 256 does not fit a byte (-128 to 255)"},
        {PatchKind::Byte, rpnConst(-129), "value -129 does not fit a byte (-128 to 255)"},
        {PatchKind::WordLittle, rpnConst(65536), "value 65536 does not fit a word (-32768 to 65535)"},
        {PatchKind::WordBig, rpnConst(-32769), "value -32769 does not fit a word (-32768 to 65535)"},
        {PatchKind::Byte, rpnSym(1), "symbol 'ext' has no definition"},
        {PatchKind::Byte, rpnBank(0), "bank of 'K' is not known: it lies in no section of this object"},
        {PatchKind::Byte, rpnSym(2), "symbol index 2 past the 2 symbols"},
        {PatchKind::Byte, op(RpnOp::Add), "RPN stack underflow at byte 0"},
        {PatchKind::Byte, rpnJoin({rpnConst(1), op(RpnOp::Cpl), op(RpnOp::Sub)}), "RPN stack underflow at byte 6"},
        {PatchKind::Byte, rpnJoin({rpnConst(1), rpnConst(2)}), "RPN program leaves 2 values instead of one"},
        {PatchKind::Byte, {}, "RPN program leaves 0 values instead of one"},
        {PatchKind::Byte, {0x16}, "unknown RPN opcode 0x16 at byte 0"},
        {PatchKind::Byte, {0x80, 1}, "RPN operand truncated at byte 1"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.message);
        ImageResult image = imageBuild(onePatch(c.kind, c.rpn), 0);
        EXPECT_EQ(image.errors, (std::vector<std::string>{std::string("p.asm:9: section 0 offset 0x0000: ") + c.message}));
    }

    // Resolved from the caller's map: the import is fine, its bank is not known.
    EXPECT_TRUE(imageBuild(onePatch(PatchKind::Byte, rpnSym(1)), 0, {{"ext", -5}}).ok());
    // The caller's map supplies a value but no section, so bank(ext) stays unknown even though ext
    // itself resolves.
    EXPECT_EQ(imageBuild(onePatch(PatchKind::Byte, rpnBank(1)), 0, {{"ext", 1}}).errors,
              (std::vector<std::string>{"p.asm:9: section 0 offset 0x0000: bank of 'ext' is not known: it lies in no "
                                        "section of this object"}));

    ObjReadFile outside = onePatch(PatchKind::LongLittle, rpnConst(0));
    // A long at offset 0 fills the four bytes exactly; at offset 1 it would end at 5.
    outside.sections[0].patches[0].offset = 1;
    EXPECT_EQ(imageBuild(outside, 0).errors,
              (std::vector<std::string>{"p.asm:9: section 0 offset 0x0001: patch lies outside the section's data"}));
}

struct Folded {
    RpnOp op;
    int32_t left, right, result;
};

TEST(ImageApply, ArithmeticOfTheObjectFormat) {
    // Sums, differences and products wrap at 32 bits. Division truncates toward zero (7 / -2 =
    // -3), a remainder takes the sign of the left operand, and a zero divisor gives 0. INT32_MIN /
    // -1 is listed because plain C++ division overflows there. Prefix operators find their operand
    // on the right. Shift counts are taken modulo 32, so 33 shifts by 1 and -1 by 31, and Shr
    // keeps the sign.
    const Folded cases[] = {
        {RpnOp::Add, INT32_MAX, 1, INT32_MIN},  {RpnOp::Sub, INT32_MIN, 1, INT32_MAX},
        {RpnOp::Mul, 0x10000, 0x10000, 0},       {RpnOp::Mul, -3, 5, -15},
        {RpnOp::Div, 7, -2, -3},                 {RpnOp::Div, -7, 2, -3},
        {RpnOp::Div, 5, 0, 0},                   {RpnOp::Div, INT32_MIN, -1, INT32_MIN},
        {RpnOp::Mod, -7, 2, -1},                 {RpnOp::Mod, 7, -2, 1},
        {RpnOp::Mod, 5, 0, 0},                   {RpnOp::Mod, INT32_MIN, -1, 0},
        {RpnOp::Neg, 0, INT32_MIN, INT32_MIN},   {RpnOp::Neg, 0, 5, -5},
        {RpnOp::Cpl, 0, 0, -1},                  {RpnOp::LogNot, 0, 7, 0},
        {RpnOp::LogNot, 0, 0, 1},                {RpnOp::Or, 0x0F, 0xF0, 0xFF},
        {RpnOp::And, 0x0F, 0x3C, 0x0C},          {RpnOp::Xor, 0x0F, 0x3C, 0x33},
        {RpnOp::LogAnd, 2, 3, 1},                {RpnOp::LogAnd, 2, 0, 0},
        {RpnOp::LogOr, 0, -4, 1},                {RpnOp::LogOr, 0, 0, 0},
        {RpnOp::Eq, 4, 4, 1},                    {RpnOp::Ne, 4, 4, 0},
        {RpnOp::Gt, -1, 1, 0},                   {RpnOp::Lt, -1, 1, 1},
        {RpnOp::Ge, 1, 1, 1},                    {RpnOp::Le, 2, 1, 0},
        {RpnOp::Shl, 1, 33, 2},                  {RpnOp::Shl, 1, -1, INT32_MIN},
        {RpnOp::Shr, -8, 1, -4},                 {RpnOp::Shr, INT32_MIN, 31, -1},
        {RpnOp::Shr, 256, 32, 256},
    };
    for (const Folded& c : cases)
        EXPECT_EQ(imageApply(c.op, c.left, c.right), c.result)
            << "op " << int(c.op) << " on " << c.left << ", " << c.right;
}

} // namespace
