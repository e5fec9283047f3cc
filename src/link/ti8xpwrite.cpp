// The 8xp output format: the linked image as a TI-83 Plus program.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "link/link.h"
#include "link/ti8xp.h"
#include "link/ti8xv.h"

namespace {

// The TI format whose extension the name has in some other case (".8XP"),
// or null.
const char* linkTiOtherCaseExtension(const std::string& name)
{
    for (std::string_view extension : {".8xp", ".8xv"}) {
        if (name.size() <= extension.size())
            continue;
        const std::string_view tail = std::string_view(name).substr(name.size() - extension.size());
        bool same = true;
        for (std::size_t i = 0; i < extension.size(); i++)
            same = same && std::tolower(static_cast<unsigned char>(tail[i])) == extension[i];
        if (same && tail != extension)
            return extension == ".8xp" ? "8xp" : "8xv";
    }
    return nullptr;
}

// Whether the program is written the TI way, from $9D93 (userMem-2) with
// the tokens $BB $6D itself: its image then begins with the very bytes the
// file carries in front of the image anyway.
bool link8xpOwnTokens(const LinkResult& result)
{
    const std::vector<uint8_t>& bytes = result.image.bytes;
    return result.image.start == Link8xpLoadAddress && bytes.size() >= sizeof Link8xpAsmTokens &&
           std::equal(std::begin(Link8xpAsmTokens), std::end(Link8xpAsmTokens), bytes.begin());
}

// The sections as the image check sees them after link8xpOwnTokens: the
// lowest one starts at $9D95, without the two tokens.
void link8xpSkipOwnTokens(std::vector<Link8xpSection>& sections)
{
    for (Link8xpSection& section : sections)
        if (section.carriesData && section.size > 0 && section.address == Link8xpLoadAddress && section.bank < 0) {
            section.address += sizeof Link8xpAsmTokens;
            section.size -= static_cast<uint32_t>(std::min<std::size_t>(section.size, sizeof Link8xpAsmTokens));
        }
}

// An image at $9D95 that begins with $BB $6D: the file has them in front
// already, and the calculator would run these two as code.
void link8xpWarnDoubledTokens(const LinkResult& result, const std::vector<uint8_t>& image, LinkDiag& diag)
{
    if (image.size() < sizeof Link8xpAsmTokens ||
        !std::equal(std::begin(Link8xpAsmTokens), std::end(Link8xpAsmTokens), image.begin()))
        return;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        if (section.carriesData && section.size > 0 && section.address == Link8xpStart && section.bank < 0) {
            linkReport(diag, LinkSeverity::Warning, result.objects[section.object].name,
                       "%s begins with $BB $6D at $%04X: the linker writes these tokens in front of the program "
                       "itself, so here they would run as code; leave them out, or start the section at $%04X",
                       linkSectionName(result, s).c_str(), Link8xpStart, Link8xpLoadAddress);
            return;
        }
    }
}

} // namespace

void link8xpCheckOptions(const LinkOptions& options, LinkDiag& diag)
{
    const LinkFormatRow* format = linkChosenFormat(options);
    const bool appvar = format && format->id == LinkFormatId::Ti8xv;
    if (!format || format->id == LinkFormatId::Ti8xp)
        return;
    // Extensions choose formats as written; a calculator file named in
    // upper case would silently become a flat binary.
    const char* other = options.format ? nullptr : linkTiOtherCaseExtension(options.output);
    if (other)
        linkReport(diag, LinkSeverity::Warning, LinkProgramName,
                   "%s is written as %s: only the extension .%s in lower case chooses the %s format (or -f %s)",
                   options.output.c_str(), format->name, other, other, other);
    const struct {
        bool given;
        const char* name;
        const char* formats; // those that take it
        bool forAppvars;
    } given[] = {{options.programName.has_value() && format->id != LinkFormatId::Ti8xk, "--name",
                  "8xp, 8xv and 8xk formats", true},
                 {options.comment.has_value(), "--comment", "8xp and 8xv formats", true},
                 {options.unprotected, "--unprotected", "8xp format", false},
                 {options.archived, "--archived", "8xp and 8xv formats", true}};
    for (const auto& option : given)
        if (option.given && !(appvar && option.forAppvars))
            linkReport(diag, LinkSeverity::Warning, LinkProgramName, "%s is an option of the %s: ignored for %s",
                       option.name, option.formats, format->name);
}

std::optional<std::string> link8xVariableName(const LinkOptions& options, std::string (*check)(std::string_view),
                                              LinkDiag& diag)
{
    if (options.programName)
        return *options.programName;
    if (options.output.empty())
        return "A"; // nothing is written: any valid name
    std::string name = link8xpNameFromPath(options.output);
    if (std::string error = check(name); !error.empty()) {
        linkReport(diag, LinkSeverity::Error, LinkProgramName,
                   "%s; the name comes from the output's name: choose one with -n NAME", error.c_str());
        return std::nullopt;
    }
    return name;
}

bool link8xTakeFile(const Link8xpResult& file, std::string& out, LinkDiag& diag)
{
    for (const std::string& text : file.errors)
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "%s", text.c_str());
    if (!file.ok())
        return false;
    out.assign(file.bytes.begin(), file.bytes.end());
    return true;
}

bool linkWrite8xp(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag)
{
    std::vector<Link8xpSection> sections;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        sections.push_back(
            {linkSectionName(result, s), section.address, section.size, section.carriesData, section.bank});
    }
    const bool ownTokens = link8xpOwnTokens(result);
    if (ownTokens)
        link8xpSkipOwnTokens(sections);
    const Link8xpImageCheck check = link8xpCheckImage(sections);
    // Each message belongs to the object of the section it names.
    for (const Link8xpNote& note : check.errors)
        linkReport(diag, LinkSeverity::Error, result.objects[result.sections[note.section].object].name, "%s",
                   note.text.c_str());
    for (const Link8xpNote& note : check.warnings)
        linkReport(diag, LinkSeverity::Warning, result.objects[result.sections[note.section].object].name, "%s",
                   note.text.c_str());

    Link8xpProgram program;
    std::optional<std::string> name = link8xVariableName(options, link8xpCheckName, diag);
    if (!name)
        return false;
    program.name = std::move(*name);
    // The calculator would run whatever lies at $9D95 (also after the
    // source's own tokens).
    if (check.ok() && result.image.bytes.size() == (ownTokens ? sizeof Link8xpAsmTokens : 0)) {
        linkReport(diag, LinkSeverity::Error, LinkProgramName,
                   "no section holds bytes: a TI-83 Plus program needs code at $%04X, which the calculator runs",
                   Link8xpStart);
        return false;
    }
    if (!check.ok())
        return false;
    program.comment = options.comment ? *options.comment : link8xpDefaultComment(program.name);
    program.isProtected = !options.unprotected;
    program.archived = options.archived;
    program.image = result.image.bytes;
    if (ownTokens)
        program.image.erase(program.image.begin(), program.image.begin() + sizeof Link8xpAsmTokens);
    else
        link8xpWarnDoubledTokens(result, program.image, diag);

    return link8xTakeFile(link8xpBuild(program), out, diag);
}
