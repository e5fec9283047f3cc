// Feeds several objects at once to the linker, in memory, and writes every
// output format and the map of what links. None of it may crash, leak,
// hang or disagree with itself.
//
// Input: optional settings, then the objects, each starting with the
// object magic "VRX2":
//
//   [--base $8000 --fill 255 ...] VRX2... VRX2... VRX2...
//
// The input is cut before every occurrence of the magic, so a seed is just
// object files written one after the other. The bytes before the first
// magic, if any, are command-line options separated by white space (the
// option parser sees them as quorvex-link would; object names, -o and -m
// are ignored, nothing is written to disk). Pieces the object reader
// refuses are left out of the link.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "format/objformat.h"
#include "link/link.h"
#include "reader/reader.h"

namespace {

constexpr std::string_view FuzzMagic(ObjMagic, ObjMagicSize);
// More objects than this add nothing the mutator cannot reach with fewer.
constexpr std::size_t FuzzMaxObjects = 64;

std::vector<std::string_view> fuzzSplit(std::string_view input, std::string_view& prefix)
{
    std::vector<std::string_view> pieces;
    std::size_t at = input.find(FuzzMagic);
    prefix = input.substr(0, at == std::string_view::npos ? input.size() : at);
    while (at != std::string_view::npos && pieces.size() < FuzzMaxObjects) {
        const std::size_t next = input.find(FuzzMagic, at + 1);
        pieces.push_back(input.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        at = next;
    }
    return pieces;
}

int fuzzHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the Intel HEX text back into the unbanked image it should hold;
// any malformed record, bad checksum or byte outside [start, start + size)
// of the image is a fault of the writer.
void fuzzCheckHex(const std::string& hex, const LinkImage& image)
{
    std::vector<uint8_t> bytes(image.bytes.size(), 0);
    std::vector<bool> seen(image.bytes.size(), false);
    uint32_t upper = 0;
    bool ended = false;
    std::istringstream lines(hex);
    std::string line;
    while (std::getline(lines, line)) {
        if (ended || line.size() < 11 || line[0] != ':' || line.size() % 2 == 0)
            std::abort();
        std::vector<uint8_t> record;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            const int high = fuzzHexDigit(line[i]), low = fuzzHexDigit(line[i + 1]);
            if (high < 0 || low < 0)
                std::abort();
            record.push_back(static_cast<uint8_t>(high * 16 + low));
        }
        uint8_t sum = 0;
        for (uint8_t b : record)
            sum = static_cast<uint8_t>(sum + b);
        if (sum != 0 || record[0] + 5u != record.size() || record[0] > 16)
            std::abort();
        const uint32_t address = upper + (record[1] << 8 | record[2]);
        switch (record[3]) {
        case 0:
            for (uint32_t i = 0; i < record[0]; i++) {
                const uint32_t at = address + i - image.start;
                if (address + i < image.start || at >= bytes.size() || seen[at])
                    std::abort();
                bytes[at] = record[4 + i];
                seen[at] = true;
            }
            break;
        case 1:
            ended = true;
            break;
        case 4:
            upper = static_cast<uint32_t>(record[4] << 8 | record[5]) << 16;
            break;
        default:
            std::abort();
        }
    }
    if (!ended || bytes != image.bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view prefix;
    const std::vector<std::string_view> pieces = fuzzSplit(input, prefix);

    std::vector<std::string> args;
    std::istringstream words{std::string(prefix)};
    for (std::string word; words >> word;)
        args.push_back(word);
    LinkDiag argsDiag;
    LinkOptions options = linkParseArgs(args, argsDiag);
    if (argsDiag.failed())
        return 0;
    options.output.clear();
    options.map.clear();

    std::vector<LinkObject> objects;
    for (std::size_t i = 0; i < pieces.size(); i++) {
        ObjReadResult read = objRead(pieces[i]);
        if (read.ok)
            objects.push_back(LinkObject{"in" + std::to_string(i) + ".o", std::move(read.object)});
    }
    const LinkResult result = linkObjects(std::move(objects), options.settings);
    for (const LinkMessage& message : result.diag.messages) {
        if (message.text.empty() || linkMessageLine(message).empty())
            std::abort();
    }
    if (!result.ok()) {
        if (result.diag.messages.empty())
            std::abort();
        return 0;
    }

    std::string binary, hex;
    for (const LinkFormatRow& format : linkFormats()) {
        std::string out;
        LinkDiag diag;
        const bool written = format.write(result, options, out, diag);
        if (written == diag.failed())
            std::abort();
        if (format.id == LinkFormatId::Binary && written)
            binary = std::move(out);
        if (format.id == LinkFormatId::IntelHex && written)
            hex = std::move(out);
    }
    if (!result.hasBanks()) {
        if (!std::equal(binary.begin(), binary.end(), result.image.bytes.begin(), result.image.bytes.end(),
                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
            std::abort();
        fuzzCheckHex(hex, result.image);
    }
    if (linkWriteMap(result).empty() || linkWriteMap(result, LinkFormatId::Ti8xp).empty())
        std::abort();
    // Every line of the label file is a label or names a bank (a page).
    for (const LinkFormatId format : {LinkFormatId::Binary, LinkFormatId::Ti8xk}) {
        const std::string labels = linkWriteLabels(result, format);
        for (std::size_t at = 0; at < labels.size();) {
            const std::size_t end = labels.find('\n', at);
            if (end == std::string::npos)
                std::abort();
            const std::string_view line(labels.data() + at, end - at);
            if (line.rfind("; bank ", 0) != 0 && line.rfind("; page ", 0) != 0 &&
                line.find(" = $") == std::string_view::npos)
                std::abort();
            at = end + 1;
        }
    }
    return 0;
}
