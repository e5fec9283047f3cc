// The command line, read from a table of options: adding an option is one
// row and, where it takes a value, one function that applies it.
#include <algorithm>
#include <cstdlib>

#include "link/link.h"
#include "link/ti8xk.h"
#include "link/ti8xp.h"
#include "link/ti8xv.h"

namespace {

// Where the help texts of the usage start, after the option's names.
constexpr std::size_t LinkUsageColumn = 26;

using LinkApply = bool (*)(LinkOptions& options, const std::string& value, std::string& error);

struct LinkOptionRow {
    const char* shortName; // "-o", or nullptr
    const char* longName;  // "--output"
    const char* valueName; // "FILE", or nullptr for a flag
    const char* help;
    LinkApply apply;
    bool repeats = false; // may be given more than once (each use adds to the last)
};

bool linkSetOutput(LinkOptions& options, const std::string& value, std::string& error)
{
    if (value.empty())
        error = "the output name is empty";
    options.output = value;
    // Works because error comes in empty, so it holds text here just when this function refused
    // the value.
    return error.empty();
}

bool linkSetMap(LinkOptions& options, const std::string& value, std::string& error)
{
    if (value.empty())
        error = "the map file name is empty";
    options.map = value;
    return error.empty();
}

bool linkSetLabels(LinkOptions& options, const std::string& value, std::string& error)
{
    if (value.empty())
        error = "the label file name is empty";
    options.labels = value;
    return error.empty();
}

bool linkSetFormat(LinkOptions& options, const std::string& value, std::string& error)
{
    const LinkFormatRow* row = linkFormatByName(value);
    if (!row) {
        std::string names;
        for (const LinkFormatRow& format : linkFormats())
            names += std::string(names.empty() ? "" : ", ") + format.name;
        error = "unknown output format '" + value + "' (" + names + ")";
        return false;
    }
    options.format = row->id;
    return true;
}

// An address of the 64 KiB, or a size up to all of it.
bool linkNumberAtMost(const std::string& value, uint32_t limit, const char* what, uint32_t& out, std::string& error)
{
    std::optional<uint32_t> number = linkParseNumber(value);
    if (!number) {
        error = linkFormat("%s '%s' is not a number ($hex, 0xhex or decimal)", what, value.c_str());
        return false;
    }
    if (*number > limit) {
        error = linkFormat("%s %s is above $%X", what, value.c_str(), limit);
        return false;
    }
    out = *number;
    return true;
}

// Moves the code area. Unless --area fixed its size, the size follows the start so that the area
// still ends at $10000: start $C000 gives size $4000.
void linkMoveCode(LinkOptions& options, uint32_t start)
{
    LinkAreaRange& code = options.settings.memory.areas[static_cast<std::size_t>(LinkArea::Code)];
    code.start = start;
    if (!options.codeSizeGiven)
        code.size = LinkMemorySize - start;
}

bool linkSetBase(LinkOptions& options, const std::string& value, std::string& error)
{
    uint32_t start = 0;
    if (!linkNumberAtMost(value, LinkMemorySize - 1, "base address", start, error))
        return false;
    LinkAreaRange& code = options.settings.memory.areas[static_cast<std::size_t>(LinkArea::Code)];
    if (options.codeSizeGiven && uint64_t{start} + code.size > LinkMemorySize) {
        error = linkFormat("the code area at %s with %u bytes runs past the end of memory", linkHex(start).c_str(),
                           code.size);
        return false;
    }
    linkMoveCode(options, start);
    options.codeStartGiven = true;
    return true;
}

// KIND=ADDR[:SIZE]
bool linkSetArea(LinkOptions& options, const std::string& value, std::string& error)
{
    std::size_t equals = value.find('=');
    std::optional<LinkArea> area = linkAreaByName(value.substr(0, equals));
    if (equals == std::string::npos || !area) {
        std::string names;
        for (std::size_t a = 0; a < LinkAreaCount; ++a)
            names += std::string(a ? ", " : "") + linkAreaName(static_cast<LinkArea>(a));
        error = "--area takes KIND=ADDR[:SIZE] with a KIND of " + names + ", not '" + value + "'";
        return false;
    }
    std::string rest = value.substr(equals + 1);
    std::size_t colon = rest.find(':');
    uint32_t start = 0, size = 0;
    if (!linkNumberAtMost(rest.substr(0, colon), LinkMemorySize - 1, "area address", start, error))
        return false;
    bool sized = colon != std::string::npos;
    if (sized && !linkNumberAtMost(rest.substr(colon + 1), LinkMemorySize, "area size", size, error))
        return false;
    LinkAreaRange& range = options.settings.memory.areas[static_cast<std::size_t>(*area)];
    if (!sized)
        size = *area == LinkArea::Code && !options.codeSizeGiven ? LinkMemorySize - start : range.size;
    if (uint64_t{start} + size > LinkMemorySize) {
        error = linkFormat("the %s area at %s with %u bytes runs past the end of memory", linkAreaName(*area),
                           linkHex(start).c_str(), size);
        return false;
    }
    range = {start, size};
    if (*area == LinkArea::Code && sized)
        options.codeSizeGiven = true;
    if (*area == LinkArea::Code)
        options.codeStartGiven = true;
    return true;
}

bool linkSetFill(LinkOptions& options, const std::string& value, std::string& error)
{
    uint32_t fill = 0;
    if (!linkNumberAtMost(value, 0xFF, "fill byte", fill, error))
        return false;
    options.settings.fill = static_cast<uint8_t>(fill);
    return true;
}

// Checked when all options are read: the rule is the output format's.
bool linkSetName(LinkOptions& options, const std::string& value, std::string&)
{
    options.programName = value;
    return true;
}
bool linkSetComment(LinkOptions& options, const std::string& value, std::string& error)
{
    error = link8xpCheckComment(value);
    options.comment = value;
    return error.empty();
}
bool linkSetUnprotected(LinkOptions& options, const std::string&, std::string&)
{
    options.unprotected = true;
    return true;
}
bool linkSetArchived(LinkOptions& options, const std::string&, std::string&)
{
    options.archived = true;
    return true;
}

bool linkSetByte(const std::string& value, const char* what, std::optional<uint8_t>& out, std::string& error)
{
    uint32_t number = 0;
    if (!linkNumberAtMost(value, 0xFF, what, number, error))
        return false;
    out = static_cast<uint8_t>(number);
    return true;
}
bool linkSetRevision(LinkOptions& options, const std::string& value, std::string& error)
{
    return linkSetByte(value, "revision", options.revision, error);
}
bool linkSetBuild(LinkOptions& options, const std::string& value, std::string& error)
{
    return linkSetByte(value, "build", options.build, error);
}
bool linkSetSplash(LinkOptions& options, const std::string&, std::string&)
{
    options.splash = true;
    return true;
}
bool linkSetAddPage(LinkOptions& options, const std::string&, std::string&)
{
    options.addPage = true;
    return true;
}
bool linkSetKey(LinkOptions& options, const std::string& value, std::string& error)
{
    if (value.empty())
        error = "the key file name is empty";
    options.keyFile = value;
    return error.empty();
}
bool linkSetBranch(LinkOptions& options, const std::string& value, std::string& error)
{
    if (value.empty())
        error = "the label's name is empty";
    options.settings.branches.push_back(value);
    return error.empty();
}

bool linkSetVerbose(LinkOptions& options, const std::string&, std::string&)
{
    options.verbose = true;
    return true;
}
bool linkSetHelp(LinkOptions& options, const std::string&, std::string&)
{
    options.help = true;
    return true;
}
bool linkSetVersion(LinkOptions& options, const std::string&, std::string&)
{
    options.version = true;
    return true;
}

const LinkOptionRow LinkOptionRows[] = {
    {"-o", "--output", "FILE", "write the program to FILE", linkSetOutput},
    {"-f", "--format", "FORMAT", "bin, ihex, 8xp, 8xv or 8xk (default: by FILE's name)", linkSetFormat},
    {"-m", "--map", "FILE", "write a map of the link to FILE", linkSetMap},
    {nullptr, "--labels", "FILE", "write the labels for an emulator to FILE", linkSetLabels},
    {nullptr, "--base", "ADDR", "start of the code area (default $9D95; $4080 for 8xk)", linkSetBase},
    {nullptr, "--area", "KIND=ADDR[:SIZE]", "move or resize the area of a section kind", linkSetArea, true},
    {nullptr, "--fill", "BYTE", "the byte between sections (default 0)", linkSetFill},
    {"-n", "--name", "NAME", "8xp, 8xv, 8xk: the name (default: FILE's base name)", linkSetName},
    {nullptr, "--comment", "TEXT", "8xp, 8xv: the file's comment, at most 42 characters", linkSetComment},
    {nullptr, "--unprotected", nullptr, "8xp: an unprotected program (type $05)", linkSetUnprotected},
    {nullptr, "--archived", nullptr, "8xp, 8xv: the variable goes to the archive", linkSetArchived},
    {nullptr, "--revision", "N", "8xk: the app's revision, 0 to 255 (default 1)", linkSetRevision},
    {nullptr, "--build", "N", "8xk: the app's build, 0 to 255 (default 1)", linkSetBuild},
    {nullptr, "--splash", nullptr, "8xk: show TI's splash screen when the app starts", linkSetSplash},
    {nullptr, "--key", "FILE", "8xk: sign with the Rabin key in FILE (default: 0104)", linkSetKey},
    {nullptr, "--add-page", nullptr, "8xk: add a page when the signature does not fit", linkSetAddPage},
    {nullptr, "--branch", "NAME", "8xk: a branch table entry for label NAME, called as _NAME", linkSetBranch, true},
    {"-v", "--verbose", nullptr, "print a summary of the link", linkSetVerbose},
    {"-h", "--help", nullptr, "print this text", linkSetHelp},
    {nullptr, "--version", nullptr, "print the version", linkSetVersion},
};

// Finds the option for a short argument, alone or with its value joined on: "-oa.bin" gives the -o
// row and attached "a.bin". Flags match only in full, so "-vh" finds nothing and is reported as
// unknown.
const LinkOptionRow* linkFindShort(const std::string& arg, std::string& attached)
{
    for (const LinkOptionRow& row : LinkOptionRows) {
        if (!row.shortName)
            continue;
        std::string name(row.shortName);
        if (arg == name)
            return &row;
        // The exact match above comes first, so attached is never left empty here; linkParseArgs
        // reads an empty one as no value given.
        if (row.valueName && arg.compare(0, name.size(), name) == 0) {
            attached = arg.substr(name.size());
            return &row;
        }
    }
    return nullptr;
}

} // namespace

