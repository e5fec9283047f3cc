// Symbol resolution: exports global to the link, duplicate exports,
// unresolved imports with all their uses, and local symbols kept apart.
#include <gtest/gtest.h>

#include "link/linkfixture.h"
#include "reader/objbytes.h"

namespace {

// Links small objects built in memory to check how symbols get their values. The tests give each
// object a symbol list and patches whose programs name symbols by their index in that list, then
// compare image bytes, listed symbols or messages. wordPatch makes patches of two bytes, low byte
// first, so a resolved value can be read as a pair from the image.
ObjReadPatch wordPatch(const std::string& file, int32_t line, uint32_t offset, std::vector<uint8_t> rpn)
{
    return {file, line, offset, PatchKind::WordLittle, std::move(rpn)};
}

TEST(LinkResolve, ImportsTakeTheValueAndBankOfTheirExport)
{
    // a.o: four words: far, bank(far), SIZE, bank(SIZE); b.o exports far
    // from a banked section and the constant SIZE.
    ObjReadFile a = objectOf({code(8)}, {imported("far"), imported("SIZE")});
    // Offsets step by two because each patch writes a word. Index 0 is far and index 1 is SIZE,
    // their positions in a.o's own symbol list.
    a.sections[0].patches = {wordPatch("a.asm", 1, 0, rpnSym(0)), wordPatch("a.asm", 2, 2, rpnBank(0)),
                             wordPatch("a.asm", 3, 4, rpnSym(1)), wordPatch("a.asm", 4, 6, rpnBank(1))};
    // far lies 6 bytes into section 1, which is in bank 4. Section -1 makes SIZE a constant that
    // belongs to no section and so has no bank.
    ObjReadFile b = objectOf({code(2), code(8, -1, 4)}, {exported("far", 1, 6), exported("SIZE", -1, -2)});
    LinkResult result = linkObjects({{"a.o", a}, {"b.o", b}});
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    // far is $4000 + 6 = $4006, stored as 06 40, and its bank is 4. SIZE is -2, stored as FE FF,
    // with bank 0. The last two zeros are b.o's unbanked section; its banked one goes to the
    // pages, not to this image.
    EXPECT_EQ(result.image.bytes, (std::vector<uint8_t>{0x06, 0x40, 0x04, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0, 0}));
}

TEST(LinkResolve, LocalSymbolsOfTwoObjectsStayApart)
{
    // Both objects have a local "loop" (and an "@"); each patch sees its own.
    auto withLoop = [](int32_t offset) {
        ObjReadFile o = objectOf({code(4)}, {label("loop", 0, offset), label("@", 0, 2)});
        o.sections[0].patches = {wordPatch("x.asm", 1, 0, rpnSym(0)), wordPatch("x.asm", 2, 2, rpnSym(1))};
        return o;
    };
    LinkResult result = linkObjects({{"a.o", withLoop(1)}, {"b.o", withLoop(3)}}, codeAt(0x8000));
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    // a.o lies at $8000 and b.o at $8004. loop is $8000 + 1 = $8001 in one and $8004 + 3 = $8007
    // in the other; "@" is $8002 and $8006.
    EXPECT_EQ(result.image.bytes, (std::vector<uint8_t>{0x01, 0x80, 0x02, 0x80, 0x07, 0x80, 0x06, 0x80}));
    // Both are listed for the map, each with its object; "@" is not.
    ASSERT_EQ(result.symbols.size(), 2u);
    // object is the position in the list given to linkObjects.
    EXPECT_EQ(result.symbols[0].object, 0u);
    EXPECT_EQ(result.symbols[0].value, 0x8001);
    EXPECT_EQ(result.symbols[1].object, 1u);
    EXPECT_EQ(result.symbols[1].value, 0x8007);
}

TEST(LinkResolve, DuplicateExportsNameBothFiles)
{
    auto exporting = [](const std::string& name) { return objectOf({code(1)}, {exported(name, 0, 0)}); };
    LinkResult result = linkObjects({{"a.o", exporting("x")},
                                     {"b.o", exporting("x")},
                                     {"c.o", objectOf({}, {exported("x", -1, 1)})},
                                     {"d.o", exporting("X")}}); // case matters
    // The first export stays the reference, so both messages name a.o. c.o shows that a constant
    // clashes with a label of the same name.
    EXPECT_EQ(lines(result), (std::vector<std::string>{"b.o: error: 'x' is exported by a.o and by b.o",
                                                       "c.o: error: 'x' is exported by a.o and by c.o"}));
}

TEST(LinkResolve, UnresolvedImportsAtEveryUseOnce)
{
    ObjReadFile a = objectOf({code(8), code(2)}, {imported("gone"), imported("lost")});
    a.sections[0].patches = {
        wordPatch("a.asm", 3, 0, rpnJoin({rpnSym(0), rpnSym(0), op(RpnOp::Add)})), // twice in one patch
        wordPatch("a.asm", 3, 2, rpnBank(0)),                                      // again on that line
        wordPatch("inc.asm", 3, 4, rpnJoin({rpnSym(1), rpnSym(0), op(RpnOp::Sub)})),
        wordPatch("a.asm", 9, 6, rpnConst(1)), // fine
    };
    a.sections[1].patches = {wordPatch("a.asm", 5, 0, rpnSym(0))};
    ObjReadFile b = objectOf({code(2)}, {imported("gone")});
    b.sections[0].patches = {wordPatch("a.asm", 3, 0, rpnSym(0))}; // same line, other object
    EXPECT_EQ(lines(linkObjects({{"a.o", a}, {"b.o", b}})),
              (std::vector<std::string>{
                  "a.asm:3: error: 'gone' is not defined: imported by a.o and exported by no object",
                  "inc.asm:3: error: 'lost' is not defined: imported by a.o and exported by no object",
                  "inc.asm:3: error: 'gone' is not defined: imported by a.o and exported by no object",
                  "a.asm:5: error: 'gone' is not defined: imported by a.o and exported by no object",
                  "a.asm:3: error: 'gone' is not defined: imported by b.o and exported by no object",
              }));
}

TEST(LinkResolve, SymbolsOfASectionWithoutRoomRaiseNoMore)
{
    // The bss section does not fit; the patch that names its label is
    // skipped rather than reported with a made-up address.
    ObjReadFile a = objectOf({code(2), section(SectionKind::TextShadow, 200)}, {label("buf", 1, 0)});
    a.sections[0].patches = {wordPatch("a.asm", 2, 0, rpnSym(0))};
    // The area from $8508 to $8587 holds $80 = 128 bytes, too few for 200. Placement's message is
    // the only one expected.
    EXPECT_EQ(lines(linkObjects({{"a.o", a}})),
              (std::vector<std::string>{"a.o: error: a.o section 1 (textshadow, 200 bytes), first label 'buf' does not "
                                        "fit in the textshadow area ($8508-$8587): 128 bytes free"}));
}

TEST(LinkResolve, ObjectsBuiltInMemoryAreCheckedLikeFiles)
{
    // With three sections the valid indexes are 0 to 2, so 3 is the first one past the end.
    ObjReadFile a = objectOf({code(1), section(SectionKind::Bss, 2), code(3)}, {label("x", 3, 0), exported("y", 7, 0)});
    // A bss section has no bytes in the object that a patch could change.
    a.sections[1].patches.push_back({"a.asm", 1, 0, PatchKind::Byte, rpnConst(0)});
    // code(3) filled in three bytes, so this leaves the data one short of the size.
    a.sections[2].data.pop_back();
    LinkResult result = linkObjects({{"a.o", a}});
    EXPECT_EQ(lines(result), (std::vector<std::string>{
                                 "a.o: error: malformed object: section 1 (bss) carries no data but has patches",
                                 "a.o: error: malformed object: section 2 (code) has 2 bytes of data for its size of 3",
                                 "a.o: error: malformed object: symbol 'x' lies in section 3 of 3",
                                 "a.o: error: malformed object: symbol 'y' lies in section 7 of 3",
                             }));
    // A malformed object ends the link before placement. A section that merely finds no room does
    // stay in the list, with placed false.
    EXPECT_TRUE(result.sections.empty());
}

} // namespace
