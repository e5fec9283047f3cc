// TI-83 Plus program files: the layout byte for byte, every file read back
// by libtifiles2, and each check with its whole message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/ti8xp.h"
#include "link/tifiles_harness.h"
#include "testutil.h"

namespace {

// Reads hex digits in pairs and skips the spaces and newlines between them. No separator is
// needed, which matters where adjacent literals join: "15 00" and "0d 00" become "15 000d 00" and
// still give four bytes. The two digits of one byte must stand together.
std::vector<uint8_t> hexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\n') {
            i++;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// Writes the file into dir and reads it back with the library.
TiReadBack readBack(const TempDir& dir, const std::vector<uint8_t>& bytes)
{
    dir.write("t.8xp", std::string(bytes.begin(), bytes.end()));
    return tiReadBack((dir.path() / "t.8xp").string());
}

// The flags isProtected and archived keep the struct's own defaults; the byte-for-byte test sets
// neither and expects type 06.
Link8xpProgram program(std::string name, std::vector<uint8_t> image)
{
    Link8xpProgram p;
    // Has to run before the next line moves name away, or the comment would be built from a
    // moved-from string.
    p.comment = link8xpDefaultComment(name);
    p.name = std::move(name);
    p.image = std::move(image);
    return p;
}

// Compares the file with bytes written out by hand, so the result does not depend on how a library
// reads it. The comment is replaced to keep the default text out of the expected bytes.
TEST(Link8xp, EmptyImageByteForByte)
{
    Link8xpProgram p = program("A", {});
    p.comment = "C";
    const Link8xpResult result = link8xpBuild(p);
    ASSERT_TRUE(result.ok()) << result.errors.front();
    std::vector<uint8_t> want = hexBytes("2a 2a 54 49 38 33 46 2a 1a 0a 00"); // "**TI83F*", $1A $0A $00
    want.push_back('C');                                                      // the comment, zero padded
    // One 'C' and 41 zeros fill the fixed field of 42 bytes, the same 42 that limits a comment's
    // length.
    want.insert(want.end(), 41, 0);
    // The 21 is made of 2 bytes for the entry header length, 13 ($0D) for the header, 2 for the
    // repeated data length and 4 for the data. The section length itself and the checksum are not
    // counted. Two-byte numbers are stored low byte first.
    const std::vector<uint8_t> rest = hexBytes("15 00"                   // data section: 21 bytes
                                               "0d 00"                   // entry header length
                                               "04 00"                   // data length
                                               "06"                      // protected program
                                               "41 00 00 00 00 00 00 00" // "A"
                                               "00 00"                   // version, flag
                                               "04 00"                   // data length again
                                               "02 00 bb 6d"             // the data: its length, the tokens
                                               "86 01");                 // checksum: $0D+4+6+$41+4+2+$BB+$6D = $186
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(result.bytes, want);
}

TEST(Link8xp, FilesReadBackWithTheLibrary)
{
    const std::string name8 = "ABCDEFG8";
    const std::string comment42(42, '~');
    struct Case {
        const char* what;
        std::string name;
        std::string comment;
        bool isProtected;
        bool archived;
        std::vector<uint8_t> image;
        // What the library reports: 0x06 for a protected program and 0x05 for an unprotected one.
        // The attr below is 3 for an archived program, otherwise 0.
        int type;
        int attr;
    } cases[] = {
        {"empty image", "E", "", true, false, {}, 0x06, 0},
        {"8-character name", name8, "x", true, false, {0xC9}, 0x06, 0},
        {"42-character comment", "HELLO", comment42, true, false, {0x3E, 0x01, 0xC9}, 0x06, 0},
        {"unprotected", "P1", "unprotected", false, false, {0x00, 0xC9}, 0x05, 0},
        {"archived", "ARC", "archived", true, true, {0xAF, 0xC9}, 0x06, 3},
        {"largest image", "BIG", "big", false, true, std::vector<uint8_t>(Link8xpImageMax, 0xA5), 0x05, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Link8xpProgram p = program(c.name, c.image);
        p.comment = c.comment;
        p.isProtected = c.isProtected;
        p.archived = c.archived;
        const Link8xpResult result = link8xpBuild(p);
        ASSERT_TRUE(result.ok()) << result.errors.front();
        TempDir dir;
        const TiReadBack back = readBack(dir, result.bytes);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.name, c.name);
        EXPECT_EQ(back.comment, c.comment);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.attr, c.attr);
        EXPECT_EQ(back.version, 0);
        // The expected data is a length word, low byte first, the tokens BB 6D and the image. The
        // word counts the tokens but not itself: for the largest image it is 25195 + 2 = 25197 =
        // $626D, stored as 6D 62.
        std::vector<uint8_t> data(4 + c.image.size());
        data[0] = static_cast<uint8_t>((c.image.size() + 2) & 0xFF);
        data[1] = static_cast<uint8_t>((c.image.size() + 2) >> 8);
        data[2] = 0xBB;
        data[3] = 0x6D;
        std::copy(c.image.begin(), c.image.end(), data.begin() + 4);
        EXPECT_EQ(back.data, data);
    }
}

