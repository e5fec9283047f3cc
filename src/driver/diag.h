// Diagnostics: counted and fatal error reports with the context trace.
#pragma once
#include <cstddef>

constexpr std::size_t MessageTextSize = 1024;

// Formats a message carrying a name ("'%s' not defined") into the shared
// message text, truncating safely; returns that text.
const char* formatMessage(const char* format, const char* name);

// "*ERROR*\t<trace> :\n\t<message>\n"; counts the error and returns.
void reportError(const char* message);
// Prints as reportError, counts, then ends the run with status 5.
[[noreturn]] void reportFatal(const char* message);
// "name(line) -> ... name(line)" from the context stack.
void printContextTrace();
