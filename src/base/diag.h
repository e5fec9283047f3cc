// Diagnostics: counted and fatal error reports with the context trace. The
// one funnel of the messages of every subsystem.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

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
// The faults of the run itself rather than of a line (the command line, the
// environment, an output file): "*ERROR*\t :\n\t<message>\n" with no trace,
// not counted. The message is a printf format.
[[gnu::format(printf, 1, 2)]] void printPlainError(const char* format, ...);
// The same for a warning: "*WARNING*\t :\n\t<message>\n".
[[gnu::format(printf, 1, 2)]] void printPlainWarning(const char* format, ...);
// printPlainError, then ends the run with status 5.
[[noreturn, gnu::format(printf, 1, 2)]] void reportPlainFatal(const char* format, ...);
// The report of a fault found at the end of a pass, on one line:
// "*ERROR*\t:\t<message>\n", then the run ends with status 5.
[[noreturn, gnu::format(printf, 1, 2)]] void reportPassEndFatal(const char* format, ...);
// "name(line) -> ... name(line)" from the context stack.
void printContextTrace();
void printContextTraceTo(std::FILE* stream);
// Prints the trace to the stream: installed by the input subsystem
// (nothing is printed before it is).
using ContextTraceHook = void (*)(std::FILE* stream);
extern ContextTraceHook contextTraceHook;

// The tag that starts each error report on standard output, for programs
// that run the assembler in-process and read its reports.
const char* diagErrorTag();

// Hints: one line of advice on standard error for the traps new users fall
// into, printed after the message it explains (or alone where nothing
// failed) as "<trace>: hint: <text>\n". Standard output, the error count
// and the exit status never change because of a hint. Option -w clears
// hintsEnabled; every hint site tests it before doing any work.
extern bool hintsEnabled;
// Where hints go: standard error, unless a caller that runs the assembler
// in-process (a fuzzer) catches them elsewhere. A setting: resetAssembler
// leaves it.
extern std::FILE* hintStream;

// The hint texts, one format each in hintFormats (diag.cpp).
enum class Hint : int {
    ParenValue,           // operand text, bracketed text
    ParenValueUnquoted,   // (none): the line's text was changed by an expansion
    ParenMemory,          // operand text, bracketed text
    KeywordTypo,          // name, candidates
    ForeignOrg,           // name
    ForeignWrite,         // name, the keyword to write instead
    ForeignEnd,           // name
    LabelColumn,          // name
    DefinitionColumn,     // directive
    NotAMacro,            // name, what it is
    MissingFileNoPath,    // names tried (no -i path given)
    MissingFileSlash,     // names tried (an -i path lacks its final '/')
    MissingFilePaths,     // names tried
    Range8,               // value, value in hex
    Range16,              // value, value in hex
    Range3,               // value
    RelativeRange,        // distance, instruction
    RelativeRangeDjnz,    // distance
    ParseToken,           // token as written
    ParseLineEnd,         // (none)
    ParseInputEnd,        // (none)
    ParseNameMinus,       // name, token
    ParseLabelSet,        // label, label
    HashDirective,        // directive, directive
    HashDefine,           // (none)
    HashIfdef,            // (none)
    HashIfndef,           // (none)
    HashEndif,            // (none)
    DotDirective,         // name, directive, name
    DotFill,              // name
    DotList,              // name
    DotEnd,               // name
    NumberHex,            // as written, digits
    NumberBinary,         // as written, digits
    CharConstant,         // as written, characters
    DsFill,               // value, count, value
    IncludeMacro,         // name, include file, include file
    IncludeMacroMissing,  // name, include file, folder
    IncludeMacroSpelling, // name, macro, include file
    IncludeMacroMaybe,    // name, include file, folder
    NameLater,            // name, directive, line
    NameInclude,          // name, include file, include file
    NameCase,             // candidates
    NameNear,             // candidates
    NameNearInclude,      // candidates, include file, include file
    NameImport,           // name, name, name
    SectionKindName,      // keyword as written
    SectionKindInclude,   // keyword as written, include file, its name there
    OsRoutineJump,        // address, routine, include file, instruction, macro, routine
    SectionNoData,        // section name, kind
    SectionFull,          // section name, bytes, limit
    SectionKinds,         // word as written, the kinds
    OptionDetached,       // option letter, option letter, the next argument
    IncludePathSlash,     // path, path
};

// The hint's text from its format and arguments.
std::string hintText(Hint hint, ...);
// Prints the hint with the current context's trace, unless hints are off.
void reportHint(Hint hint, ...);
// A hint about the command line, before any file is read: "quorvex: hint:
// <text>\n", unless hints are off.
void reportPlainHint(const std::string& text);
// Prints a hint already made by hintText (nothing for an empty one).
void reportHint(const std::string& text);
// reportFatal with a hint (a hintText, or empty for none) after the message.
[[noreturn]] void reportFatal(const char* message, const std::string& hint);