TEST(Link8xp, ChecksumWrapsAt16Bits)
{
    EXPECT_EQ(link8xpChecksum(nullptr, 0), 0);
    // 258 is the smallest count of $FF bytes that wraps: 257 * 255 = 65535 still fits in 16 bits.
    const std::vector<uint8_t> ones(258, 0xFF); // 65790 = $100FE
    EXPECT_EQ(link8xpChecksum(ones.data(), ones.size()), 0x00FE);

    // The data section's sum passes 65535 several times over.
    const Link8xpResult result = link8xpBuild(program("WRAP", std::vector<uint8_t>(1000, 0xFF)));
    ASSERT_TRUE(result.ok());
    uint32_t sum = 0;
    // The data section starts at $37 = 55, after 11 signature bytes, 42 comment bytes and the
    // 2-byte section length. The loop stops 2 bytes before the end because the checksum does not
    // cover itself.
    for (std::size_t i = 0x37; i < result.bytes.size() - 2; i++)
        sum += result.bytes[i];
    // Guards the test's own input: the 1000 image bytes alone add up to 255000, more than three
    // times 65536.
    ASSERT_GT(sum, 0x30000u);
    const std::size_t n = result.bytes.size();
    EXPECT_EQ(result.bytes[n - 2] | result.bytes[n - 1] << 8, static_cast<int>(sum & 0xFFFF));
    TempDir dir;
    const TiReadBack back = readBack(dir, result.bytes);
    EXPECT_TRUE(back.ok) << back.error;
}

TEST(Link8xp, NameRule)
{
    const std::string rule =
        ": a name has 1 to 8 characters, upper-case letters A-Z and digits 0-9, the first a letter";
    for (const char* valid : {"A", "Z9", "HELLO", "A1234567"})
        EXPECT_EQ(link8xpCheckName(valid), "") << valid;
    // Covers the lengths 0 and 9, lower case, a leading digit and characters outside the set. The
    // last name is split into two literals because a hex escape takes in the hex digits that
    // follow it, so the B would join \x84.
    for (const char* invalid : {"", "hello", "Hello", "1ABC", "ABCDEFGHI", "AB-C", "AB C", "_AB",
                                "\xc3\x84"
                                "B"})
        EXPECT_EQ(link8xpCheckName(invalid), "invalid program name \"" + std::string(invalid) + "\"" + rule);
}

