// TI-83 Plus program files: checks and layout.
#include "link/ti8xp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Checks the parts of a TI-83 Plus program and lays them out as the bytes of its file.
// link8xpBuild runs the checks on name, comment and image size, and only if all pass fills a
// Link8xVariable that link8xLayout turns into bytes; link8xLayout itself checks nothing.
// link8xpCheckImage is a separate step that judges where sections lie, not their contents. The
// checks of a single text return a message, empty when it is valid, while the larger steps collect
// their errors in a result.
constexpr std::size_t Link8xpMessageSize = 512;

std::string link8xpFormat(const char* format, ...)
{
    char text[Link8xpMessageSize];
    va_list args;
    va_start(args, format);
    // A longer message is cut at 511 characters and still ends in a zero, so long section names
    // cannot overrun the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool link8xpUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool link8xpDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Low byte first: $1234 becomes 34 12. Bits above the lowest 16 are dropped, so the caller must
// keep lengths in range.
void link8xpPutWord(std::vector<uint8_t>& out, std::size_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

// The padded fixed-size field of a checked text.
void link8xpPutPadded(std::vector<uint8_t>& out, std::string_view text, std::size_t size)
{
    out.insert(out.end(), text.begin(), text.end());
    // The text must not be longer than size: the subtraction is unsigned and would wrap to a huge
    // count.
    out.insert(out.end(), size - text.size(), 0);
}

} // namespace

std::string link8xpCheckName(std::string_view name)
{
    // The test for an empty name comes first because it guards name[0].
    bool valid = !name.empty() && name.size() <= Link8xpNameMax && link8xpUpper(name[0]) &&
                 std::all_of(name.begin(), name.end(), [](char c) { return link8xpUpper(c) || link8xpDigit(c); });
    if (valid)
        return {};
    return link8xpFormat("invalid program name \"%.*s\": a name has 1 to %zu characters, upper-case letters A-Z "
                         "and digits 0-9, the first a letter",
                         static_cast<int>(std::min<std::size_t>(name.size(), 64)), name.data(), Link8xpNameMax);
}

std::string link8xpCheckComment(std::string_view comment)
{
    if (comment.size() > Link8xpCommentSize)
        return link8xpFormat("comment of %zu characters is too long: a comment has at most %zu characters",
                             comment.size(), Link8xpCommentSize);
    // An empty comment passes, as the loop then has nothing to reject.
    for (std::size_t i = 0; i < comment.size(); i++) {
        // As an unsigned value a byte such as $E9 compares as 233 and prints as two hex digits,
        // even where char is signed.
        unsigned char c = static_cast<unsigned char>(comment[i]);
        if (c < 0x20 || c > 0x7E)
            return link8xpFormat("comment holds the byte $%02X at position %zu: a comment has only printable "
                                 "ASCII characters, space to ~",
                                 c, i + 1);
    }
    return {};
}

std::string link8xpNameFromPath(std::string_view path)
{
    std::size_t slash = path.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = base.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0)
        base = base.substr(0, dot);
    std::string name(base);
    // Only the letters a to z change. Other characters stay, so "my-game.8xp" gives "MY-GAME",
    // which link8xpCheckName then refuses.
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string link8xpDefaultComment(std::string_view name)
{
    return std::string(name) + ": made by Quorvex";
}

// The sum of the bytes modulo 65536: 300 bytes of $FF add up to 76500, which gives 10964, or
// $2AD4. Should the 32-bit sum wrap, its low 16 bits would still be right.
uint16_t link8xpChecksum(const uint8_t* bytes, std::size_t size)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i < size; i++)
        sum += bytes[i];
    return static_cast<uint16_t>(sum & 0xFFFF);
}

// All three checks run before the first return, so the caller learns of every problem at once.
Link8xpResult link8xpBuild(const Link8xpProgram& program)
{
    Link8xpResult result;
    if (std::string error = link8xpCheckName(program.name); !error.empty())
        result.errors.push_back(error);
    if (std::string error = link8xpCheckComment(program.comment); !error.empty())
        result.errors.push_back(error);
    if (program.image.size() > Link8xpImageMax)
        result.errors.push_back(link8xpFormat("a program of %zu bytes is too large: the image from $%04X to $FFFF "
                                              "holds at most %zu bytes",
                                              program.image.size(), Link8xpStart, Link8xpImageMax));
    if (!result.ok())
        return result;

    Link8xVariable variable;
    variable.name = program.name;
    variable.comment = program.comment;
    variable.type = program.isProtected ? Link8xpProtectedType : Link8xpUnprotectedType;
    variable.archived = program.archived;
    // The tokens are part of the variable's data and count in its lengths, while Link8xpImageMax
    // limits the image alone.
    variable.data.assign(std::begin(Link8xpAsmTokens), std::end(Link8xpAsmTokens));
    variable.data.insert(variable.data.end(), program.image.begin(), program.image.end());
    result.bytes = link8xLayout(variable);
    return result;
}

