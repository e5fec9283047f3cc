// The state of the pass under way and the way out of a run: the ground
// floor every subsystem may read, which itself reads nothing above it.
#pragma once
#include <cstdint>

extern int pass;                 // 1 or 2
extern int32_t errorCount;       // counted errors of the current pass
extern int32_t linesAssembled;   // lines completed by the parser in this pass
extern int32_t conditionalDepth; // open IF blocks

// Thrown to end the run from anywhere; assemblerMain turns it into the
// exit status. Lets the library run in-process (tests, fuzzers).
struct AssemblyExit {
    int status;
};
[[noreturn]] void exitAssembler(int status);

// The counters back to where a run starts (pass 1, nothing counted).
void resetPassState();
