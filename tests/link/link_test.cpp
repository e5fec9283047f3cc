// Linking whole objects built field by field: references across sections
// and objects, patch widths and byte orders, the range of each width and
// every problem a patch can have, with whole message texts.
#include <gtest/gtest.h>

#include "link/link.h"
#include "link/linkfixture.h"
#include "reader/objbytes.h"

namespace {

// Three sections: code placed from the base, code fixed at $9000 in bank
// 3, and bss placed in its area. Patches reach across all three, into an
// imported symbol and an exported constant.
std::string twoCodeSectionsAndBss()
{
    ObjBytes f;
    f.raw("VRX2").u32(6).u32(3);
    f.str("table").u8(0).s32(1).s32(0);    // 0: section 1 + 0
    f.str("start").u8(2).s32(0).s32(0);    // 1: section 0 + 0, exported
    f.str("end").u8(0).s32(0).s32(6);      // 2: section 0 + 6
    f.str("print").u8(1);                  // 3: imported
    f.str("buffer").u8(0).s32(2).s32(4);   // 4: section 2 + 4
    f.str("SIZE").u8(2).s32(-1).s32(0x20); // 5: exported constant
    // section 0: ld hl, table+1 / ld a, bank(table) / ret
    f.u32(6).u8(2).s32(-1).s32(-1).u8s({0x21, 0x00, 0x00, 0x3E, 0x00, 0xC9}).u32(2);
    f.str("a.asm").s32(1).u32(1).u8(1).program(rpnJoin({rpnSym(0), rpnConst(1), op(RpnOp::Add)}));
    f.str("a.asm").s32(2).u32(4).u8(0).program(rpnBank(0));
    // section 1 at $5000, bank 3: big-endian start, end - start, bank(buffer),
    // a long print + 2, and buffer + SIZE
    f.u32(10).u8(2).s32(0x5000).s32(3).u8s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).u32(5);
    f.str("b.asm").s32(1).u32(0).u8(3).program(rpnSym(1));
    f.str("b.asm").s32(2).u32(2).u8(0).program(rpnJoin({rpnSym(2), rpnSym(1), op(RpnOp::Sub)}));
    f.str("b.asm").s32(3).u32(3).u8(0).program(rpnBank(4));
    f.str("b.asm").s32(4).u32(4).u8(2).program(rpnJoin({rpnSym(3), rpnConst(2), op(RpnOp::Add)}));
    f.str("b.asm").s32(5).u32(8).u8(1).program(rpnJoin({rpnSym(4), rpnSym(5), op(RpnOp::Add)}));
    // section 2: 16 bytes of bss, no origin, no bank
    f.u32(16).u8(0).s32(-1).s32(-1);
    return f.bytes;
}

TEST(LinkObjects, PlacesSectionsAndResolvesCrossReferences)
{
    ObjReadResult read = objRead(twoCodeSectionsAndBss());
    ASSERT_TRUE(read.ok) << read.error;
    ObjReadFile printer = objectOf({}, {exported("print", -1, 0x1234)});
    LinkResult result = linkObjects({{"ab.o", read.object}, {"p.o", printer}}, codeAt(0x8000));
    ASSERT_TRUE(result.ok()) << lines(result)[0];

    EXPECT_EQ(addresses(result), (std::vector<uint32_t>{0x8000, 0x5000, 0x9872}));
    EXPECT_EQ(result.sections[1].bank, 3);
    EXPECT_EQ(result.sections[2].size, 16u);
    EXPECT_EQ(result.sections[0].firstLabel, "start");
    EXPECT_EQ(result.sections[1].firstLabel, "table");

    EXPECT_EQ(result.image.start, 0x8000u);
    EXPECT_EQ(result.image.bytes, (std::vector<uint8_t>{0x21, 0x01, 0x50, 0x3E, 0x03, 0xC9})); // table + 1, bank 3
    ASSERT_EQ(result.pages.size(), 1u);
    EXPECT_EQ(result.pages[0].bank, 3);
    EXPECT_EQ(result.pages[0].start, 0x5000u);
    EXPECT_EQ(result.pages[0].bytes, (std::vector<uint8_t>{0x80, 0x00,             // start, most significant first
                                                           0x06,                   // end - start
                                                           0x00,                   // bank of a section without one
                                                           0x36, 0x12, 0x00, 0x00, // print + 2, four bytes
                                                           0x96, 0x98}));          // buffer + SIZE = $9872 + 4 + $20
}

// One code section of four zero bytes at $4000 with one patch at offset 0;
// symbol 0 is the constant K = 7, symbol 1 the imported ext, symbol 2 a
// label at offset 2.
ObjReadFile onePatch(PatchKind kind, std::vector<uint8_t> rpn)
{
    ObjReadFile o = objectOf({code(4, 0x4000)}, {exported("K", -1, 7), imported("ext"), label("here", 0, 2)});
    o.sections[0].patches.push_back({"p.asm", 9, 0, kind, std::move(rpn)});
    return o;
}

