// TI-83 Plus family Flash applications: header, page rules, signature,
// TIFL header and TI hex text.
#include "link/ti8xk.h"

#include <algorithm>

#include "link/link.h"

namespace {

// Turns the page bytes of a Flash application into a signed image and the text of its file.
// link8xkBuild drives the work: it checks and joins the pages, writes a header or patches the
// source's own, signs the result, then wraps it as hex text behind a TIFL header. link8xkFindField
// is the one parser of header fields, used to check a source's header, to find the page count byte
// and to read back the values the TIFL header repeats. Order matters: each hashed byte must be
// final before the signature is made, and the hex text must exist before the TIFL header that
// stores its length.
constexpr uint8_t Link8xkKeyId[] = {0x01, 0x04};
constexpr uint8_t Link8xkDateStamp[] = {0x03, 0x26, 0x09, 0x04, 0x04, 0x6F, 0x1B, 0x80};
// The date stamp's signature, the same in every application.
constexpr uint8_t Link8xkDateSignature[] = {
    0x02, 0x0D, 0x40, //
    0xA1, 0x6B, 0x99, 0xF6, 0x59, 0xBC, 0x67, 0xF5, 0x85, 0x9C, 0x09, 0x6C, 0x0F, 0xB4, 0x03, 0x9B,
    0xC9, 0x03, 0x32, 0x2C, 0xE0, 0x03, 0x20, 0xE3, 0x2C, 0xF4, 0x2D, 0x73, 0xB4, 0x27, 0xC4, 0xA0,
    0x72, 0x54, 0xB9, 0xEA, 0x7C, 0x3B, 0xAA, 0x16, 0xF6, 0x77, 0x83, 0x7A, 0xEE, 0x1A, 0xD4, 0x42,
    0x4C, 0x6B, 0x8B, 0x13, 0x1F, 0xBB, 0x93, 0x8B, 0xFC, 0x19, 0x1C, 0x3C, 0xEC, 0x4D, 0xE5, 0x75,
};
// The size nibble $F announces four length bytes, here all zero, so the final field has no
// contents.
constexpr uint8_t Link8xkFinal[] = {0x80, 0x7F, 0x00, 0x00, 0x00, 0x00};

constexpr char Link8xkTiflSignature[] = "**TIFL**";
constexpr uint8_t Link8xkTiflHex = 0x01, Link8xkTiflZ80 = 0x88, Link8xkTiflDevice = 0x73, Link8xkTiflApp = 0x24;
// Offsets from the start of the TIFL header. The length's four bytes begin at $4A, or 74, and so
// end exactly at Link8xkTiflSize, 78.
constexpr std::size_t Link8xkTiflVersionAt = 0x08, Link8xkTiflDateAt = 0x0C, Link8xkTiflNameAt = 0x10,
                      Link8xkTiflDeviceAt = 0x30, Link8xkTiflLengthAt = 0x4A;
constexpr uint8_t Link8xkHexData = 0x00, Link8xkHexEnd = 0x01, Link8xkHexPage = 0x02;
// Packs the 12-bit id and the 4-bit size into two bytes: id $808 with one content byte gives 80
// 81. Contents must stay below 13 bytes, because link8xkFindField reads the sizes $D to $F as a
// sign that length bytes follow.
void link8xkField(std::vector<uint8_t>& out, uint16_t id, std::initializer_list<uint8_t> contents)
{
    out.push_back(static_cast<uint8_t>(id >> 4));
    out.push_back(static_cast<uint8_t>((id & 0xF) << 4 | contents.size()));
    out.insert(out.end(), contents);
}

// Keeps the two lowest decimal digits, one per nibble, so a year takes two calls: 1997 / 100 gives
// $19 and 1997 itself gives $97.
uint8_t link8xkBcd(int value)
{
    return static_cast<uint8_t>((value / 10 % 10) << 4 | value % 10);
}

// The name field's text: its bytes up to the first $00.
std::string link8xkNameOf(std::span<const uint8_t> app)
{
    std::optional<Link8xkField> field = link8xkFindField(app, Link8xkFieldName);
    if (!field)
        return {};
    // A source's own header may hold a longer name field, so the copy is cut to Link8xkNameMax.
    // link8xkFindField has already made sure that the contents lie inside app.
    std::string name(app.begin() + static_cast<std::ptrdiff_t>(field->at),
                     app.begin() + static_cast<std::ptrdiff_t>(field->at + std::min(field->size, Link8xkNameMax)));
    return name.substr(0, name.find('\0'));
}

// Returns 0 both for a missing field and for one that is not exactly one byte, so a source header
// without a revision or build yields 0 in the TIFL header.
uint8_t link8xkByteField(std::span<const uint8_t> app, uint16_t id)
{
    std::optional<Link8xkField> field = link8xkFindField(app, id);
    return field && field->size == 1 ? app[field->at] : 0;
}

} // namespace

