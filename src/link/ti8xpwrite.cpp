// The 8xp output format: the linked image as a TI-83 Plus program.
#include <cctype>
#include <string_view>

#include "link/link.h"
#include "link/ti8xp.h"

namespace {

// Whether the name ends in ".8xp" in some other case (".8XP").
bool link8xpOtherCaseExtension(const std::string& name)
{
    constexpr std::string_view Extension = ".8xp";
    if (name.size() <= Extension.size())
        return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - Extension.size());
    for (std::size_t i = 0; i < Extension.size(); i++)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != Extension[i])
            return false;
    return tail != Extension;
}

} // namespace

void link8xpCheckOptions(const LinkOptions& options, LinkDiag& diag)
{
    const LinkFormatRow* format = linkChosenFormat(options);
    if (!format || format->id == LinkFormatId::Ti8xp)
        return;
    // Extensions choose formats as written; a calculator file named in
    // upper case would silently become a flat binary.
    if (!options.format && link8xpOtherCaseExtension(options.output))
        linkReport(diag, LinkSeverity::Warning, LinkProgramName,
                   "%s is written as %s: only the extension .8xp in lower case chooses the 8xp format (or -f 8xp)",
                   options.output.c_str(), format->name);
    const struct {
        bool given;
        const char* name;
    } given[] = {{options.programName.has_value() && format->id != LinkFormatId::Ti8xk, "--name"},
                 {options.comment.has_value(), "--comment"},
                 {options.unprotected, "--unprotected"},
                 {options.archived, "--archived"}};
    for (const auto& option : given)
        if (option.given)
            linkReport(diag, LinkSeverity::Warning, LinkProgramName,
                       "%s is an option of the 8xp format: ignored for %s", option.name, format->name);
}

bool linkWrite8xp(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag)
{
    std::vector<Link8xpSection> sections;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        sections.push_back(
            {linkSectionName(result, s), section.address, section.size, section.carriesData, section.bank});
    }
    const Link8xpImageCheck check = link8xpCheckImage(sections);
    // Each message belongs to the object of the section it names.
    for (const Link8xpNote& note : check.errors)
        linkReport(diag, LinkSeverity::Error, result.objects[result.sections[note.section].object].name, "%s",
                   note.text.c_str());
    for (const Link8xpNote& note : check.warnings)
        linkReport(diag, LinkSeverity::Warning, result.objects[result.sections[note.section].object].name, "%s",
                   note.text.c_str());

    Link8xpProgram program;
    program.name = options.programName ? *options.programName : link8xpNameFromPath(options.output);
    if (!options.programName) {
        if (options.output.empty())
            program.name = "A"; // nothing is written: any valid name
        std::string error = link8xpCheckName(program.name);
        if (!error.empty()) {
            linkReport(diag, LinkSeverity::Error, LinkProgramName,
                       "%s; the name comes from the output's name: choose one with -n NAME", error.c_str());
            return false;
        }
    }
    // The calculator would run whatever lies at $9D95.
    if (check.ok() && result.image.empty()) {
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

    const Link8xpResult file = link8xpBuild(program);
    for (const std::string& text : file.errors)
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "%s", text.c_str());
    if (!file.ok())
        return false;
    out.assign(file.bytes.begin(), file.bytes.end());
    return true;
}
