// Placement: origins, first fit around fixed sections, every area, areas
// that overflow, overlapping sections and Flash page sections.
#include <gtest/gtest.h>

#include "link/linkfixture.h"

namespace {

TEST(LinkPlace, FirstFitAroundSectionsAtTheirOrigin)
{
    // Fixed: [$8004,$8006) from b.o and [$8006,$800A) and [$8010,$8012) from a.o.
    ObjReadFile a = objectOf({code(4), code(4, 0x8006), code(3), code(2), code(0), code(2, 0x8010), code(3)});
    ObjReadFile b = objectOf({code(2, 0x8004), code(1)});
    LinkResult result = linkObjects({{"a.o", a}, {"b.o", b}}, codeAt(0x8000));
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    EXPECT_EQ(addresses(result), (std::vector<uint32_t>{
                                     0x8000, // from the start
                                     0x8006, // at its origin
                                     0x800A, // would overlap both fixed ones from $8004: after them
                                     0x800D, // right after the previous one of its area
                                     0x800F, // an empty one overlaps nothing
                                     0x8010, // at its origin
                                     0x8012, // $800F-$8011 would overlap: after it
                                     0x8004, // at its origin
                                     0x8015, // link order: after a.o's last one
                                 }));
    // The binary runs from the lowest to the end of the highest, gaps filled.
    EXPECT_EQ(result.image.start, 0x8000u);
    EXPECT_EQ(result.image.bytes.size(), 0x16u);
}

TEST(LinkPlace, EveryAreaAtItsDefaultAddress)
{
    const SectionKind kinds[] = {SectionKind::Code,     SectionKind::Bss,        SectionKind::SaveScreen,
                                 SectionKind::StatVars, SectionKind::TextShadow, SectionKind::PlotScreen};
    std::vector<ObjReadSection> sections;
    for (SectionKind kind : kinds)
        sections.push_back(section(kind, 10));
    for (SectionKind kind : kinds)
        sections.push_back(section(kind, 5));
    sections.push_back(section(static_cast<SectionKind>(ObjReservedDataKind), 1));
    LinkResult result = linkObjects({{"a.o", objectOf(sections)}});
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    EXPECT_EQ(addresses(result),
              (std::vector<uint32_t>{0x9D95, 0x9872, 0x86EC, 0x8A3A, 0x8508, 0x9340, // userMem and the RAM areas
                                     0x9D9F, 0x987C, 0x86F6, 0x8A44, 0x8512, 0x934A, // after the first of each
                                     0x9DA4}));                                      // kind 3 goes with code
    // Only the data-carrying kinds make bytes.
    EXPECT_EQ(result.image.start, 0x9D95u);
    EXPECT_EQ(result.image.bytes.size(), 16u);
}

TEST(LinkPlace, AreaOverflowNamesTheSectionAndTheFreeRoom)
{
    // The bss area holds 768 bytes: 700 + 68 fill it exactly.
    ObjReadFile fits =
        objectOf({section(SectionKind::Bss, 700), section(SectionKind::Bss, 68), section(SectionKind::Bss, 0)});
    EXPECT_TRUE(linkObjects({{"a.o", fits}}).ok());
    ObjReadFile over =
        objectOf({section(SectionKind::Bss, 700), section(SectionKind::Bss, 69), section(SectionKind::Bss, 68)},
                 {label("big", 1, 0)});
    LinkResult result = linkObjects({{"a.o", over}});
    EXPECT_EQ(lines(result), (std::vector<std::string>{"a.o: error: a.o section 1 (bss, 69 bytes), first label 'big' "
                                                       "does not fit in the bss area ($9872-$9B71): 68 bytes free"}));
    EXPECT_EQ(result.sections[2].address, 0x9872u + 700); // the next one still finds its room
    EXPECT_FALSE(result.sections[1].placed);

    // The free room leaves out what fixed sections take.
    LinkSettings settings;
    settings.memory.areas[static_cast<std::size_t>(LinkArea::Code)] = {0x8000, 16};
    result = linkObjects({{"b.o", objectOf({code(4), code(4, 0x8006), code(10)})}}, settings);
    EXPECT_EQ(lines(result), (std::vector<std::string>{"b.o: error: b.o section 2 (code, 10 bytes) does not fit in "
                                                       "the code area ($8000-$800F): 8 bytes free"}));
    // The end of memory: $FFFC with 4 bytes fits, with 5 it does not.
    EXPECT_TRUE(linkObjects({{"c.o", objectOf({code(4, 0xFFFC)})}}).ok());
    EXPECT_EQ(
        lines(linkObjects({{"c.o", objectOf({code(5, 0xFFFC)})}})),
        (std::vector<std::string>{"c.o: error: c.o section 0 (code, 5 bytes) at $FFFC runs past the end of memory "
                                  "($FFFF)"}));
    EXPECT_EQ(lines(linkObjects({{"c.o", objectOf({code(1)})}}, codeAt(0xFFFF))), std::vector<std::string>{});
    EXPECT_EQ(
        lines(linkObjects({{"c.o", objectOf({code(2)})}}, codeAt(0xFFFF))),
        (std::vector<std::string>{
            "c.o: error: c.o section 0 (code, 2 bytes) does not fit in the code area ($FFFF-$FFFF): 1 byte free"}));
}

TEST(LinkPlace, OverlapsNameBothSections)
{
    ObjReadFile a =
        objectOf({code(4, 0x9000), code(2, 0x9004), section(SectionKind::Bss, 4, 0x9001)}, {label("one", 0, 0)});
    ObjReadFile b = objectOf({code(3, 0x9003), code(0, 0x9001)});
    LinkResult result = linkObjects({{"a.o", a}, {"b.o", b}});
    EXPECT_EQ(lines(result),
              (std::vector<std::string>{
                  "a.o: error: a.o section 2 (bss, 4 bytes) at $9001-$9004 overlaps a.o section 0 (code, 4 bytes), "
                  "first label 'one' at $9000-$9003",
                  "b.o: error: b.o section 0 (code, 3 bytes) at $9003-$9005 overlaps a.o section 0 (code, 4 bytes), "
                  "first label 'one' at $9000-$9003",
                  "b.o: error: b.o section 0 (code, 3 bytes) at $9003-$9005 overlaps a.o section 2 (bss, 4 bytes) at "
                  "$9001-$9004",
                  "a.o: error: a.o section 1 (code, 2 bytes) at $9004-$9005 overlaps a.o section 2 (bss, 4 bytes) at "
                  "$9001-$9004",
                  "a.o: error: a.o section 1 (code, 2 bytes) at $9004-$9005 overlaps b.o section 0 (code, 3 bytes) at "
                  "$9003-$9005",
              }));
    // Areas moved onto each other: their placed sections overlap too.
    LinkSettings settings = codeAt(0x9000);
    settings.memory.areas[static_cast<std::size_t>(LinkArea::Bss)] = {0x9001, 16};
    result = linkObjects({{"c.o", objectOf({code(2), section(SectionKind::Bss, 1)})}}, settings);
    EXPECT_EQ(lines(result), (std::vector<std::string>{"c.o: error: c.o section 1 (bss, 1 byte) at $9001-$9001 "
                                                       "overlaps c.o section 0 (code, 2 bytes) at $9000-$9001"}));
}

TEST(LinkPlace, FlashPagesHaveTheirOwnWindow)
{
    ObjReadFile a = objectOf({code(4, -1, 2), code(2, 0x4000, 3), code(3, -1, 3), code(1, -1, 2), code(5, 0x4002, 5)});
    LinkResult result = linkObjects({{"a.o", a}});
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    EXPECT_EQ(addresses(result), (std::vector<uint32_t>{0x4000, 0x4000, 0x4002, 0x4004, 0x4002}));
    EXPECT_TRUE(result.image.empty());
    ASSERT_EQ(result.pages.size(), 3u);
    EXPECT_EQ(result.pages[0].bank, 2);
    EXPECT_EQ(result.pages[0].bytes.size(), 5u);
    EXPECT_EQ(result.pages[1].bank, 3);
    EXPECT_EQ(result.pages[2].start, 0x4002u);

    ObjReadFile outside = objectOf({code(1, 0x8000, 2), code(5, 0x7FFC, 2), code(4, 0x7FFC, 4), code(0x4001, -1, 6)});
    EXPECT_EQ(lines(linkObjects({{"b.o", outside}})),
              (std::vector<std::string>{
                  "b.o: error: b.o section 0 (code, 1 byte) at $8000-$8000 of bank 2 lies outside the Flash page "
                  "window $4000-$7FFF",
                  "b.o: error: b.o section 1 (code, 5 bytes) at $7FFC-$8000 of bank 2 lies outside the Flash page "
                  "window $4000-$7FFF",
                  "b.o: error: b.o section 3 (code, 16385 bytes) does not fit in the window of bank 6 ($4000-$7FFF): "
                  "16384 bytes free",
              }));
}

TEST(LinkPlace, OriginsAndBanksThatNoAssemblerWrites)
{
    // Bank 0 would land on the unbanked memory in Intel HEX.
    ObjReadFile a =
        objectOf({code(1, -1, 0), code(1, 0x4000, 256), code(1, -2), code(1, 0x4000, 255), code(1, -1, -2)});
    EXPECT_EQ(lines(linkObjects({{"a.o", a}})),
              (std::vector<std::string>{
                  "a.o: error: a.o section 0 (code, 1 byte) has bank 0: banks are 1 to 255",
                  "a.o: error: a.o section 1 (code, 1 byte) has bank 256: banks are 1 to 255",
                  "a.o: error: a.o section 2 (code, 1 byte) has origin -2, which is no address",
                  "a.o: error: a.o section 4 (code, 1 byte) has bank -2: banks are 1 to 255",
              }));
}

} // namespace
