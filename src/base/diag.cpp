// Error reports. Everything goes to standard output.
#include "base/diag.h"

#include <cstdarg>
#include <cstdio>

#include "base/pass.h"

// Formats and prints the assembler's errors, warnings and hints, and ends the run for the fatal
// ones. Errors tied to a source line go through reportError, which prints the context trace and
// counts; the plain and pass-end reports share printReportLine and do neither. Hints are formatted
// from one table indexed by Hint and go to hintStream, after standard output is flushed. The trace
// comes from a hook that must be installed first; until then its place stays empty. The fatal
// variants print everything before calling exitAssembler, since nothing after that call runs.
bool hintsEnabled = true;
std::FILE* hintStream = stderr;

namespace {
// One buffer shared by every formatMessage call: the next call overwrites the text, so a caller
// that needs two messages at once must copy the first.
char messageText[MessageTextSize];
// What every error and warning report starts with.
constexpr const char* ErrorTag = "*ERROR*\t";
// The tag carries its own tab, so the trace or the separator is written straight after it.
constexpr const char* WarningTag = "*WARNING*\t";

// The texts of the hints, by Hint; each is a printf format.
constexpr const char* hintFormats[] = {
    // ParenValue
    "parentheses only group, so '%s' is the value itself, not memory: write '%s' to use the memory at that address",
    // ParenValueUnquoted
    "parentheses only group, so an operand wholly in parentheses is the value itself, not memory: write it in "
    "square brackets to use the memory at that address",
    // ParenMemory
    "memory operands are written in square brackets: write '%s' for '%s'",
    // KeywordTypo
    "'%s' is no instruction or directive: did you mean %s?",
    // ForeignOrg
    "'%s' is no instruction or directive here: the linker places the code, so write 'section \"main\", code' and "
    "leave the origin out; in a .8xp it starts at $9D95, and the linker writes the $BB $6D in front of it",
    // ForeignWrite
    "'%s' is no instruction or directive here: write '%s'",
    // ForeignEnd
    "'%s' is no instruction or directive here: a source ends with its file: leave 'end' out",
    // LabelColumn
    "a name after blanks is a macro call; labels start in the first column: write '%s:' with nothing before it",
    // DefinitionColumn
    "a name after blanks is a macro call; the name that '%s' defines must stand in the first column",
    // NotAMacro
    "'%s' is %s, not a macro, so this line emits nothing",
    // MissingFileNoPath
    "tried %s; a folder to search is added with -i<folder>/",
    // MissingFileSlash
    "tried %s; an include path is put directly before the name, so end each -i path with '/'",
    // MissingFilePaths
    "tried %s; add the folder that holds it with -i<folder>/",
    // Range8
    "the value is %ld ($%lX); an 8-bit operand takes -128 to 255",
    // Range16
    "the value is %ld ($%lX); a 16-bit operand takes -32768 to 65535",
    // Range3
    "the bit number is %ld; bits are numbered 0 to 7",
    // RelativeRange
    "the target is %ld bytes from the end of the instruction, and 'jr' reaches -128 to 127: write 'jp' for a jump that "
    "far",
    // RelativeRangeDjnz
    "the target is %ld bytes from the end of the instruction, and 'djnz' reaches -128 to 127: write 'dec b' and 'jp "
    "nz,' for a loop that long",
    // ParseToken
    "the line stopped making sense at '%s'",
    // ParseLineEnd
    "the line stopped making sense at its end: something is missing there",
    // ParseInputEnd
    "the input ended in the middle of a statement",
    // ParseNameMinus
    "in a constant expression a name and '-' start the difference of two names: write '(%s) - %s' to subtract a number",
    // ParseLabelSet
    "after a label without a colon 'set' gives the label a value: write '%s: set' for the instruction, or put '%s' on "
    "a line of its own",
    // HashDirective
    "'#%s' is written '%s' here, without the '#'",
    // HashDefine
    "'#define' is written as an equate here: 'NAME equ value' with NAME in the first column, or 'NAME equs "
    "\"text\"' for a text",
    // HashIfdef
    "'#ifdef NAME' is written 'if def(NAME)' here, and '#endif' is 'endc'",
    // HashIfndef
    "'#ifndef NAME' is written 'if !def(NAME)' here, and '#endif' is 'endc'",
    // HashEndif
    "'#endif' is written 'endc' here",
    // DotDirective
    "'%s' is written '%s' here, after a blank (in the first column '%s' is a local label)",
    // DotFill
    "'%s' is written 'ds count' here, which fills with the byte of option -z; for another value write "
    "'rept count', 'db value', 'endr'",
    // DotList
    "'%s' has no counterpart here: leave it out (option -l<file> writes a listing)",
    // DotEnd
    "'%s' is not needed: a source ends with its file, so leave it out (in the first column it is a local label)",
    // NumberHex
    "'%s' is written '$%s' here: a hex number starts with '$'",
    // NumberBinary
    "'%s' is written '%%%s' here: a binary number starts with '%%'",
    // CharConstant
    "%s is written \"%s\" here: a string in an expression stands for its character codes",
    // DsFill
    "'ds' takes only a count here and fills with the byte of option -z; for the value %s write 'rept %s', "
    "'db %s', 'endr'",
    // IncludeMacro
    "'%s' is a macro of %s: write 'include \"%s\"' before its first use",
    // IncludeMacroMissing
    "'%s' is a macro of %s, which was not found: pass its folder with -i%s",
    // IncludeMacroSpelling
    "'%s' is written '%s' here, a macro of %s",
    // IncludeMacroMaybe
    "'%s' may be a macro of %s, which was not found: pass its folder with -i%s",
    // NameLater
    "'%s' is defined by '%s' further down, in line %ld: an equate counts from its line on (pass 2 does not keep "
    "pass 1's), so define it above its first use",
    // NameInclude
    "'%s' is a name of %s: write 'include \"%s\"' before its first use",
    // NameCase
    "did you mean %s? Names are told apart by case",
    // NameNear
    "did you mean %s?",
    // NameNearInclude
    "did you mean %s of %s? Write 'include \"%s\"' before its first use",
    // NameImport
    "if '%s' is defined in another file, write 'import %s' here and 'export %s' there",
    // SectionKindName
    "'%s' is a section kind here, so it cannot be a name",
    // SectionKindInclude
    "'%s' is a section kind here, so it cannot be a name: %s names that address '%s'",
    // OsRoutineJump
    "%s is the OS routine %s of %s: '%s' goes to that address in whatever page is mapped in, not to the routine; "
    "write '%s %s'",
    // SectionNoData
    "section \"%s\" is of kind %s, which only reserves room (ds, rb, rw): put bytes in a code or data section",
    // SectionFull
    "section \"%s\" would grow to %llu bytes, past the %u that one section holds: split it into more sections",
    // SectionKinds
    "'%s' is no section kind: the kinds are %s",
    // OptionDetached
    "the value of -%c is attached to it, with no blank: write '-%c%s'",
    // IncludePathSlash
    "-i%s is put directly before the name of a file to include: write '-i%s/' to search that folder",
};
// The array takes its size from its initializers, so this catches a missing or extra format as
// long as IncludePathSlash stays the last enumerator. It compares counts only: two formats in
// swapped places still pass, so a new hint must go at the same position in both lists.
static_assert(sizeof hintFormats / sizeof hintFormats[0] == static_cast<std::size_t>(Hint::IncludePathSlash) + 1,
              "one format per hint");

// Formats in two passes, first measuring and then writing, so a hint has no length limit, unlike
// formatMessage. With Range8 and the value 300 the text begins "the value is 300 ($12C)".
std::string formatHint(Hint hint, std::va_list args)
{
    // The measuring call uses up args, so the second pass needs a copy taken before it.
    std::va_list again;
    va_copy(again, args);
    const char* format = hintFormats[static_cast<int>(hint)];
    // A null buffer of size 0 writes nothing and returns the length needed, without the
    // terminator; a negative result means the formatting failed and leaves the text empty.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed is one more than the text because vsnprintf also writes a terminating zero,
    // which lands on the string's own terminator.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Errors go to standard output and hints to standard error: stdout is
// flushed first, so that on a terminal each hint follows its message.
void printHint(const std::string& text)
{
    // Does not test hintsEnabled itself: each caller does so before coming here.
    std::fflush(stdout);
    printContextTraceTo(hintStream);
    std::fprintf(hintStream, ": hint: %s\n", text.c_str());
}
} // namespace

const char* diagErrorTag()
{
    return ErrorTag;
}

// The format must take exactly one string argument. At most 1023 characters are kept, plus the
// terminator.
const char* formatMessage(const char* format, const char* name)
{
    // snprintf truncates at the buffer's end whatever the name's length.
    std::snprintf(messageText, sizeof messageText, format, name);
    return messageText;
}

void printContextTrace()
{
    printContextTraceTo(stdout);
}

ContextTraceHook contextTraceHook = nullptr;

void printContextTraceTo(std::FILE* stream)
{
    // Without a hook nothing is printed, and an error then starts with the tag followed directly
    // by " :".
    if (contextTraceHook)
        contextTraceHook(stream);
}

void reportError(const char* message)
{
    std::fputs(ErrorTag, stdout);
    printContextTrace();
    // The message is an argument and not the format, so a percent sign in it, from a source name
    // for example, is printed as it stands.
    std::printf(" :\n\t%s\n", message);
    // The fatal report counts once more, so it does not come back here.
    if (++errorCount == MaxErrorsPerPass)
        reportFatal("Too many errors");
}

void reportFatal(const char* message)
{
    // Goes through reportError so that a fatal error has the same layout and trace as a counted
    // one. The test there is for equality: the 1000th error calls reportFatal, whose own report
    // makes the count 1001, and the nesting stops. With >= it would recurse without end.
    reportError(message);
    exitAssembler(5);
}

void reportFatal(const char* message, const std::string& hint)
{
    // The error is printed before the hint, which refers to it, and both must be out before the
    // run ends.
    reportError(message);
    if (hintsEnabled && !hint.empty())
        printHint(hint);
    exitAssembler(5);
}

namespace {
// The tag, the separator, the formatted message and a line end.
void printReportLine(const char* tag, const char* separator, const char* format, std::va_list args)
{
    std::fputs(tag, stdout);
    std::fputs(separator, stdout);
    // Consumes args; the caller that started the list still has to end it and must not read from
    // it again.
    std::vprintf(format, args);
    std::fputc('\n', stdout);
}
} // namespace

void printPlainError(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // The separator is what reportError prints around an empty trace, so both kinds of error have
    // the same layout.
    printReportLine(ErrorTag, " :\n\t", format, args);
    va_end(args);
}

void printPlainWarning(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    printReportLine(WarningTag, " :\n\t", format, args);
    va_end(args);
}

void reportPlainFatal(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    printReportLine(ErrorTag, " :\n\t", format, args);
    // Ended before exitAssembler, because control does not come back here.
    va_end(args);
    exitAssembler(5);
}

void reportPassEndFatal(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // The separator has no line break, which keeps the tag and the message on one line.
    printReportLine(ErrorTag, ":\t", format, args);
    va_end(args);
    exitAssembler(5);
}

// Formats even when hints are off, so a caller should test hintsEnabled first to save the work.
// The compiler is not asked to check the arguments here: their number, order and types must match
// the format, such as a long for %ld.
std::string hintText(Hint hint, ...)
{
    std::va_list args;
    va_start(args, hint);
    std::string text = formatHint(hint, args);
    va_end(args);
    return text;
}

void reportPlainHint(const std::string& text)
{
    if (!hintsEnabled || text.empty())
        return;
    // Flushed for the same reason as in printHint: earlier output must appear before the hint when
    // both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(hintStream, "quorvex: hint: %s\n", text.c_str());
}

void reportHint(const std::string& text)
{
    // An empty text means there is no advice to give, so callers can pass on the result of a
    // search without testing it.
    if (hintsEnabled && !text.empty())
        printHint(text);
}

void reportHint(Hint hint, ...)
{
    // Leaves before va_start, so there is no argument list to end on this path and nothing is
    // formatted.
    if (!hintsEnabled)
        return;
    std::va_list args;
    va_start(args, hint);
    const std::string text = formatHint(hint, args);
    va_end(args);
    printHint(text);
}
