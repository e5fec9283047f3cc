// Symbols the assembler defines by itself, in both passes.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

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
// True for the names the assembler defines by itself ("@", _RS, __LINE__...).
bool isPredefinedName(std::string_view name);
