// The 8xv output format: the linked image as a TI-83 Plus appvar.
#include "link/link.h"
#include "link/ti8xv.h"

bool linkWrite8xv(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag)
{
    bool ok = true;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        if (section.bank < 0)
            continue;
        linkReport(diag, LinkSeverity::Error, result.objects[section.object].name,
                   "%s is in bank %d: an appvar has no Flash pages; only the Intel HEX format (-f ihex) can hold "
                   "banked sections",
                   linkSectionName(result, s).c_str(), section.bank);
        ok = false;
    }

    Link8xvAppvar appvar;
    appvar.name = options.programName ? *options.programName : link8xpNameFromPath(options.output);
    if (!options.programName) {
        if (options.output.empty())
            appvar.name = "A"; // nothing is written: any valid name
        std::string error = link8xvCheckName(appvar.name);
        if (!error.empty()) {
            linkReport(diag, LinkSeverity::Error, LinkProgramName,
                       "%s; the name comes from the output's name: choose one with -n NAME", error.c_str());
            return false;
        }
    }
    if (ok && result.image.empty()) {
        linkReport(diag, LinkSeverity::Error, LinkProgramName,
                   "no section holds bytes: an appvar's data are the bytes of the code sections");
        return false;
    }
    if (!ok)
        return false;
    appvar.comment = options.comment ? *options.comment : link8xpDefaultComment(appvar.name);
    appvar.archived = options.archived;
    appvar.data = result.image.bytes;

    const Link8xpResult file = link8xvBuild(appvar);
    for (const std::string& text : file.errors)
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "%s", text.c_str());
    if (!file.ok())
        return false;
    out.assign(file.bytes.begin(), file.bytes.end());
    return true;
}
