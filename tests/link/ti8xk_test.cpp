// The Flash application layout: header fields, page rules, the signature's
// place and padding, TIFL header and TI hex text.
#include <gtest/gtest.h>

#include "link/ti8xk.h"

namespace {

// An app of `size` bytes in full pages but the last: the header's room,
// then bytes that never make a page begin with $FF.
Link8xkApp appOf(std::size_t size, std::string name = "QVXTEST")
{
    Link8xkApp app;
    app.name = std::move(name);
    app.date = {2027, 1, 2};
    std::vector<uint8_t> bytes(size, 0);
    // A remainder modulo 251 is at most 250, so $FF cannot occur in the body. Page 1, for
    // instance, begins with 16384 % 251 = 69.
    for (std::size_t i = Link8xkHeaderSize; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i % 251);
    // The minimum cuts the last page short: 20000 bytes give pages of 16384 and 3616. An exact
    // multiple of the page size ends with a full page, with no empty one after it, which the
    // signature tests depend on.
    for (std::size_t at = 0; at < size; at += Link8xkPageSize)
        app.pages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, at + Link8xkPageSize)));
    return app;
}

// Joins page and text into one string, so a single comparison checks the number of notes, their
// order, pages and wording. Page -1 stands for a note about the app as a whole.
std::vector<std::string> texts(const std::vector<Link8xkNote>& notes)
{
    std::vector<std::string> out;
    for (const Link8xkNote& note : notes)
        out.push_back(std::to_string(note.page) + ": " + note.text);
    return out;
}

// The one-page app that only returns, as rabbitsign signed it (its date
// field was the day of signing, 2 Jan 2027).
TEST(Ti8xk, OnePageAppIsTheKnownFile)
{
    Link8xkApp app = appOf(Link8xkHeaderSize + 1);
    app.pages[0].back() = 0xC9; // ret at $4080
    // No key is set here, so the builder signs with its default one. The result has to be the same
    // on each run, or the comparison with fixed text below could not hold.
    const Link8xkResult result = link8xkBuild(app);
    ASSERT_TRUE(result.ok()) << texts(result.errors)[0];
    // The length after 80 0F is $7B = 123, the 129 signed bytes less the six of that field itself.
    // A record's last byte brings its sum to 0 modulo 256: 01 + 40 + E0 + 00 + FF = $220, so E0
    // closes the last data record.
    const std::string text = ":020000020000FC\r\n"
                             ":20400000800F0000007B80120104802101803101804751565854455354808101809003266A\r\n"
                             ":204020000904046F1B80020D40A16B99F659BC67F5859C096C0FB4039BC903322CE00320E6\r\n"
                             ":20404000E32CF42D73B427C4A07254B9EA7C3BAA16F677837AEE1AD4424C6B8B131FBB9354\r\n"
                             ":204060008BFC191C3CEC4DE575807F000000000000000000000000000000000000000000B6\r\n"
                             ":20408000C9022D40620AF1BA422908C12BF9B4590FFFE9EC16908DA2B6446DFC4664C143A3\r\n"
                             ":2040A000E46A18A655BE1C5E12EC60CA07C965282E7FEB5522E8507531CC9106289C127D3F\r\n"
                             ":2040C000A049196B0101FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF8B\r\n"
                             ":0140E000FFE0\r\n"
                             ":00000001FF";
    // Eight bytes of magic, the revision and build at offsets 8 and 9, the date as BCD month, day
    // and year from offset 12, then the name's length at $10 and the name: 24 bytes, $18.
    std::string tifl = std::string("**TIFL**\x01\x01\x01\x88\x01\x02\x20\x27\x07QVXTEST", 0x18);
    tifl.resize(0x30, '\0');
    tifl += "\x73\x24";
    tifl.resize(0x4A, '\0');
    // The text's length, low byte first: $0246 = 582 = 17 + 7 * 77 + 15 + 11 characters. The
    // explicit count of 4 is needed because a plain C string would stop at the first zero byte.
    tifl += std::string("\x46\x02\x00\x00", 4);
    EXPECT_EQ(result.file, tifl + text);
    // The 96 bytes past the signed part are 69 of signature and 27 of $FF.
    EXPECT_EQ(result.image.size(), 225u);
    EXPECT_EQ(result.signedLength, 129u);
    EXPECT_EQ(result.pageCount, 1u);
}

