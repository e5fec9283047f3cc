// Assembler driver: command line, the two passes, timing line and exit status.
#pragma once
#include <cstdint>

#include "base/pass.h"

// Turns off the speed layers the environment names (base/layers.h); false
// after an error report when it names an unknown one.
bool applyLayersFromEnvironment();

// The whole program: returns the exit status (0 or 5). Flushes stdout.
int assemblerMain(int argc, char** argv);
// What reads the main file through in each pass (the parser's parseSource):
// 0 when the input ended normally.
using PassBody = int (*)();
// assemblerMain with the given pass body.
int assemblerMainWith(int argc, char** argv, PassBody body);

void printUsage();

// Microsecond process clock used for the timing line; tests may replace it.
using ClockFunction = long (*)();
extern ClockFunction driverClock;

// "Success! ..." line for the given clock ticks (microseconds) and line
// count; a run of no tick is rated as one of one tick.
void printTimingLine(long ticks, int32_t lines);

// Puts every subsystem back into its program-start state, releasing what
// the previous run owned, so several runs can follow in one process: runs
// the reset table (reset.cpp), one row per owner of global state. The unit
// tests' fixtures call it too.
void resetAssembler();
