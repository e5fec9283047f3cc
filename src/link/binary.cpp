// The flat binary: the image's bytes and nothing else.
#include "link/link.h"
#include "link/ti8xp.h"

// Goes through every section instead of stopping at the first one with a bank (bank >= 0), so a
// single run names them all. It returns false if it reported any, and linkWriteBinary then gives
// up before it touches out.
bool linkRefuseBanks(const LinkResult& result, std::string_view holder, LinkDiag& diag)
{
    bool ok = true;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        if (section.bank < 0)
            continue;
        linkReport(diag, LinkSeverity::Error, result.objects[section.object].name, "%s",
                   link8xBankedText(linkSectionName(result, s), section.bank, holder).c_str());
        ok = false;
    }
    return ok;
}

bool linkWriteBinary(const LinkResult& result, const LinkOptions&, std::string& out, LinkDiag& diag)
{
    if (!linkRefuseBanks(result, "", diag))
        return false;
    out.assign(result.image.bytes.begin(), result.image.bytes.end());
    return true;
}
