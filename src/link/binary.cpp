// The flat binary: the image's bytes and nothing else.
#include "link/link.h"

// The bytes alone cannot tell which bank they belong to, so a section with a bank of 0 or more is
// an error. The loop goes on to report each such section, and on failure out is left unchanged.
bool linkWriteBinary(const LinkResult& result, const LinkOptions&, std::string& out, LinkDiag& diag)
{
    bool ok = true;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        if (section.bank < 0)
            continue;
        linkReport(diag, LinkSeverity::Error, result.objects[section.object].name,
                   "%s has bank %d: only the Intel HEX format (-f ihex) can hold banked sections",
                   linkSectionName(result, s).c_str(), section.bank);
        ok = false;
    }
    if (!ok)
        return false;
    out.assign(result.image.bytes.begin(), result.image.bytes.end());
    return true;
}
