/*
 * Keeps the flag for a pass 1 that stores output and the first reason for needing pass 2, both
 * used by the header's inline functions, and turns a reason into text.
 */
#include "base/onepass.h"

bool onePassActive = false;
PassTwoReason passTwoReason = PassTwoReason::None;

const char* passTwoReasonName(PassTwoReason reason)
{
    // Indexed by the enumerator's value, so the texts must stay in PassTwoReason's order.
    static constexpr const char* names[PassTwoReasonCount] = {
        "none",          "layer off",     "listing",          "make rule",        "open forward",
        "forward count", "forward kind",  "forward relative", "relative range",   "def miss",
        "set on label",  "macro call",    "global",           "export undefined", "purge",
        "option define", "option endian", "work limit",       "out of memory",    "pass two hint"};
    const int at = static_cast<int>(reason);
    return at >= 0 && at < PassTwoReasonCount ? names[at] : "?";
}