// Converts digit by digit and gives nullopt for anything but a full number: no digits ("$" or
// "0x"), a sign, a blank, a hex letter in a decimal number, or a value above 32 bits. "$1F" gives
// 1 * 16 + 15 = 31.
std::optional<uint32_t> linkParseNumber(const std::string& text)
{
    std::string digits = text;
    int base = 10;
    if (!digits.empty() && digits[0] == '$') {
        digits.erase(0, 1);
        base = 16;
    } else if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
        base = 16;
    }
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
        // Tested after every digit, so value enters each step below 2^32 and the 64-bit product
        // cannot overflow, however long the text. 4294967296 fails on its last digit.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string linkUsage()
{
    std::string text = std::string("Usage: ") + LinkProgramName +
                       " [options] object...\n\n"
                       "Links the object files of the Quorvex assembler, in the order given, into\n"
                       "one program. Numbers are $hex, 0xhex or decimal.\n\n"
                       "Options:\n";
    for (const LinkOptionRow& row : LinkOptionRows) {
        std::string names = row.shortName ? std::string(row.shortName) + ", " + row.longName : row.longName;
        if (row.valueName)
            names += std::string(" ") + row.valueName;
        text += "  ";
        text += names;
        if (names.size() < LinkUsageColumn) {
            text.append(LinkUsageColumn - names.size(), ' ');
        } else {
            text += '\n';
            text.append(LinkUsageColumn + 2, ' ');
        }
        text += row.help;
        text += '\n';
    }
    text += "\nWithout -o the objects are linked and checked, and nothing is written.\n"
            "An output FILE ending in .hex or .ihx is Intel HEX, in .8xp a TI-83 Plus\n"
            "program, in .8xv a TI-83 Plus appvar, in .8xk a Flash application, any\n"
            "other binary.\n"
            "Areas: code, bss, savescreen, statvars, textshadow, plotscreen.\n"
            "Exit status: 0 when the program was linked (and written), 1 otherwise.\n";
    return text;
}

