// Assembler driver: command line, the two passes, timing line and exit status.
#pragma once
#include <cstdint>

// Global assembly state shared by every subsystem.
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

// The whole program: returns the exit status (0 or 5). Flushes stdout.
int assemblerMain(int argc, char** argv);

void printUsage();

// Millisecond process clock used for the timing line; tests may replace it.
using ClockFunction = long (*)();
extern ClockFunction driverClock;

// "Success! ..." line for the given clock ticks and line count.
void printTimingLine(long ticks, int32_t lines);

// Puts every subsystem back into its program-start state, releasing what
// the previous run owned, so several runs can follow in one process.
void resetAssembler();