// Tries both sides of the length limit and both ends of the character range. Positions count from
// 1 and give the first bad byte: the newline in "two\nlines" has index 3 and is reported at
// position 4.
TEST(Link8xp, CommentRule)
{
    EXPECT_EQ(link8xpCheckComment(""), "");
    EXPECT_EQ(link8xpCheckComment(std::string(42, ' ')), "");
    EXPECT_EQ(link8xpCheckComment(" !az~"), "");
    EXPECT_EQ(link8xpCheckComment(std::string(43, 'x')),
              "comment of 43 characters is too long: a comment has at most 42 characters");
    EXPECT_EQ(link8xpCheckComment("two\nlines"),
              "comment holds the byte $0A at position 4: a comment has only printable ASCII characters, space to ~");
    EXPECT_EQ(link8xpCheckComment("caf\xc3\xa9"),
              "comment holds the byte $C3 at position 4: a comment has only printable ASCII characters, space to ~");
    // The explicit length keeps the zero byte; from the bare literal the string would end after
    // the a.
    EXPECT_EQ(link8xpCheckComment(std::string("a\0b", 3)),
              "comment holds the byte $00 at position 2: a comment has only printable ASCII characters, space to ~");
}

// The build collects its errors in the order name, comment, size instead of stopping at the first
// one. The result then holds no bytes, so there is no partial file to write.
TEST(Link8xp, BuildReportsEveryProblemAndWritesNothing)
{
    // One byte over the limit: $10000 - $9D95 = $626B = 25195 bytes fit.
    Link8xpProgram p = program("bad", std::vector<uint8_t>(Link8xpImageMax + 1, 0));
    p.comment.assign(50, 'c');
    const Link8xpResult result = link8xpBuild(p);
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_EQ(result.errors,
              (std::vector<std::string>{
                  "invalid program name \"bad\": a name has 1 to 8 characters, upper-case letters A-Z and digits "
                  "0-9, the first a letter",
                  "comment of 50 characters is too long: a comment has at most 42 characters",
                  "a program of 25196 bytes is too large: the image from $9D95 to $FFFF holds at most 25195 bytes"}));
}

// The name is the part after the last slash, without its last extension, in upper case. A leading
// dot starts no extension, so .8xp stays whole. The result may break the name rule, as MY-GAME
// does: deriving a name does not check it.
TEST(Link8xp, NameAndCommentDefaults)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"hello.8xp", "HELLO"}, {"out/dir.x/Game2.8xp", "GAME2"}, {"prog", "PROG"}, {"a.b.8xp", "A.B"},
                 {".8xp", ".8XP"},       {"my-game.8xp", "MY-GAME"}};
    for (const auto& c : cases)
        EXPECT_EQ(link8xpNameFromPath(c.path), c.name) << c.path;
    EXPECT_EQ(link8xpDefaultComment("HELLO"), "HELLO: made by Quorvex");
    EXPECT_EQ(link8xpCheckComment(link8xpDefaultComment("ABCDEFGH")), "");
}

// Makes an unbanked section whose bytes go into the image. Table rows that need something else
// spell out the fields: false for bss, or a bank number in place of -1.
Link8xpSection code(const char* what, uint32_t address, uint32_t size)
{
    return {what, address, size, true, -1};
}

