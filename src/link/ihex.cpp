// Intel HEX: data records of at most 16 bytes, an extended linear address
// record wherever the upper 16 bits of the address change, and the end of
// file record. A Flash page's bytes go at bank * $10000 + their address.
#include <algorithm>

#include "link/link.h"

namespace {

constexpr std::size_t LinkHexRecordBytes = 16;
constexpr uint8_t LinkHexData = 0x00, LinkHexEnd = 0x01, LinkHexLinearAddress = 0x04;
constexpr uint64_t LinkHexSegment = 0x10000;

// upper holds the high 16 bits last announced and is carried from image to image, so an address
// record appears only on a change. An image with bank 2 and start $4000 begins at $24000: high
// becomes 2 and the data record carries $4000.
void linkHexImage(std::string& out, const LinkImage& image, uint32_t& upper)
{
    uint64_t base = image.bank < 0 ? 0 : static_cast<uint64_t>(image.bank) * LinkHexSegment;
    std::size_t i = 0;
    while (i < image.bytes.size()) {
        uint64_t address = base + image.start + i;
        uint32_t high = static_cast<uint32_t>(address >> 16);
        if (high != upper) {
            const uint8_t field[2] = {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high)};
            linkHexRecord(out, LinkHexLinearAddress, 0, field, 2, "\n");
            upper = high;
        }
        // A record never crosses a 64 KiB boundary.
        std::size_t n = std::min<std::size_t>({LinkHexRecordBytes, image.bytes.size() - i,
                                               static_cast<std::size_t>(LinkHexSegment - (address & 0xFFFF))});
        linkHexRecord(out, LinkHexData, static_cast<uint16_t>(address), image.bytes.data() + i, n, "\n");
        // From $FFF8 a record takes at most 8 bytes, so the next pass starts at $10000 and
        // announces the new upper half first.
        i += n;
    }
}

} // namespace

// Writes one record and sums its bytes along the way. The count field is a single byte, so n must
// not exceed 255.
void linkHexRecord(std::string& out, uint8_t type, uint16_t address, const uint8_t* bytes, std::size_t n,
                   std::string_view lineEnd)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    auto put = [&](uint8_t b) {
        out += Digits[b >> 4];
        out += Digits[b & 15];
    };
    uint8_t sum = static_cast<uint8_t>(n + (address >> 8) + (address & 0xFF) + type);
    out += ':';
    put(static_cast<uint8_t>(n));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (std::size_t i = 0; i < n; ++i) {
        put(bytes[i]);
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    // The checksum brings the sum of all the record's bytes to 0 modulo 256: the end record sums
    // to $01, so it closes with FF. A sum of 0 gives $100, which the cast turns into 00.
    put(static_cast<uint8_t>(0x100 - sum));
    out += lineEnd;
}

bool linkWriteIntelHex(const LinkResult& result, const LinkOptions&, std::string& out, LinkDiag&)
{
    out.clear();
    // Readers assume an upper half of 0 until told otherwise, so an image below $10000 needs no
    // address record.
    uint32_t upper = 0;
    linkHexImage(out, result.image, upper);
    for (const LinkImage& page : result.pages)
        linkHexImage(out, page, upper);
    linkHexRecord(out, LinkHexEnd, 0, nullptr, 0, "\n");
    return true;
}
