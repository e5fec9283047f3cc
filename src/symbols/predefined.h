// Symbols the assembler defines by itself, in both passes.
#pragma once
#include <ctime>
#include <string>

struct Symbol;

extern Symbol* pcSymbol; // "@"
extern std::string timeText, dateText;

// Reads the calendar clock once per run; tests may replace it. Returns
// false when the clock cannot be read.
using CalendarFunction = bool (*)(std::tm& local);
extern CalendarFunction calendarClock;

void initPredefinedSymbols();
void resetSymbolsForPass2();
void defineCommandLineSymbols();
void resetPredefined();
