// TI-83 Plus program files (.8xp): the checks a program's name, comment and
// placed sections must pass, and the file's bytes. Pure functions: no I/O,
// no global state, so the linker and the tests call the same code. The
// layout of a file of one variable is written here once; appvars (ti8xv.h)
// use it with their own type and data.
//
// File layout (integers 2 bytes, least significant first):
//   signature "**TI83F*", $1A $0A $00, comment (42 bytes, zero padded),
//   length of the data section, data section, checksum (16-bit sum of the
//   data section's bytes).
//   data section: one variable entry: header length $0D, data length,
//   type ($06 protected program, $05 program), name (8 bytes, zero padded),
//   version 0, flag ($80 archived, 0 in RAM), data length again, data.
//   data: its own length, then the tokens $BB $6D, then the image.
// The calculator loads the data at $9D93 and runs the image from $9D95.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t Link8xpLoadAddress = 0x9D93; // where the data's tokens land
constexpr uint32_t Link8xpStart = 0x9D95;       // userMem: the image's first byte, and where it runs
constexpr uint32_t Link8xpRunLimit = 0xC000;    // the calculator runs no code from here on
constexpr uint32_t Link8xpEnd = 0x10000;        // an image ends at $FFFF at the latest
constexpr std::size_t Link8xpImageMax = Link8xpEnd - Link8xpStart;
constexpr std::size_t Link8xpNameMax = 8;
constexpr std::size_t Link8xpCommentSize = 42;

constexpr char Link8xpSignature[] = "**TI83F*";
constexpr std::size_t Link8xpSignatureSize = sizeof Link8xpSignature - 1;
constexpr uint8_t Link8xpSignatureTail[] = {0x1A, 0x0A, 0x00};
constexpr std::size_t Link8xpHeaderSize = Link8xpSignatureSize + sizeof Link8xpSignatureTail + Link8xpCommentSize + 2;
constexpr uint8_t Link8xpEntryHeaderLength = 0x0D;
constexpr std::size_t Link8xpEntrySize = 2 + 2 + 1 + Link8xpNameMax + 1 + 1 + 2; // up to the data
constexpr uint8_t Link8xpProtectedType = 0x06;
constexpr uint8_t Link8xpUnprotectedType = 0x05;
constexpr uint8_t Link8xpArchivedFlag = 0x80;
constexpr uint8_t Link8xpAsmTokens[] = {0xBB, 0x6D}; // t2ByteTok, tAsmCmp: "this is machine code"

// The bytes a variable's data may have after its own length word: the data
// section's length (a word) covers the entry's header, the data's length
// word and the data.
constexpr std::size_t Link8xDataMax = 0xFFFF - Link8xpEntrySize - 2;

// One variable, its texts checked and its data at most Link8xDataMax bytes.
struct Link8xVariable {
    std::string name;
    std::string comment;
    uint8_t type = Link8xpProtectedType;
    bool archived = false;
    std::vector<uint8_t> data; // what follows the data's own length word
};
// The file holding the one variable; checks nothing.
std::vector<uint8_t> link8xLayout(const Link8xVariable& variable);

struct Link8xpProgram {
    std::string name;    // checked with link8xpCheckName
    std::string comment; // checked with link8xpCheckComment
    bool isProtected = true;
    bool archived = false;
    std::vector<uint8_t> image; // the bytes from $9D95 on, at most Link8xpImageMax
};

struct Link8xpResult {
    std::vector<uint8_t> bytes;      // the whole file; empty when there are errors
    std::vector<std::string> errors; // message texts, in the order of the checks
    bool ok() const { return errors.empty(); }
};

// An empty text when the name is valid, otherwise the message: 1 to 8
// characters, upper-case letters and digits, the first a letter.
std::string link8xpCheckName(std::string_view name);
// An empty text when the comment fits: at most 42 characters, each a
// printable ASCII character (space to "~"), as the calculator's link
// software shows it.
std::string link8xpCheckComment(std::string_view comment);

// The name an output file suggests: its base name without the extension, in
// upper case ("out/hello.8xp" gives "HELLO"). Not checked.
std::string link8xpNameFromPath(std::string_view path);
// The comment written when none is given: the name and who made the file.
std::string link8xpDefaultComment(std::string_view name);

// Checks name, comment and image size, then lays the file out.
Link8xpResult link8xpBuild(const Link8xpProgram& program);

// The 16-bit sum of the bytes, wrapping: the file's checksum.
uint16_t link8xpChecksum(const uint8_t* bytes, std::size_t size);

// A placed section, as the image check sees it. `what` names it in
// messages («main.o section 0 (code, 12 bytes)»).
struct Link8xpSection {
    std::string what;
    uint32_t address = 0;
    uint32_t size = 0;
    bool carriesData = false;
    int32_t bank = -1; // -1: none
};

// A message about the section at this index of the checked list.
struct Link8xpNote {
    std::size_t section = 0;
    std::string text;
    bool operator==(const Link8xpNote&) const = default;
};

struct Link8xpImageCheck {
    std::vector<Link8xpNote> errors;
    std::vector<Link8xpNote> warnings;
    uint32_t end = Link8xpStart; // one past the image's last byte
    bool ok() const { return errors.empty(); }
};

// The rules a program's placed sections must keep: no section has a bank;
// the lowest section with bytes starts at $9D95; the image ends by $FFFF.
// An image that reaches $C000 or above gets a warning: the calculator
// runs no code there. Sections of no bytes are skipped, as they add none.
Link8xpImageCheck link8xpCheckImage(const std::vector<Link8xpSection>& sections);
