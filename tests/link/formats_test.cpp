// The output formats on small links: Intel HEX records (16 bytes at most,
// extended linear addresses for Flash pages, the end record) and the map.
#include <gtest/gtest.h>

#include "link/linkfixture.h"

namespace {

// The size passed to code() is read from the vector before the move empties it, so size and data
// agree. An org or bank of -1 means the section has no fixed origin or no bank.
ObjReadSection codeWith(std::vector<uint8_t> bytes, int32_t org = -1, int32_t bank = -1)
{
    ObjReadSection s = code(static_cast<uint32_t>(bytes.size()), org, bank);
    s.data = std::move(bytes);
    return s;
}

TEST(LinkIntelHex, RecordsAddressesAndChecksums)
{
    // Seventeen bytes are one more than a record holds, so they split into records of 16 and 1;
    // the second starts at $8010.
    std::vector<uint8_t> seventeen(17);
    for (std::size_t i = 0; i < seventeen.size(); ++i)
        seventeen[i] = static_cast<uint8_t>(i);
    LinkResult result = linkObjects({{"a.o", objectOf({codeWith(seventeen, 0x8000), codeWith({0xAA, 0xBB}, 0x4000, 1),
                                                       codeWith({0xCC}, -1, 255)})}});
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    std::string hex;
    LinkOptions options;
    ASSERT_TRUE(linkWriteIntelHex(result, options, hex, result.diag));
    // A bank becomes the upper half of the address: bank 1 gives 0001, bank 255 gives 00FF. Each
    // checksum brings the record's byte sum to zero modulo 256: 01+80+10+00+10 is $A1, so 5F
    // follows.
    EXPECT_EQ(hex, ":10800000000102030405060708090A0B0C0D0E0FF8\n"
                   ":01801000105F\n"
                   ":020000040001F9\n"
                   ":02400000AABB59\n"
                   ":0200000400FFFB\n"
                   ":01400000CCF3\n"
                   ":00000001FF\n");

    // Nothing to hold: only the end record; the binary is empty.
    LinkResult empty = linkObjects({{"e.o", objectOf({section(SectionKind::Bss, 10), code(0)})}});
    // hex still holds the records from above, so the exact match also shows that the writer
    // replaces the string instead of appending.
    ASSERT_TRUE(linkWriteIntelHex(empty, options, hex, empty.diag));
    EXPECT_EQ(hex, ":00000001FF\n");
    std::string binary = "x";
    ASSERT_TRUE(linkWriteBinary(empty, options, binary, empty.diag));
    EXPECT_EQ(binary, "");
}

TEST(LinkIntelHex, GapsAreFilled)
{
    LinkSettings settings;
    settings.fill = 0x5A;
    // The sections sit at $9000 and $9003, so $9001 and $9002 belong to neither and take the fill
    // byte in both formats.
    LinkResult result = linkObjects({{"a.o", objectOf({codeWith({1}, 0x9000), codeWith({2}, 0x9003)})}}, settings);
    std::string hex, binary;
    LinkOptions options;
    ASSERT_TRUE(linkWriteIntelHex(result, options, hex, result.diag));
    ASSERT_TRUE(linkWriteBinary(result, options, binary, result.diag));
    EXPECT_EQ(hex, ":04900000015A5A02B5\n:00000001FF\n");
    EXPECT_EQ(binary, "\x01\x5A\x5A\x02");
}

TEST(LinkMap, SectionsSymbolsAndAreas)
{
    // main.x is listed before main at the same offset: the section is still
    // named by the global label.
    ObjReadFile a = objectOf({code(3), section(SectionKind::SaveScreen, 120), code(0, 0x9000), code(2, 0x4000, 2)},
                             {label("main.x", 0, 0), exported("main", 0, 0), label("loop", 0, 1), label("buf", 1, 4),
                              exported("K", -1, -1), label("@", 0, 2), label("far", 3, 1), label("end", 1, 120)});
    ObjReadFile b = objectOf({code(1)}, {label("loop", 0, 0)});
    LinkResult result = linkObjects({{"a.o", a}, {"lib/b.o", b}});
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    EXPECT_EQ(linkWriteMap(result), R"(sections by address:
$86EC-$8763 savescreen, 120 bytes: a.o section 1, first label 'buf'
  $86F0 buf: local
  $8764 end: local
$9000 code, 0 bytes: a.o section 2
$9D95-$9D97 code, 3 bytes: a.o section 0, first label 'main'
  $9D95 main: exported
  $9D95 main.x: local
  $9D96 loop: local
$9D98-$9D98 code, 1 byte: lib/b.o section 0, first label 'loop'
  $9D98 loop: local
bank 2 $4000-$4001 code, 2 bytes: a.o section 3, first label 'far'
  bank 2 $4001 far: local
constants:
$FFFFFFFF K: a.o, exported
areas:
code: 4 of 25195 bytes
bss: 0 of 768 bytes
savescreen: 120 of 768 bytes
statvars: 0 of 531 bytes
textshadow: 0 of 128 bytes
plotscreen: 0 of 768 bytes
bank 2: 2 of 16384 bytes
)");
}

// For a program the code line also says how much of $9D95-$BFFF, where the
// calculator runs code, the sections take; bytes from $C000 on do not count.
TEST(LinkMap, RunnablePartOfAProgram)
{
    ObjReadFile a = objectOf({code(100), code(6, 0xBFFD), code(50, 0xD000)});
    LinkResult result = linkObjects({{"a.o", a}});
    ASSERT_TRUE(result.ok()) << lines(result)[0];
    auto codeLine = [](const std::string& map) {
        const std::size_t at = map.find("\ncode: ") + 1;
        return map.substr(at, map.find('\n', at) - at);
    };
    EXPECT_EQ(codeLine(linkWriteMap(result, LinkFormatId::Ti8xp)),
              "code: 156 of 25195 bytes; 103 of the 8811 bytes that can run ($9D95-$BFFF)");
    EXPECT_EQ(codeLine(linkWriteMap(result, LinkFormatId::Binary)), "code: 156 of 25195 bytes");
}

} // namespace
