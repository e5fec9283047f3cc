// The one-pass audit: a run assembled with the classic two passes and again
// with one pass, every result compared (see base/onepass.h).
#pragma once
#include <string>

#include "driver/driver.h"

// What a run gave: status, standard output, hints, the object built and
// the files it wrote (object, listing, make rule).
struct AuditRecord {
    int status = 0;
    std::string out;
    std::string hints;
    std::string object;
    std::string files;
};

// The run with one pass on or off, its output and hints caught, the clocks
// of the run before it replayed when replay is set.
AuditRecord auditRun(int argc, char** argv, PassBody body, bool onePass, bool replay);
// What differs between two records, or "" when nothing does.
std::string auditDifference(const AuditRecord& twoPass, const AuditRecord& onePass);
// Both runs; prints the two-pass run's output and hints and returns its
// status, or aborts the program, after a report on standard error, when
// the runs differ.
int assemblerMainAudited(int argc, char** argv, PassBody body);
