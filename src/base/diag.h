// Diagnostics: counted and fatal error reports with the context trace. The
// one funnel of the messages of every subsystem.
#pragma once
#include <cstddef>

constexpr std::size_t MessageTextSize = 1024;
// Counted errors after which a pass gives up with the fatal error "Too many
// errors": so many are nearly always one mistake repeated by a loop (a REPT,
// a recursive macro), and each report prints the whole context trace.
constexpr int MaxErrorsPerPass = 1000;

// Formats a message carrying a name ("'%s' not defined") into the shared
// message text, truncating safely; returns that text.
const char* formatMessage(const char* format, const char* name);

// "*ERROR*\t<trace> :\n\t<message>\n"; counts the error and returns, unless
// it is the pass's MaxErrorsPerPass-th: then "Too many errors" ends the run.
void reportError(const char* message);
// Prints as reportError, counts, then ends the run with status 5.
[[noreturn]] void reportFatal(const char* message);
// "name(line) -> ... name(line)" from the context stack, by the hook the
// input subsystem installs (nothing before it does).
void printContextTrace();
using ContextTraceHook = void (*)();
extern ContextTraceHook contextTraceHook;
