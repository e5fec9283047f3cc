// TI-83 Plus application variables: checks and layout.
#include "link/ti8xv.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t Link8xvMessageSize = 512;
constexpr int Link8xvNameShown = 64; // of a long bad name, the start is shown

bool link8xvUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool link8xvLetterOrDigit(char c)
{
    return link8xvUpper(c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::string link8xvCheckName(std::string_view name)
{
    // The emptiness test must come first, as name[0] may not be read from an empty view. "Level1"
    // passes; "level1" fails on its first letter, "LEVELDATA" on its 9 characters.
    const bool valid = !name.empty() && name.size() <= Link8xpNameMax && link8xvUpper(name[0]) &&
                       std::all_of(name.begin(), name.end(), link8xvLetterOrDigit);
    if (valid)
        return {};
    char text[Link8xvMessageSize];
    // A string_view need not end in a NUL: the precision stops the read at the name's end, or
    // after 64 characters of a longer name.
    std::snprintf(text, sizeof text,
                  "invalid appvar name \"%.*s\": a name has 1 to %zu characters, letters A-Z and a-z and digits "
                  "0-9, the first an upper-case letter",
                  static_cast<int>(std::min<std::size_t>(name.size(), Link8xvNameShown)), name.data(), Link8xpNameMax);
    return text;
}

Link8xpResult link8xvBuild(const Link8xvAppvar& appvar)
{
    Link8xpResult result;
    // No check returns early, so one call reports a bad name, comment and size together, in that
    // order.
    if (std::string error = link8xvCheckName(appvar.name); !error.empty())
        result.errors.push_back(error);
    if (std::string error = link8xpCheckComment(appvar.comment); !error.empty())
        result.errors.push_back(error);
    // The limit is 0xFFFF - 17 - 2 = 65516 bytes; one more would overflow the data section's
    // 16-bit length.
    if (appvar.data.size() > Link8xDataMax) {
        char text[Link8xvMessageSize];
        std::snprintf(text, sizeof text, "an appvar of %zu bytes is too large: a variable holds at most %zu bytes",
                      appvar.data.size(), Link8xDataMax);
        result.errors.push_back(text);
    }
    // link8xLayout checks nothing, so bad input must stop here, with bytes still empty.
    if (!result.ok())
        return result;
    result.bytes = link8xLayout({appvar.name, appvar.comment, Link8xvType, appvar.archived, appvar.data});
    return result;
}