int link8xkPageOf(uint32_t address, int32_t bank)
{
    if (bank >= 0)
        return bank;
    return address >= Link8xkPageStart && address < Link8xkPageStart + Link8xkPageSize ? 0 : -1;
}

std::string link8xkCheckName(std::string_view name)
{
    // Bytes of $80 and above fail whether char is signed or not: they are either negative or
    // greater than $7E.
    bool valid = !name.empty() && name.size() <= Link8xkNameMax &&
                 std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (valid)
        return {};
    // The precision bounds the read, which a string_view needs because it may have no terminating
    // zero, and it also clips a very long name to 64 characters.
    return linkFormat("invalid application name \"%.*s\": a name has 1 to %zu printable ASCII characters",
                      static_cast<int>(std::min<std::size_t>(name.size(), 64)), name.data(), Link8xkNameMax);
}

std::string link8xkNameFromPath(std::string_view path)
{
    std::size_t slash = path.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = base.find_last_of('.');
    // A dot in first place is no extension, so ".app" stays whole, while "out/my.game.8xk" gives
    // "my.game". The result is not checked here and may still break the name rules.
    if (dot != std::string_view::npos && dot > 0)
        base = base.substr(0, dot);
    return std::string(base);
}

std::vector<uint8_t> link8xkHeader(std::string_view name, uint8_t revision, uint8_t build, bool splash,
                                   std::size_t pages)
{
    std::vector<uint8_t> out = {0x80, 0x0F, 0, 0, 0, 0};
    link8xkField(out, Link8xkFieldKey, {Link8xkKeyId[0], Link8xkKeyId[1]});
    link8xkField(out, Link8xkFieldRevision, {revision});
    link8xkField(out, Link8xkFieldBuild, {build});
    out.push_back(static_cast<uint8_t>(Link8xkFieldName >> 4));
    // The name's length shares a byte with the id's low nibble, so the name must have passed
    // link8xkCheckName: "GAME" gives 80 44.
    out.push_back(static_cast<uint8_t>((Link8xkFieldName & 0xF) << 4 | name.size()));
    out.insert(out.end(), name.begin(), name.end());
    link8xkField(out, Link8xkFieldPages, {static_cast<uint8_t>(pages)});
    if (!splash)
        link8xkField(out, Link8xkFieldNoSplash, {});
    out.insert(out.end(), std::begin(Link8xkDateStamp), std::end(Link8xkDateStamp));
    out.insert(out.end(), std::begin(Link8xkDateSignature), std::end(Link8xkDateSignature));
    out.insert(out.end(), std::begin(Link8xkFinal), std::end(Link8xkFinal));
    // With an 8-character name and the no-splash field the fields take 112 bytes, so this only
    // ever adds zeros. A new field has to fit in the 16 bytes left, or the final field would be
    // cut off.
    out.resize(Link8xkHeaderSize, 0);
    return out;
}

