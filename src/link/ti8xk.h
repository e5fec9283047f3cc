// TI-83 Plus family Flash applications (.8xk): the application header,
// the page rules, the signature's place and the file's bytes. Pure
// functions: no I/O, no global state, so the linker and the tests call
// the same code.
//
// An application is a run of 16 KiB pages, each linked for the window
// $4000-$7FFF. Page 0 begins with the header, a list of fields (two bytes:
// a 12-bit id and a 4-bit size, then the contents), from the master field
// 80 0F (four bytes: the length of everything after them, big-endian) to
// the final field 80 7F. The header the linker writes:
//   $4000  80 0F LL LL LL LL        master field, length filled in last
//          80 12 01 04              signing key 0104
//          80 21 rr  80 31 bb       revision, build
//          80 4n name               1 to 8 characters
//          80 81 pp                 page count
//          80 90                    no TI splash screen (left out with --splash)
//          03 26 09 04 04 6F 1B 80  date stamp (1999-05-12)
//          02 0D 40 + 64 bytes      the date stamp's signature
//          80 7F 00 00 00 00        final field
//          zeros to $407F; the calculator starts the app at $4080.
// After the last page's bytes come the signature and $FF padding; the
// hashed length must not be 55 modulo 64 (a $00 is appended then).
// The file: a 78-byte TIFL header, then the pages as TI hex text (Intel HEX
// with a type 02 record naming each page, 32-byte data records from $4000,
// CR LF between the lines).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sign/rabin.h"

constexpr uint32_t Link8xkPageStart = 0x4000;
constexpr std::size_t Link8xkPageSize = 0x4000;
constexpr std::size_t Link8xkHeaderSize = 0x80; // the header the linker writes: $4000-$407F
constexpr uint32_t Link8xkStart = 0x4080;       // where the calculator starts the app
constexpr std::size_t Link8xkNameMax = 8;
constexpr uint8_t Link8xkDefaultRevision = 1, Link8xkDefaultBuild = 1;
// Pages of applications on the largest models of the family (the Silver
// Editions) and on the smallest (the TI-83 Plus).
constexpr std::size_t Link8xkPagesMax = 96;
constexpr std::size_t Link8xkPagesSmallest = 10;
// The longest signature (f not 0).
constexpr std::size_t Link8xkSignatureRoom = RabinSignatureMax;
constexpr std::size_t Link8xkSignatureBlock = 96; // signature and $FF padding
constexpr uint8_t Link8xkEmptyByte = 0xFF;        // an erased Flash byte: no page may begin with it
constexpr uint8_t Link8xkNewPageByte = 0x42;      // begins a page added for the signature
constexpr std::size_t Link8xkHashBug = 55;        // hashed lengths of 55 modulo 64 are avoided
constexpr std::size_t Link8xkMasterSize = 6;
constexpr std::size_t Link8xkFieldSearch = 128; // fields are looked for this far after the master field
constexpr std::size_t Link8xkTiflSize = 78;
constexpr std::size_t Link8xkRecordBytes = 32;

// Field ids.
constexpr uint16_t Link8xkFieldMaster = 0x800, Link8xkFieldKey = 0x801, Link8xkFieldRevision = 0x802,
                   Link8xkFieldBuild = 0x803, Link8xkFieldName = 0x804, Link8xkFieldPages = 0x808,
                   Link8xkFieldNoSplash = 0x809, Link8xkFieldFinal = 0x807;

struct Link8xkDate {
    int year = 1997, month = 1, day = 1;
};

struct Link8xkApp {
    // For the header the linker writes; unused when the source has its own.
    std::string name;
    uint8_t revision = Link8xkDefaultRevision;
    uint8_t build = Link8xkDefaultBuild;
    bool splash = false;
    // Page 0 begins with the source's own header (80 0F at $4000): only its
    // length and page count are filled in. Otherwise its first
    // Link8xkHeaderSize bytes are overwritten with the linker's header.
    bool ownHeader = false;
    bool addPage = false; // a new page for a signature that does not fit
    // Page k's bytes from $4000; every page but the last exactly
    // Link8xkPageSize bytes, the last one at least 1.
    std::vector<std::vector<uint8_t>> pages;
    const RabinKey* key = nullptr; // none: the built-in key 0104
    Link8xkDate date;              // of the TIFL header
};

// A message, about a page or (page -1) the app.
struct Link8xkNote {
    int page = -1;
    std::string text;
};

struct Link8xkResult {
    std::vector<uint8_t> image;   // the app as loaded: header to the end of the signature's padding
    std::size_t signedLength = 0; // the bytes the signature covers
    std::size_t pageCount = 0;
    std::string file; // TIFL header and TI hex text; empty on errors
    std::vector<Link8xkNote> errors, warnings;
    bool ok() const { return errors.empty(); }
};

// The Flash page of a placed section of an app: its bank, 0 for an
// unbanked section in the window $4000-$7FFF, -1 for one in RAM.
int link8xkPageOf(uint32_t address, int32_t bank);

// An empty text when the name is valid, otherwise the message: 1 to 8
// printable ASCII characters.
std::string link8xkCheckName(std::string_view name);
// The name an output file suggests: its base name without the extension.
std::string link8xkNameFromPath(std::string_view path);

// The header the linker writes (Link8xkHeaderSize bytes), length 0.
std::vector<uint8_t> link8xkHeader(std::string_view name, uint8_t revision, uint8_t build, bool splash,
                                   std::size_t pages);

// A field of a header: where its contents start and how long they are.
struct Link8xkField {
    std::size_t at = 0, size = 0;
};
// Walks the fields after the master field (within Link8xkFieldSearch
// bytes, up to the final field) for the first with this id.
std::optional<Link8xkField> link8xkFindField(std::span<const uint8_t> app, uint16_t id);

// Checks the rules, lays the pages out, fills in the header, signs and
// writes the file.
Link8xkResult link8xkBuild(const Link8xkApp& app);

// TI hex text of the app's bytes, page by page.
std::string link8xkTiHex(std::span<const uint8_t> image);
// The 78-byte TIFL header.
std::vector<uint8_t> link8xkTifl(std::string_view name, uint8_t major, uint8_t minor, Link8xkDate date,
                                 std::size_t textLength);