LinkResult linkOne(PatchKind kind, std::vector<uint8_t> rpn)
{
    return linkObjects({{"p.o", onePatch(kind, std::move(rpn))}});
}

struct Written {
    PatchKind kind;
    int32_t value;
    std::vector<uint8_t> bytes;
};

TEST(LinkPatch, WidthsAndByteOrdersAtTheirLimits)
{
    const Written cases[] = {
        {PatchKind::Byte, -128, {0x80, 0, 0, 0}},
        {PatchKind::Byte, 255, {0xFF, 0, 0, 0}},
        {PatchKind::WordLittle, -32768, {0x00, 0x80, 0, 0}},
        {PatchKind::WordLittle, 0x1234, {0x34, 0x12, 0, 0}},
        {PatchKind::WordLittle, 65535, {0xFF, 0xFF, 0, 0}},
        {PatchKind::WordBig, 65535, {0xFF, 0xFF, 0, 0}},
        {PatchKind::WordBig, 0x1234, {0x12, 0x34, 0, 0}},
        {PatchKind::WordBig, -32768, {0x80, 0x00, 0, 0}},
        {PatchKind::LongLittle, -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {PatchKind::LongLittle, INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
        {PatchKind::LongBig, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {PatchKind::LongBig, INT32_MAX, {0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const Written& c : cases) {
        SCOPED_TRACE(c.value);
        LinkResult result = linkOne(c.kind, rpnConst(c.value));
        ASSERT_TRUE(result.ok()) << lines(result)[0];
        EXPECT_EQ(result.image.start, 0x4000u);
        EXPECT_EQ(result.image.bytes, c.bytes);
    }
}

struct Refused {
    PatchKind kind;
    std::vector<uint8_t> rpn;
    const char* message;
};

TEST(LinkPatch, ProblemsNameFileLineAndCause)
{
    const Refused cases[] = {
        {PatchKind::Byte, rpnConst(256), "value 256 ($100) does not fit in a byte (-128 to 255)"},
        {PatchKind::Byte, rpnConst(-129), "value -129 (-$81) does not fit in a byte (-128 to 255)"},
        {PatchKind::WordLittle, rpnConst(65536), "value 65536 ($10000) does not fit in a word (-32768 to 65535)"},
        {PatchKind::WordBig, rpnConst(-32769), "value -32769 (-$8001) does not fit in a word (-32768 to 65535)"},
        {PatchKind::WordLittle, rpnConst(INT32_MIN),
         "value -2147483648 (-$80000000) does not fit in a word (-32768 to 65535)"},
        {PatchKind::Byte, rpnJoin({rpnConst(1), rpnConst(0), op(RpnOp::Div)}), "division by zero"},
        {PatchKind::Byte, rpnJoin({rpnConst(1), rpnConst(0), op(RpnOp::Mod)}), "remainder by zero"},
        {PatchKind::Byte, op(RpnOp::Add),
         "malformed patch program in p.o section 0 (code, 4 bytes), first label 'here': stack underflow at byte 0"},
        {PatchKind::Byte, rpnJoin({rpnConst(1), op(RpnOp::Cpl), op(RpnOp::Sub)}),
         "malformed patch program in p.o section 0 (code, 4 bytes), first label 'here': stack underflow at byte 6"},
        {PatchKind::Byte, rpnJoin({rpnConst(1), rpnConst(2)}),
         "malformed patch program in p.o section 0 (code, 4 bytes), first label 'here': the program leaves 2 values "
         "instead of one"},
        {PatchKind::Byte,
         {},
         "malformed patch program in p.o section 0 (code, 4 bytes), first label 'here': the program leaves 0 values "
         "instead of one"},
        // Malformed wins over a division by zero in the same program.
        {PatchKind::Byte, rpnJoin({rpnConst(1), rpnConst(0), op(RpnOp::Div), rpnConst(3)}),
         "malformed patch program in p.o section 0 (code, 4 bytes), first label 'here': the program leaves 2 values "
         "instead of one"},
        {PatchKind::Byte, rpnSym(1), "'ext' is not defined: imported by p.o and exported by no object"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.message);
        LinkResult result = linkOne(c.kind, c.rpn);
        EXPECT_EQ(lines(result), (std::vector<std::string>{std::string("p.asm:9: error: ") + c.message}));
    }
}

TEST(LinkPatch, OutsideItsSectionInAnObjectBuiltInMemory)
{
    // The reader refuses such a file; an object made by a program is checked too.
    ObjReadFile o = onePatch(PatchKind::WordLittle, rpnConst(1));
    o.sections[0].patches[0].offset = 3;
    EXPECT_EQ(lines(linkObjects({{"p.o", o}})),
              (std::vector<std::string>{"p.asm:9: error: malformed patch in p.o section 0 (code, 4 bytes), first label "
                                        "'here': offset 3 lies outside the section's data"}));
}

} // namespace