std::optional<Link8xkField> link8xkFindField(std::span<const uint8_t> app, uint16_t id)
{
    // The walk starts after the master field without checking it; link8xkBuild does that check
    // itself for a source's own header.
    const std::size_t end = std::min(app.size(), Link8xkMasterSize + Link8xkFieldSearch);
    for (std::size_t at = Link8xkMasterSize; at + 2 <= end;) {
        const uint16_t fieldId = static_cast<uint16_t>(app[at] << 4 | app[at + 1] >> 4);
        std::size_t size = app[at + 1] & 0xF, lengthBytes = 0;
        // Sizes $D, $E and $F mean that 1, 2 or 4 big-endian length bytes follow: 02 0D 40 is id
        // $020 with 64 bytes of contents.
        if (size >= 0xD)
            lengthBytes = size == 0xD ? 1 : size == 0xE ? 2 : 4;
        at += 2;
        if (lengthBytes) {
            if (at + lengthBytes > end)
                return std::nullopt;
            size = 0;
            for (std::size_t k = 0; k < lengthBytes; ++k)
                size = size << 8 | app[at + k];
            at += lengthBytes;
        }
        // The contents may reach beyond the search window but not beyond the app, so callers can
        // index them without a check of their own.
        if (fieldId == id)
            return at + size <= app.size() ? std::optional<Link8xkField>({at, size}) : std::nullopt;
        // Tested after the id comparison, so that a search for the final field itself can still
        // succeed.
        if (fieldId == Link8xkFieldFinal)
            return std::nullopt;
        at += size;
    }
    return std::nullopt;
}

std::string link8xkTiHex(std::span<const uint8_t> image)
{
    std::string out;
    // Rounds up, so a partly filled last page counts: 16385 bytes make 2 pages.
    const std::size_t pages = (image.size() + Link8xkPageSize - 1) / Link8xkPageSize;
    // An estimate of two characters per byte and 15 more per record. It only saves reallocations;
    // the text does not depend on it.
    out.reserve(image.size() * 2 + (image.size() / Link8xkRecordBytes + pages + 2) * 15);
    for (std::size_t page = 0; page < pages; ++page) {
        const uint8_t number[2] = {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page)};
        linkHexRecord(out, Link8xkHexPage, 0, number, 2, "\r\n");
        const std::size_t start = page * Link8xkPageSize, end = std::min(image.size(), start + Link8xkPageSize);
        // Addresses restart at $4000 on each page, and the last record of a page may be short: 100
        // bytes give records of 32, 32, 32 and 4.
        for (std::size_t at = start; at < end; at += Link8xkRecordBytes)
            linkHexRecord(out, Link8xkHexData, static_cast<uint16_t>(Link8xkPageStart + at - start), image.data() + at,
                          std::min(Link8xkRecordBytes, end - at), "\r\n");
    }
    linkHexRecord(out, Link8xkHexEnd, 0, nullptr, 0, "");
    return out;
}

std::vector<uint8_t> link8xkTifl(std::string_view name, uint8_t major, uint8_t minor, Link8xkDate date,
                                 std::size_t textLength)
{
    std::vector<uint8_t> out(Link8xkTiflSize, 0);
    // Copies 8 characters and so leaves out the literal's terminating zero.
    std::copy(Link8xkTiflSignature, Link8xkTiflSignature + 8, out.begin());
    out[Link8xkTiflVersionAt] = major;
    out[Link8xkTiflVersionAt + 1] = minor;
    out[Link8xkTiflVersionAt + 2] = Link8xkTiflHex;
    out[Link8xkTiflVersionAt + 3] = Link8xkTiflZ80;
    out[Link8xkTiflDateAt] = link8xkBcd(date.month);
    out[Link8xkTiflDateAt + 1] = link8xkBcd(date.day);
    out[Link8xkTiflDateAt + 2] = link8xkBcd(date.year / 100);
    out[Link8xkTiflDateAt + 3] = link8xkBcd(date.year);
    const std::size_t length = std::min(name.size(), Link8xkNameMax);
    // A length byte comes before the name; the zeros set at the start serve as padding after a
    // short one.
    out[Link8xkTiflNameAt] = static_cast<uint8_t>(length);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length), out.begin() + Link8xkTiflNameAt + 1);
    out[Link8xkTiflDeviceAt] = Link8xkTiflDevice;
    out[Link8xkTiflDeviceAt + 1] = Link8xkTiflApp;
    // Low byte first, unlike the master field's length: $12345 is stored as 45 23 01 00.
    for (std::size_t k = 0; k < 4; ++k)
        out[Link8xkTiflLengthAt + k] = static_cast<uint8_t>(textLength >> (8 * k));
    return out;
}