std::vector<uint8_t> link8xLayout(const Link8xVariable& variable)
{
    // The variable's data: its length word, then the data.
    const std::size_t dataLength = 2 + variable.data.size();
    // The lengths nest: 100 bytes of data give a dataLength of 102 with the length word, and the
    // section adds Link8xpEntrySize to that.
    const std::size_t sectionLength = Link8xpEntrySize + dataLength;
    std::vector<uint8_t> out(Link8xpSignature, Link8xpSignature + Link8xpSignatureSize);
    out.reserve(Link8xpHeaderSize + sectionLength + 2);
    out.insert(out.end(), std::begin(Link8xpSignatureTail), std::end(Link8xpSignatureTail));
    link8xpPutPadded(out, variable.comment, Link8xpCommentSize);
    link8xpPutWord(out, sectionLength);

    // The checksum starts here, so the signature, the comment and the section length before it are
    // not summed.
    const std::size_t sectionStart = out.size();
    link8xpPutWord(out, Link8xpEntryHeaderLength);
    link8xpPutWord(out, dataLength);
    out.push_back(variable.type);
    link8xpPutPadded(out, variable.name, Link8xpNameMax);
    out.push_back(0); // version
    out.push_back(variable.archived ? Link8xpArchivedFlag : 0);
    // The same length is written a second time after the name and flags; the word after it leaves
    // out its own 2 bytes. With 100 bytes of data the three words are 102, 102 and 100.
    link8xpPutWord(out, dataLength);
    link8xpPutWord(out, dataLength - 2);
    out.insert(out.end(), variable.data.begin(), variable.data.end());

    // The sum is worked out before link8xpPutWord appends anything, so it does not include itself.
    link8xpPutWord(out, link8xpChecksum(out.data() + sectionStart, out.size() - sectionStart));
    return out;
}

// One pass finds the lowest, the highest and the first high section, and the rules are applied to
// those afterwards. Each message carries the index of its section, so that the caller can tell
// where it comes from.
Link8xpImageCheck link8xpCheckImage(const std::vector<Link8xpSection>& sections)
{
    Link8xpImageCheck check;
    // An index equal to sections.size() means that none has been found yet; it must not be used as
    // a subscript.
    std::size_t lowest = sections.size(), highest = sections.size();
    std::size_t firstHigh = sections.size(); // the lowest with bytes at $C000 or above
    // The end is exclusive and 64 bits wide: a last byte at $FFFF gives $10000, and the messages
    // subtract 1 to show the last byte.
    auto endOf = [&](std::size_t s) { return uint64_t{sections[s].address} + sections[s].size; };
    for (std::size_t s = 0; s < sections.size(); s++) {
        const Link8xpSection& section = sections[s];
        // A banked section is reported and then skipped, so its address cannot disturb the search
        // for the lowest and highest.
        if (section.bank >= 0) {
            check.errors.push_back({s, link8xpFormat("%s is in bank %d: a TI-83 Plus program has no Flash pages; only "
                                                     "the Intel HEX format (-f ihex) can hold banked sections",
                                                     section.what.c_str(), section.bank)});
            continue;
        }
        // Sections without bytes in the file are ignored, so reserved RAM may lie below or above
        // the program.
        if (!section.carriesData || section.size == 0)
            continue;
        if (lowest == sections.size() || section.address < sections[lowest].address)
            lowest = s;
        if (highest == sections.size() || endOf(s) > endOf(highest))
            highest = s;
        // A section that ends exactly at the limit has its last byte just below it and does not
        // count.
        if (endOf(s) > Link8xpRunLimit &&
            (firstHigh == sections.size() || section.address < sections[firstHigh].address))
            firstHigh = s;
    }
    // Errors about banked sections may already be in check, so this result is not necessarily free
    // of errors.
    if (lowest == sections.size())
        return check; // an empty program

    if (sections[lowest].address != Link8xpStart)
        check.errors.push_back(
            {lowest, link8xpFormat("%s starts at $%04X: the lowest section of a TI-83 Plus program "
                                   "must start at $%04X (userMem), where the calculator runs it",
                                   sections[lowest].what.c_str(), sections[lowest].address, Link8xpStart)});
    if (endOf(highest) > Link8xpEnd)
        check.errors.push_back({highest, link8xpFormat("%s runs to $%llX, past $FFFF: a TI-83 Plus program must end "
                                                       "by $FFFF",
                                                       sections[highest].what.c_str(),
                                                       static_cast<unsigned long long>(endOf(highest) - 1))});
    else
        check.end = static_cast<uint32_t>(endOf(highest));
    // Held back when there are errors, since the addresses will probably change once those are
    // dealt with.
    if (firstHigh != sections.size() && check.ok())
        check.warnings.push_back(
            {firstHigh, link8xpFormat("%s reaches $%04X: the TI-83 Plus runs no code at $%04X or above, so code must "
                                      "fit in the %u bytes from $%04X and only data may lie beyond",
                                      sections[firstHigh].what.c_str(), static_cast<unsigned>(endOf(firstHigh) - 1),
                                      Link8xpRunLimit, Link8xpRunLimit - Link8xpStart, Link8xpStart)});
    return check;
}
