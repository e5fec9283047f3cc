// The 8xv output format: the linked image as a TI-83 Plus appvar.
#include "link/link.h"
#include "link/ti8xv.h"

bool linkWrite8xv(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag)
{
    // The outcome is kept rather than acted on at once, so that a bad name is reported in the same
    // run.
    const bool ok = linkRefuseBanks(result, "an appvar", diag);

    Link8xvAppvar appvar;
    std::optional<std::string> name = link8xVariableName(options, link8xvCheckName, diag);
    if (!name)
        return false;
    appvar.name = std::move(*name);
    // After refused banks, an empty image gets no second message.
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

    // A name given as an option came back from link8xVariableName unchecked: link8xvBuild rejects
    // a bad one here, and out then stays as it was.
    return link8xTakeFile(link8xvBuild(appvar), out, diag);
}
