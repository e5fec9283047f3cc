// Context stack (files, macro invocations, repeat blocks) and include paths.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "input/buffer.h"
#include "input/macroargs.h"

enum class ContextKind { FileContext, MacroContext, RepeatContext };

// Deepest nesting of contexts; deeper is a fatal error rather than
// exhausting memory (a macro invoking itself, a file including itself).
// Every error prints the whole trace, so a runaway recursion that fails on
// each level prints in the square of this depth: kept low enough that such
// a run stays small and fast.
constexpr std::size_t MaxContextDepth = 256;

struct SourceContext {
    LexBuffer* buffer;
    std::string name;
    ArgSlots args;
    int32_t line;
    ContextKind kind;
    std::FILE* file;
    std::string repeatBody;
    int32_t repeatCount;
    int32_t repeatLength;
};

// The current context's fields.
extern std::string currentName;
extern int32_t currentLine;
extern ContextKind currentKind;
extern std::FILE* currentFile;
extern std::string currentRepeatBody;
extern int32_t currentRepeatCount;
extern int32_t currentRepeatLength;

// Saved contexts, outermost first.
extern std::vector<SourceContext>& contextStack;
extern int32_t uniqueCounter;
extern std::vector<std::string> includePaths;

// The work a run may do, counted in lines assembled and contexts entered
// (included files, macro calls, runs of repeat blocks), before it ends with
// the fatal "Work limit reached". Unbounded unless a caller that must
// finish every input quickly, such as a fuzzer, sets it; it is a setting,
// so resetContexts leaves it (and clears the count).
extern uint64_t workLimit;
void countWork();
// The work counted so far in this run.
uint64_t workCounted();
// The trace of the error reports (base/diag.h): every saved context, then
// the current one.
void printContextStack(std::FILE* stream);

// What the context stack tells its observer, when it has one (the
// listing): a context was entered (after the push, its buffer current), the
// current buffer is about to be released (its context ends, or a repeat
// run), the next run of a repeat block started, or the saved context was
// restored.
enum class ContextEvent { Entered, Leaving, Restarted, Resumed };
extern void (*contextObserver)(ContextEvent event);

// Files opened by INCLUDE and INCBIN, as located, each once in the order
// first opened; noted only while noteOpenedFiles is set.
extern bool noteOpenedFiles;
extern std::vector<std::string> openedFiles;
void noteOpenedFile(const std::string& name);

void addIncludePath(const char* path);
bool locateFile(std::string& name);
// The hint after "File not found" for name: the names tried, in order, and
// what the -i option does; empty when hints are off.
std::string missingFileHint(const char* name);
// The main file as the pass's input (the caller defines __FILE__).
bool openMainFile(const char* name);
bool includeFile(const char* name);
// The names INCLUDE could not open in this run, as written, for the hints.
extern std::vector<std::string> missingIncludes;
// Enters a macro of that name whose body is the text given; the pending
// arguments become the macro's.
void invokeMacro(std::string_view name, std::string_view body);
// Runs the first length characters of body count times (takes it over).
void startRepeat(int32_t count, std::string&& body, std::size_t length);
// At the NUL of currentBuffer: true when the input of the pass has ended.
bool endOfBuffer();
void resetContexts(); // empty stack, no current buffer, no include paths