// Errors gather within a stage and end the build at the next ok() test, so one run can report
// several. After a failure image may be partly built, but file is still empty.
Link8xkResult link8xkBuild(const Link8xkApp& app)
{
    Link8xkResult result;
    auto error = [&](int page, std::string text) { result.errors.push_back({page, std::move(text)}); };
    if (app.pages.empty() || app.pages.back().empty()) {
        error(-1, "an application needs bytes on page 0");
        return result;
    }
    // Pages are simply joined, so page k must start at k * 16384 in the image; a short page would
    // shift all that follow. This also catches empty pages before the last, which the first-byte
    // test below relies on.
    for (std::size_t k = 0; k + 1 < app.pages.size(); ++k)
        if (app.pages[k].size() != Link8xkPageSize)
            error(static_cast<int>(k),
                  linkFormat("page %zu holds %zu bytes: every page but the last is full", k, app.pages[k].size()));
    if (app.pages.back().size() > Link8xkPageSize)
        error(static_cast<int>(app.pages.size() - 1), "the last page is larger than 16384 bytes");
    if (!result.ok())
        return result;

    std::vector<uint8_t>& image = result.image;
    image.reserve(app.pages.size() * Link8xkPageSize + Link8xkSignatureBlock);
    for (const std::vector<uint8_t>& page : app.pages)
        image.insert(image.end(), page.begin(), page.end());

    if (app.ownHeader) {
        // The size test comes first because it guards the reads of image[0] and image[1].
        if (image.size() < Link8xkMasterSize || image[0] != 0x80 || image[1] != 0x0F)
            error(0, "page 0 does not begin with the master field 80 0F");
        else if (std::optional<Link8xkField> field = link8xkFindField(image, Link8xkFieldPages);
                 !field || field->size != 1)
            error(0, "the source's header has no page count field of one byte (80 81 nn) before its final field "
                     "(80 7F): add one, the linker fills it in");
        else if (link8xkNameOf(image).empty())
            error(0, "the source's header has no name field (80 4n followed by the name) before its final field "
                     "(80 7F): add one");
    } else {
        if (std::string text = link8xkCheckName(app.name); !text.empty())
            error(-1, text);
        // The generated header is copied over the first 128 bytes, so a shorter image would be
        // overrun.
        if (image.size() < Link8xkHeaderSize)
            error(0, "page 0 ends inside the application header");
    }
    for (std::size_t k = 1; k < app.pages.size(); ++k)
        if (app.pages[k][0] == Link8xkEmptyByte)
            error(static_cast<int>(k),
                  linkFormat("page %zu begins with the byte $FF: the calculator takes such a page for an erased "
                             "one and deletes it; put another byte at $4000 of page %zu (a nop, a jump or data)",
                             k, k));
    if (!result.ok())
        return result;

    // The signature goes on the last page, after the hashed bytes.
    std::size_t pages = app.pages.size(), offset = image.size() % Link8xkPageSize;
    // An offset of 0 means a completely full last page, not an empty one, since the image has at
    // least one byte.
    const bool fits = offset != 0 && offset + Link8xkSignatureRoom <= Link8xkPageSize;
    if (!fits && app.addPage) {
        // Fills the old last page with $FF, then opens the new page with a byte that is not $FF,
        // as the rule for page starts demands.
        image.resize(pages * Link8xkPageSize, Link8xkEmptyByte);
        image.push_back(Link8xkNewPageByte);
        ++pages;
    } else if (!fits) {
        const std::size_t used = offset == 0 ? Link8xkPageSize : offset;
        // At least 1 here, because the signature did not fit; for a full page it is the whole
        // Link8xkSignatureRoom.
        const std::size_t over = used + Link8xkSignatureRoom - Link8xkPageSize;
        error(static_cast<int>(pages - 1),
              linkFormat("the signature does not fit on the last page, page %zu: it needs %zu bytes after the "
                         "app's last byte at $%04zX, and the page ends at $7FFF; make the app %zu byte%s shorter "
                         "or give --add-page to put the signature on a new page",
                         pages - 1, Link8xkSignatureRoom, Link8xkPageStart + used - 1, over, over == 1 ? "" : "s"));
    }
    // Tested after a page may have been added. The limit also keeps the count within the header's
    // single byte.
    if (pages > Link8xkPagesMax)
        error(-1, linkFormat("the app has %zu pages: the largest calculators of the family hold %zu pages of "
                             "applications",
                             pages, Link8xkPagesMax));
    else if (pages > Link8xkPagesSmallest)
        result.warnings.push_back(
            {-1, linkFormat("the app has %zu pages: it does not fit on a TI-83 Plus, which holds %zu pages of "
                            "applications",
                            pages, Link8xkPagesSmallest)});
    if (!result.ok())
        return result;
    result.pageCount = pages;

    if (!app.ownHeader) {
        const std::vector<uint8_t> header = link8xkHeader(app.name, app.revision, app.build, app.splash, pages);
        std::copy(header.begin(), header.end(), image.begin());
    } else {
        // The dereference relies on the page count check above; the image has since grown only at
        // its end, so the field is still there.
        image[link8xkFindField(image, Link8xkFieldPages)->at] = static_cast<uint8_t>(pages);
    }
    // Must come before the length is taken, so that the extra byte is both counted and signed:
    // 1015 bytes, 15 * 64 + 55, become 1016.
    if (image.size() % 64 == Link8xkHashBug)
        image.push_back(0x00); // some boot code computes a wrong MD5 for these lengths
    result.signedLength = image.size();
    const std::size_t length = image.size() - Link8xkMasterSize;
    // Big-endian, without the master field's own 6 bytes: an image of $4000 bytes stores 00 00 3F
    // FA. The field is hashed, so it is filled in before signing.
    for (std::size_t k = 0; k < 4; ++k)
        image[2 + k] = static_cast<uint8_t>(length >> (8 * (3 - k)));

    const RabinKey& key = app.key ? *app.key : rabinKey0104();
    const RabinSignature signature = rabinSign(image, key);
    if (!signature.ok()) {
        error(-1, "the key cannot sign this app: no form of its hash is a square modulo both of the key's primes");
        return result;
    }
    // A key file's p and q are not checked for primes: a key whose p and q
    // are not the two primes of n gives a signature that does not verify.
    if (!rabinVerify(image, signature.bytes, key)) {
        error(-1, "the key cannot sign: the signature made with it does not verify, so its p and q are not two "
                  "distinct primes whose product is n");
        return result;
    }
    // $FF padding to Link8xkSignatureBlock bytes, ending before the page's last byte.
    const std::size_t room = Link8xkPageSize - 1 - image.size() % Link8xkPageSize;
    // Near the end of a page the padding shrinks: at offset 16300 the room is 83 bytes, not 96.
    // The max keeps the resize below from cutting into the signature.
    const std::size_t block = std::max(signature.bytes.size(), std::min(Link8xkSignatureBlock, room));
    image.insert(image.end(), signature.bytes.begin(), signature.bytes.end());
    image.resize(result.signedLength + block, Link8xkEmptyByte);

    const std::string text = link8xkTiHex(image);
    // Name, revision and build are read back from the image, so a source's own header supplies
    // them just as the generated one does.
    const std::vector<uint8_t> tifl = link8xkTifl(link8xkNameOf(image), link8xkByteField(image, Link8xkFieldRevision),
                                                  link8xkByteField(image, Link8xkFieldBuild), app.date, text.size());
    result.file.assign(tifl.begin(), tifl.end());
    result.file += text;
    return result;
}