TEST(Link8xp, ImageRules)
{
    const std::string warnTail = ": the TI-83 Plus runs no code at $C000 or above, so code must fit in the 8811 bytes "
                                 "from $9D95 and only data may lie beyond";
    const struct {
        const char* what;
        std::vector<Link8xpSection> sections;
        // One past the image's last byte: 4 bytes at $9DA0 give $9DA4. A program that fills memory
        // gives $10000, which does not fit in 16 bits. Reserved and empty sections do not move it.
        uint32_t end;
        // A note pairs the section's index in the list above with the whole message. Refused are a
        // section that runs past $FFFF, a lowest section that does not start at $9D95, and a
        // banked section even when empty. 17 bytes at $FFF0 end at $10000, one too far.
        std::vector<Link8xpNote> errors;
        // Reaching $C000 is no error, since data may lie there. A single note names the lowest
        // section that does: of those at $D000 and $C800 it is the second, whose last byte is
        // $C800 + 16 - 1 = $C80F.
        std::vector<Link8xpNote> warnings;
    } cases[] = {
        {"no sections: an empty program", {}, 0x9D95, {}, {}},
        {"only reserved and empty sections",
         {{"a.o section 0 (bss, 10 bytes)", 0x9872, 10, false, -1}, code("a.o section 1 (code, 0 bytes)", 0x8000, 0)},
         0x9D95,
         {},
         {}},
        {"two sections with a gap, in any order",
         {code("b.o section 0 (code, 4 bytes)", 0x9DA0, 4), code("a.o section 0 (code, 3 bytes)", 0x9D95, 3)},
         0x9DA4,
         {},
         {}},
        {"last byte at $BFFF", {code("a.o section 0 (code, 8811 bytes)", 0x9D95, 8811)}, 0xC000, {}, {}},
        {"first byte at $C000",
         {code("a.o section 0 (code, 8812 bytes)", 0x9D95, 8812)},
         0xC001,
         {},
         {{0, "a.o section 0 (code, 8812 bytes) reaches $C000" + warnTail}}},
        {"the lowest section above $C000 is named",
         {code("a.o section 0 (code, 1 byte)", 0x9D95, 1), code("c.o section 0 (code, 16 bytes)", 0xD000, 16),
          code("b.o section 0 (code, 16 bytes)", 0xC800, 16)},
         0xD010,
         {},
         {{2, "b.o section 0 (code, 16 bytes) reaches $C80F" + warnTail}}},
        {"last byte at $FFFF",
         {code("a.o section 0 (code, 1 byte)", 0x9D95, 1), code("b.o section 0 (code, 16 bytes)", 0xFFF0, 16)},
         0x10000,
         {},
         {{1, "b.o section 0 (code, 16 bytes) reaches $FFFF" + warnTail}}},
        {"past $FFFF",
         {code("a.o section 0 (code, 1 byte)", 0x9D95, 1), code("b.o section 0 (code, 17 bytes)", 0xFFF0, 17)},
         0x9D95,
         {{1, "b.o section 0 (code, 17 bytes) runs to $10000, past $FFFF: a TI-83 Plus program must end by $FFFF"}},
         {}},
        {"starting low",
         {code("a.o section 0 (code, 5 bytes)", 0x9D95, 5),
          code("b.o section 2 (code, 3 bytes), first label 'start'", 0x9000, 3)},
         0x9D9A,
         {{1, "b.o section 2 (code, 3 bytes), first label 'start' starts at $9000: the lowest section of a TI-83 "
              "Plus program must start at $9D95 (userMem), where the calculator runs it"}},
         {}},
        {"starting high",
         {code("a.o section 0 (code, 5 bytes)", 0x9D96, 5)},
         0x9D9B,
         {{0, "a.o section 0 (code, 5 bytes) starts at $9D96: the lowest section of a TI-83 Plus program must "
              "start at $9D95 (userMem), where the calculator runs it"}},
         {}},
        {"banked sections, also empty ones",
         {code("a.o section 0 (code, 5 bytes)", 0x9D95, 5),
          {"a.o section 1 (code, 9 bytes)", 0x4000, 9, true, 3},
          {"b.o section 0 (code, 0 bytes)", 0x4000, 0, true, 1}},
         0x9D9A,
         {{1, "a.o section 1 (code, 9 bytes) is in bank 3: a TI-83 Plus program has no Flash pages; only the Intel "
              "HEX format (-f ihex) can hold banked sections"},
          {2, "b.o section 0 (code, 0 bytes) is in bank 1: a TI-83 Plus program has no Flash pages; only the Intel "
              "HEX format (-f ihex) can hold banked sections"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Link8xpImageCheck check = link8xpCheckImage(c.sections);
        EXPECT_EQ(check.errors, c.errors);
        EXPECT_EQ(check.warnings, c.warnings);
        // The end is compared for accepted images alone, so its value in the rows that expect
        // errors has no effect.
        if (check.ok()) {
            EXPECT_EQ(check.end, c.end);
        }
    }
}

} // namespace