TEST(Ti8xk, HeaderFields)
{
    // The arguments after the name are revision, build, splash and page count. Each number is
    // different, so two swapped fields would show up below.
    const std::vector<uint8_t> header = link8xkHeader("My App", 7, 200, true, 3);
    ASSERT_EQ(header.size(), Link8xkHeaderSize);
    // The four length bytes stay 0 here, since the header alone does not know the app's size;
    // link8xkBuild fills them in.
    EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.begin() + 6), (std::vector<uint8_t>{0x80, 0x0F, 0, 0, 0, 0}));
    const struct {
        uint16_t id;
        std::vector<uint8_t> contents;
    } fields[] = {
        {Link8xkFieldKey, {0x01, 0x04}}, {Link8xkFieldRevision, {7}},
        {Link8xkFieldBuild, {200}},      {Link8xkFieldName, {'M', 'y', ' ', 'A', 'p', 'p'}},
        {Link8xkFieldPages, {3}},        {Link8xkFieldFinal, {}}, // 80 7F: four length bytes, all 0
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.id);
        // The result gives the index of the field's first content byte and the number of content
        // bytes, so the id and any size bytes are already skipped.
        const std::optional<Link8xkField> found = link8xkFindField(header, field.id);
        ASSERT_TRUE(found);
        EXPECT_EQ(std::vector<uint8_t>(header.begin() + static_cast<std::ptrdiff_t>(found->at),
                                       header.begin() + static_cast<std::ptrdiff_t>(found->at + found->size)),
                  field.contents);
    }
    // --splash leaves out the no-splash field; the date stamp is walked over
    // as one field, and nothing after the final field is found.
    EXPECT_FALSE(link8xkFindField(header, Link8xkFieldNoSplash));
    EXPECT_TRUE(link8xkFindField(link8xkHeader("A", 1, 1, false, 1), Link8xkFieldNoSplash));
    EXPECT_TRUE(link8xkFindField(header, 0x032));
    // In the known file the stamp reads 03 26 09 04 and so on. The id 0x090 would start inside the
    // six content bytes of field 0x032, so a walk that steps over whole fields does not meet it.
    EXPECT_FALSE(link8xkFindField(header, 0x090));
    // The loop above has already asserted that this field exists in the same header, so the result
    // can be dereferenced. From its contents to byte 128 there is only zero fill.
    const std::optional<Link8xkField> final = link8xkFindField(header, Link8xkFieldFinal);
    EXPECT_TRUE(std::all_of(header.begin() + static_cast<std::ptrdiff_t>(final->at), header.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST(Ti8xk, Names)
{
    // The list covers both length limits, 1 and 8 characters, and includes a space and '~', the
    // last printable ASCII character.
    for (const char* valid : {"A", "QVXTEST", "My App", "z~!12345"})
        EXPECT_EQ(link8xkCheckName(valid), "") << valid;
    EXPECT_EQ(link8xkCheckName(""), "invalid application name \"\": a name has 1 to 8 printable ASCII characters");
    EXPECT_NE(link8xkCheckName("NINECHARS"), "");
    EXPECT_NE(link8xkCheckName("tab\tname"), "");
    EXPECT_EQ(link8xkNameFromPath("out/HelloApp.8xk"), "HelloApp");
}

// Where the signature goes, how the last page is padded, and what
// --add-page does; each layout that is accepted verifies.
TEST(Ti8xk, SignatureOnTheLastPage)
{
    const struct {
        std::size_t size;
        bool addPage;
        std::size_t pages, signedLength, imageSize; // 0 pages: refused
    } cases[] = {
        {1000, false, 1, 1000, 1096},    {183, false, 1, 184, 280}, // 55 modulo 64: one $00 more
        {16304, false, 1, 16304, 16383},                            // the padding stops before the page's last byte
        {16315, false, 1, 16315, 16383},                            // f = 0: 68 bytes end at $7FFE
        {16316, false, 0, 0, 0},                                    // 69 bytes no longer fit
        {16316, true, 2, 16385, 16481},                             // $FF to the page's end, then $42
        {16384, false, 0, 0, 0},                                    // a full page: the signature would start page 1
        {16384, true, 2, 16385, 16481},  {20000, false, 2, 20000, 20096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.addPage ? " with --add-page" : ""));
        Link8xkApp app = appOf(c.size);
        app.addPage = c.addPage;
        const Link8xkResult result = link8xkBuild(app);
        if (c.pages == 0) {
            ASSERT_EQ(result.errors.size(), 1u);
            EXPECT_EQ(result.errors[0].page, 0);
            // A refused layout has only its error to check; the checks below need a built image.
            continue;
        }
        ASSERT_TRUE(result.ok()) << texts(result.errors)[0];
        EXPECT_EQ(result.pageCount, c.pages);
        EXPECT_EQ(result.signedLength, c.signedLength);
        EXPECT_EQ(result.image.size(), c.imageSize);
        EXPECT_EQ(result.image[link8xkFindField(result.image, Link8xkFieldPages)->at], c.pages);
        // The length field counts what follows it: 1000 signed bytes give 994, stored high byte
        // first as 00 00 03 E2. It leaves out the signature and its padding.
        const std::size_t length = c.signedLength - 6;
        EXPECT_EQ(std::vector<uint8_t>(result.image.begin() + 2, result.image.begin() + 6),
                  (std::vector<uint8_t>{static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}));
        const std::span<const uint8_t> image(result.image);
        // The second span runs to the image's end, so the verifier gets the signature together
        // with any padding behind it.
        EXPECT_TRUE(rabinVerify(image.first(c.signedLength), image.subspan(c.signedLength), rabinKey0104()));
        if (c.addPage) {
            EXPECT_EQ(result.image[Link8xkPageSize], Link8xkNewPageByte);
            // For 16316 bytes this checks 68 filler bytes. For 16384 the range is empty and the
            // check holds trivially, as page 0 was already full.
            EXPECT_TRUE(std::all_of(result.image.begin() + static_cast<std::ptrdiff_t>(c.size),
                                    result.image.begin() + Link8xkPageSize, [](uint8_t b) { return b == 0xFF; }));
        }
    }
    // Offset 16315 is $7FBB. With 69 bytes the signature would overrun the usable 16383 by two,
    // yet one byte less is enough, because the 16315-byte app's signature takes only 68.
    EXPECT_EQ(texts(link8xkBuild(appOf(16316)).errors),
              std::vector<std::string>{"0: the signature does not fit on the last page, page 0: it needs 69 bytes "
                                       "after the app's last byte at $7FBB, and the page ends at $7FFF; make the app 1 "
                                       "byte shorter or give --add-page to put the signature on a new page"});
    // Pages count from 0, so three full pages put the error on page 2. Only the start of the
    // message is compared, as the rest is covered above.
    EXPECT_EQ(texts(link8xkBuild(appOf(3 * Link8xkPageSize)).errors)[0].substr(0, 80),
              "2: the signature does not fit on the last page, page 2: it needs 69 bytes after ");
}

TEST(Ti8xk, PageRules)
{
    Link8xkApp ff = appOf(2 * Link8xkPageSize + 10);
    ff.pages[2][0] = 0xFF;
    EXPECT_EQ(texts(link8xkBuild(ff).errors),
              std::vector<std::string>{"2: page 2 begins with the byte $FF: the calculator takes such a page for an "
                                       "erased one and deletes it; put another byte at $4000 of page 2 (a nop, a jump "
                                       "or data)"});

    // The extra 10 bytes open a short last page with room for the signature; 95 full pages plus
    // that one make exactly the limit of 96. Crossing the smaller calculator's limit only warns,
    // and the build still succeeds.
    const Link8xkResult most = link8xkBuild(appOf(95 * Link8xkPageSize + 10));
    EXPECT_TRUE(most.ok());
    EXPECT_EQ(texts(most.warnings), std::vector<std::string>{"-1: the app has 96 pages: it does not fit on a TI-83 "
                                                             "Plus, which holds 10 pages of applications"});
    EXPECT_EQ(texts(link8xkBuild(appOf(96 * Link8xkPageSize + 10)).errors),
              std::vector<std::string>{
                  "-1: the app has 97 pages: the largest calculators of the family hold 96 pages of applications"});
    // Nine full pages and a short one make 10, the most that gives no warning.
    EXPECT_TRUE(link8xkBuild(appOf(9 * Link8xkPageSize + 10)).warnings.empty());
    // Adding a page can cross the limit.
    Link8xkApp full = appOf(96 * Link8xkPageSize);
    // The 96 full pages are within the limit by themselves; the page added for the signature makes
    // 97, so the limit has to be checked against the final count.
    full.addPage = true;
    EXPECT_EQ(link8xkBuild(full).errors.size(), 1u);

    EXPECT_EQ(texts(link8xkBuild(appOf(200, "NINECHARS")).errors),
              std::vector<std::string>{
                  "-1: invalid application name \"NINECHARS\": a name has 1 to 8 printable ASCII characters"});
}

// A source's own header keeps its fields; the linker fills in the length
// and the page count only.
TEST(Ti8xk, OwnHeader)
{
    Link8xkApp app = appOf(2 * Link8xkPageSize + 100);
    // The page count is passed as 0 and the length is spoiled next, so correct values in the
    // result can only come from the linker.
    std::vector<uint8_t> header = link8xkHeader("Ported", 9, 8, true, 0);
    header[2] = header[3] = header[4] = header[5] = 0xEE; // any length
    std::copy(header.begin(), header.end(), app.pages[0].begin());
    app.ownHeader = true;
    app.name = "ignored";
    const Link8xkResult result = link8xkBuild(app);
    ASSERT_TRUE(result.ok()) << texts(result.errors)[0];
    EXPECT_EQ(result.image[link8xkFindField(result.image, Link8xkFieldPages)->at], 3);
    // The comparison starts at byte 6 to skip the length, which differs from that of a bare
    // header. Apart from the page count, the source's fields must come through unchanged.
    const std::vector<uint8_t> filled = link8xkHeader("Ported", 9, 8, true, 3);
    EXPECT_EQ(std::vector<uint8_t>(result.image.begin() + 6, result.image.begin() + 128),
              std::vector<uint8_t>(filled.begin() + 6, filled.end()));
    EXPECT_EQ(result.file.substr(8, 2), "\x09\x08");      // the TIFL version from the header's fields
    EXPECT_EQ(result.file.substr(0x10, 7), "\x06Ported"); // and the name

    // The first two headers end with 80 70, which is taken as the final field although the message
    // writes 80 7F: the low four bits are not part of the id. In the second, the name comes after
    // that field and so does not count.
    const struct {
        std::vector<uint8_t> start;
        std::string error;
    } cases[] = {
        {{0x80, 0x0F, 0, 0, 0, 0, 0x80, 0x12, 0x01, 0x04, 0x80, 0x43, 'A', 'B', 'C', 0x80, 0x70},
         "0: the source's header has no page count field of one byte (80 81 nn) before its final field (80 7F): add "
         "one, the linker fills it in"},
        {{0x80, 0x0F, 0, 0, 0, 0, 0x80, 0x12, 0x01, 0x04, 0x80, 0x81, 0x01, 0x80, 0x70, 0x80, 0x43, 'A', 'B', 'C'},
         "0: the source's header has no name field (80 4n followed by the name) before its final field (80 7F): add "
         "one"},
        {{0x80, 0x0E, 0, 0, 0, 0}, "0: page 0 does not begin with the master field 80 0F"},
    };
    for (const auto& c : cases) {
        Link8xkApp bad = appOf(300);
        bad.ownHeader = true;
        std::fill(bad.pages[0].begin(), bad.pages[0].begin() + 128, 0);
        std::copy(c.start.begin(), c.start.end(), bad.pages[0].begin());
        EXPECT_EQ(texts(link8xkBuild(bad).errors), std::vector<std::string>{c.error});
    }
}

// A key whose p and q are not two distinct primes signs nothing that
// verifies: here p = q, so n = p * q holds and the reader takes it.
TEST(Ti8xk, KeyThatCannotSign)
{
    const std::string p = "201BAF58F2E13658B49A69AF3B32A1C45BD990D49D75CE04877F2A69E9838154A0";
    // The key text has three lines: n, p and q. Passing p twice gives a key whose product is right
    // but which is still unusable.
    const RabinKeyRead read =
        rabinReadKey("40D9EC55E63DFBBEA95B3F28AFB91E0E8F7A8206B244F0DBE8FCCBAF4D1D9B5018824FE11ED22C0C4"
                     "FA3E6B0A3D63963CA96B7E890613CBDFF57D7DA23CABD6964\n" +
                     p + "\n" + p + "\n");
    ASSERT_TRUE(read.key) << read.error;
    Link8xkApp app = appOf(300);
    // The app holds a pointer to the key inside `read`, so `read` has to live until the build is
    // done.
    app.key = &*read.key;
    // The builder verifies the signature it has just made, which is how it notices such a key
    // instead of writing a file that would be rejected.
    EXPECT_EQ(texts(link8xkBuild(app).errors),
              std::vector<std::string>{"-1: the key cannot sign: the signature made with it does not verify, so its p "
                                       "and q are not two distinct primes whose product is n"});
}

TEST(Ti8xk, TiHexText)
{
    // One full page and 33 bytes: page 1 then needs a full record of 32 bytes and a record of one.
    std::vector<uint8_t> image(Link8xkPageSize + 33, 0x11);
    const std::string text = link8xkTiHex(image);
    EXPECT_EQ(text.substr(0, 17 + 77), ":020000020000FC\r\n:20400000" + std::string(64, '1') + "80\r\n");
    const std::size_t second = text.find(":020000020001FB\r\n");
    ASSERT_NE(second, std::string::npos);
    // A 17-character page record comes first, then 16384 / 32 = 512 data records of 77 characters
    // each, line ends included.
    EXPECT_EQ(second, 17 + 512 * 77u);
    // Addresses start again at $4000 on each page; only the page record tells the pages apart. The
    // end record has no line end after it.
    EXPECT_EQ(text.substr(second + 17), ":20400000" + std::string(64, '1') + "80\r\n:01402000118E\r\n:00000001FF");
}

} // namespace
