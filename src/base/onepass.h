// One pass where the second would only repeat the first. With the layer
// `onepass` on, pass 1 also stores the bytes and makes the patches that
// pass 2 would; operands that read a name not defined yet are completed
// at the end of the pass from the final values (output/onepass.h). Every
// point where pass 2 could decide otherwise than pass 1 did raises
// needPassTwo with its reason, and the driver then runs the classic pass 2
// from scratch. The reasons are listed in docs/design.md.
#pragma once
#include "base/pass.h"

enum class PassTwoReason : int {
    None,
    LayerOff,        // the layer is off (or the audit's two-pass run)
    Listing,         // -l: the listing is made by pass 2
    MakeRule,        // -M: the files are noted by both passes
    OpenForward,     // a name not defined yet fed something other than an operand
    ForwardCount,    // more reads of undefined names in one operand than are counted
    ForwardKind,     // a name read while undefined ends as no label (or a scope's other record)
    ForwardRelative, // a relative jump's target ends in another section or none
    RelativeRange,   // a displacement out of range: pass 2 reports it
    DefMiss,         // DEF() of an undefined name that pass 2 would find defined
    SetOnLabel,      // SET on a label or macro: pass 2 removes the record
    MacroCall,       // a call of a name that is no macro (yet)
    Global,          // GLOBAL acts in pass 2 only
    ExportUndefined, // EXPORT of a name that stays undefined: pass 2 reports it
    Purge,           // PURGE has rules of its own per pass
    OptionDefine,    // OPT d: the symbol is made at the start of pass 2
    OptionEndian,    // OPT e: its warnings are printed again in pass 2
    WorkLimit,       // pass 2 would pass a caller's work limit
    OutOfMemory,     // no room for the kept programs
    PassTwoHint,     // a hint that pass 2 gives (a jump to an OS routine's address)
};
constexpr int PassTwoReasonCount = 20;

// True during a pass 1 that stores output as pass 2 does.
extern bool onePassActive;
// The first reason met in this pass 1 for running pass 2 (None: none yet).
extern PassTwoReason passTwoReason;

inline void needPassTwo(PassTwoReason reason)
{
    if (passTwoReason == PassTwoReason::None)
        passTwoReason = reason;
}
// Pass 1 with onePassActive, or pass 2: bytes are stored and patches made.
inline bool passStoresOutput()
{
    return pass == 2 || onePassActive;
}
const char* passTwoReasonName(PassTwoReason reason);

// The environment variable of the audit: every run is assembled with the
// classic two passes and again with one pass, and the program aborts when
// standard output, hints, status or any file written differ.
constexpr const char* OnePassAuditVariable = "QUORVEX_ONEPASS_AUDIT";
