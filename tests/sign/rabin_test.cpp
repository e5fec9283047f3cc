// The key reader and the Rabin signature, against the numbers that
// rabbitsign printed and wrote for a one-page app (its header, then ret).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sign/rabin.h"

namespace {

std::vector<uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// 129 bytes: the header (name QVXTEST, revision 1, build 1, one page, no
// splash, length $7B), zeros to $4080, then C9.
std::vector<uint8_t> knownApp()
{
    std::vector<uint8_t> app =
        bytesOf({0x80, 0x0F, 0x00, 0x00, 0x00, 0x7B, 0x80, 0x12, 0x01, 0x04, 0x80, 0x21, 0x01, 0x80, 0x31, 0x01,
                 0x80, 0x47, 'Q',  'V',  'X',  'T',  'E',  'S',  'T',  0x80, 0x81, 0x01, 0x80, 0x90, 0x03, 0x26,
                 0x09, 0x04, 0x04, 0x6F, 0x1B, 0x80, 0x02, 0x0D, 0x40, 0xA1, 0x6B, 0x99, 0xF6, 0x59, 0xBC, 0x67,
                 0xF5, 0x85, 0x9C, 0x09, 0x6C, 0x0F, 0xB4, 0x03, 0x9B, 0xC9, 0x03, 0x32, 0x2C, 0xE0, 0x03, 0x20,
                 0xE3, 0x2C, 0xF4, 0x2D, 0x73, 0xB4, 0x27, 0xC4, 0xA0, 0x72, 0x54, 0xB9, 0xEA, 0x7C, 0x3B, 0xAA,
                 0x16, 0xF6, 0x77, 0x83, 0x7A, 0xEE, 0x1A, 0xD4, 0x42, 0x4C, 0x6B, 0x8B, 0x13, 0x1F, 0xBB, 0x93,
                 0x8B, 0xFC, 0x19, 0x1C, 0x3C, 0xEC, 0x4D, 0xE5, 0x75, 0x80, 0x7F, 0x00, 0x00, 0x00, 0x00});
    app.resize(0x80, 0);
    app.push_back(0xC9);
    return app;
}

// What rabbitsign wrote after the app: 02 2D 40, the signature, f = 1.
const std::vector<uint8_t> KnownSignature =
    bytesOf({0x02, 0x2D, 0x40, 0x62, 0x0A, 0xF1, 0xBA, 0x42, 0x29, 0x08, 0xC1, 0x2B, 0xF9, 0xB4, 0x59, 0x0F, 0xFF, 0xE9,
             0xEC, 0x16, 0x90, 0x8D, 0xA2, 0xB6, 0x44, 0x6D, 0xFC, 0x46, 0x64, 0xC1, 0x43, 0xE4, 0x6A, 0x18, 0xA6, 0x55,
             0xBE, 0x1C, 0x5E, 0x12, 0xEC, 0x60, 0xCA, 0x07, 0xC9, 0x65, 0x28, 0x2E, 0x7F, 0xEB, 0x55, 0x22, 0xE8, 0x50,
             0x75, 0x31, 0xCC, 0x91, 0x06, 0x28, 0x9C, 0x12, 0x7D, 0xA0, 0x49, 0x19, 0x6B, 0x01, 0x01});

TEST(Rabin, SignsTheKnownAppAsRabbitsignDid)
{
    const std::vector<uint8_t> app = knownApp();
    const std::array<uint8_t, 16> digest = rabinMd5(app);
    EXPECT_EQ(
        std::vector<uint8_t>(digest.begin(), digest.end()),
        bytesOf({0xac, 0x2b, 0x82, 0xca, 0x07, 0x86, 0x93, 0x22, 0xfb, 0x75, 0x38, 0xeb, 0x63, 0xc2, 0x1a, 0xb1}));
    const RabinSignature signature = rabinSign(app, rabinKey0104());
    EXPECT_EQ(signature.f, 1);
    EXPECT_EQ(signature.bytes, KnownSignature);
    EXPECT_TRUE(rabinVerify(app, signature.bytes, rabinKey0104()));

    std::vector<uint8_t> changed = app;
    changed[0x80] = 0x00; // ret becomes nop
    EXPECT_FALSE(rabinVerify(changed, signature.bytes, rabinKey0104()));
    std::vector<uint8_t> otherF = signature.bytes;
    otherF[otherF.size() - 1] = 2;
    EXPECT_FALSE(rabinVerify(app, otherF, rabinKey0104()));
}

// Every f occurs for some image, and each signature checks; f = 0 is
// written as a single 00.
TEST(Rabin, EveryFormOfTheHashSigns)
{
    std::vector<uint8_t> app = knownApp();
    bool seen[4] = {};
    for (int k = 0; k < 64; ++k) {
        app.back() = static_cast<uint8_t>(k);
        const RabinSignature signature = rabinSign(app, rabinKey0104());
        ASSERT_TRUE(signature.ok());
        seen[signature.f] = true;
        EXPECT_TRUE(rabinVerify(app, signature.bytes, rabinKey0104())) << "byte " << k;
        const std::size_t length = signature.bytes[2];
        EXPECT_EQ(signature.bytes.size(), 3 + length + (signature.f == 0 ? 1 : 2));
    }
    for (int f = 0; f < 4; ++f)
        EXPECT_TRUE(seen[f]) << "f = " << f;
}

// The built-in key is the one in the shared folder.
TEST(Rabin, BuiltInKeyEqualsTheKeyFile)
{
    const std::filesystem::path path =
        std::filesystem::path(QUORVEX_TEST_DATA) / ".." / ".." / "shared" / "keys" / "0104.key";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no shared folder beside the sources";
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const RabinKeyRead read = rabinReadKey(text);
    ASSERT_TRUE(read.key) << read.error;
    EXPECT_EQ(read.key->n, rabinKey0104().n);
    EXPECT_EQ(read.key->p, rabinKey0104().p);
    EXPECT_EQ(read.key->q, rabinKey0104().q);
    EXPECT_EQ(rabinKey0104().n.size(), 64u);
}

TEST(Rabin, KeyReaderErrors)
{
    const std::string text(rabinKey0104Text());
    const std::string n = text.substr(0, text.find('\n'));
    const std::string p = text.substr(n.size() + 1, text.find('\n', n.size() + 1) - n.size() - 1);
    const std::string q = text.substr(n.size() + p.size() + 2, text.size() - n.size() - p.size() - 3);
    const struct {
        std::string text;
        std::string error; // "" : read
    } cases[] = {
        {n + "\r\n" + p + "\r\n" + q + "\r\n\r\n", ""},
        {n + "\n" + p + "\n" + q, ""},
        {"", "the file ends after 0 lines: a key file holds n, p and q, one a line (the n line is missing)"},
        {n + "\n" + p + "\n",
         "the file ends after 2 lines: a key file holds n, p and q, one a line (the q line is missing)"},
        {"4G" + n.substr(2) + "\n" + p + "\n" + q, "line 1: column 2: not a pair of hex digits"},
        {n + "0\n" + p + "\n" + q, "line 1: an odd number of hex digits"},
        {n + "00\n" + p + "\n" + q, "line 1: the byte count says 64 bytes, the line holds 65"},
        {"0100\n" + p + "\n" + q, "line 1: the number is zero"},
        {"4\n" + p + "\n" + q, "line 1: a line starts with its byte count in two hex digits"},
        {n + "\n" + p + "\n" + q + "\n0103", "line 4: text after the three lines n, p and q"},
        {"41" + n.substr(2) + "01\n" + p + "\n" + q,
         "line 1: n has 65 bytes: a key signs with at most 64 (a 512-bit modulus)"},
        {n + "\n" + q + "\n" + q, "n is not p * q"},
        {n + "\n" + p + "\n0105", "q is not 3 modulo 4: the signature's square roots need primes of that form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const RabinKeyRead read = rabinReadKey(c.text);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.key.has_value(), c.error.empty());
    }
}

} // namespace