LinkOptions linkParseArgs(const std::vector<std::string>& args, LinkDiag& diag)
{
    LinkOptions options;
    bool onlyObjects = false;
    // An option of one value given again would silently replace the first:
    // refused, once per option.
    std::vector<const LinkOptionRow*> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyObjects || arg.empty() || arg[0] != '-' || arg == "-") {
            options.objects.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyObjects = true;
            continue;
        }
        const LinkOptionRow* row = nullptr;
        std::string value;
        bool attached = false;
        if (arg.compare(0, 2, "--") == 0) {
            std::size_t equals = arg.find('=');
            std::string name = arg.substr(0, equals);
            for (const LinkOptionRow& candidate : LinkOptionRows)
                if (name == candidate.longName)
                    row = &candidate;
            if (row && equals != std::string::npos) {
                value = arg.substr(equals + 1);
                attached = true;
            }
        } else {
            row = linkFindShort(arg, value);
            attached = row && !value.empty();
        }
        if (!row) {
            linkReport(diag, LinkSeverity::Error, LinkProgramName, "unknown option '%s' (see --help)", arg.c_str());
            continue;
        }
        if (!row->valueName && attached) {
            linkReport(diag, LinkSeverity::Error, LinkProgramName, "option %s takes no value", row->longName);
            continue;
        }
        if (row->valueName && !attached) {
            if (i + 1 == args.size()) {
                linkReport(diag, LinkSeverity::Error, LinkProgramName, "option %s needs a value (%s)", arg.c_str(),
                           row->valueName);
                continue;
            }
            value = args[++i];
        }
        if (row->valueName && !row->repeats) {
            const std::size_t uses = static_cast<std::size_t>(std::count(given.begin(), given.end(), row));
            given.push_back(row);
            if (uses == 1)
                linkReport(diag, LinkSeverity::Error, LinkProgramName, "option %s is given more than once",
                           row->longName);
            if (uses >= 1)
                continue;
        }
        std::string error;
        if (!row->apply(options, value, error))
            linkReport(diag, LinkSeverity::Error, LinkProgramName, "%s: %s", row->longName, error.c_str());
    }
    const LinkFormatRow* format = linkChosenFormat(options);
    const bool app = format && format->id == LinkFormatId::Ti8xk;
    const bool appvar = format && format->id == LinkFormatId::Ti8xv;
    if (options.programName) {
        std::string error = app      ? link8xkCheckName(*options.programName)
                            : appvar ? link8xvCheckName(*options.programName)
                                     : link8xpCheckName(*options.programName);
        if (!error.empty())
            linkReport(diag, LinkSeverity::Error, LinkProgramName, "--name: %s", error.c_str());
    }
    link8xpCheckOptions(options, diag);
    link8xkCheckOptions(options, diag);
    linkLabelsCheckOptions(options, diag);
    if (app) {
        // Page 0's code runs in the Flash window, after the header.
        options.settings.app = true;
        if (!options.codeStartGiven && !options.codeSizeGiven)
            options.settings.memory.areas[static_cast<std::size_t>(LinkArea::Code)] = {
                Link8xkStart, LinkPageStart + LinkPageSize - Link8xkStart};
    }
    return options;
}
