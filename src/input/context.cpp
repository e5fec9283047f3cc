// The context stack: the main file, included files, macro invocations and
// repeat blocks, each with its own buffer; plus the include path search.
#include "input/context.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>

#include "base/diag.h"
#include "input/shipped.h"

std::string currentName;
int32_t currentLine = 1;
ContextKind currentKind = ContextKind::FileContext;
std::FILE* currentFile = nullptr;
std::string currentRepeatBody;
int32_t currentRepeatCount = 0;
int32_t currentRepeatLength = 0;

// Never destroyed: at exit the saved contexts keep their buffers, like every
// other owner does (nothing is released when the program ends).
std::vector<SourceContext>& contextStack = *new std::vector<SourceContext>();
int32_t uniqueCounter = 0;
uint64_t workLimit = UINT64_MAX;
std::vector<std::string> includePaths;
std::vector<std::string> missingIncludes;
void (*contextObserver)(ContextEvent event) = nullptr;
bool noteOpenedFiles = false;
std::vector<std::string> openedFiles;

namespace {

// Work done by this run, against workLimit.
uint64_t workDone = 0;
// The names in openedFiles, for noting each once.
std::unordered_set<std::string> openedFileSet;

// Every report shows where it was made; the pointer is constant-initialised,
// so setting it here is safe whatever the order of initialisation.
[[maybe_unused]] const bool traceInstalled = (contextTraceHook = printContextStack, true);

} // namespace

namespace {

bool canOpen(const std::string& name)
{
    std::FILE* file = openInputFile(name.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

struct FileCloser {
    std::FILE* file;
    ~FileCloser() { std::fclose(file); }
};

// Entering one more context must keep the open contexts (the saved ones
// and the current one) within MaxContextDepth.
void checkDepth()
{
    if (contextStack.size() + 1 >= MaxContextDepth)
        reportFatal("Maximum nesting depth exceeded");
    countWork();
}

// Appends the current context's fields to the stack. The entry is built in
// place (an invocation would otherwise move and destroy a whole record); it
// is taken off again when its name cannot be copied, so the messages never
// show a half-made entry.
void saveCurrentContext()
{
    SourceContext& saved = contextStack.emplace_back(); // all fields zero or empty
    try {
        saved.name = currentName;
    } catch (...) {
        contextStack.pop_back();
        throw;
    }
    saved.buffer = currentBuffer;
    saved.line = currentLine;
    saved.kind = currentKind;
    switch (currentKind) {
    case ContextKind::FileContext:
        saved.file = currentFile;
        break;
    case ContextKind::MacroContext:
        saveMacroArgs(saved.args);
        break;
    case ContextKind::RepeatContext:
        saveMacroArgs(saved.args);
        // The body moves into the saved entry; it comes back on return.
        saved.repeatBody = std::move(currentRepeatBody);
        saved.repeatCount = currentRepeatCount;
        saved.repeatLength = currentRepeatLength;
        break;
    }
}

void pushContext()
{
    checkDepth();
    try {
        saveCurrentContext();
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for context");
    }
    currentLine = 0;
}

void releaseSavedContexts()
{
    for (SourceContext& context : contextStack) {
        releaseBuffer(context.buffer);
        if (context.file)
            std::fclose(context.file);
    }
    contextStack.clear();
}

void tellObserver(ContextEvent event)
{
    if (contextObserver)
        contextObserver(event);
}

void releaseCurrentBuffer()
{
    if (currentBuffer)
        releaseBuffer(currentBuffer);
    currentBuffer = nullptr;
}

// The next run of a repeat block: a fresh copy of the body, copies of the
// enclosing arguments and a suffix of its own.
void beginRepeatRun()
{
    setCurrentBuffer(createTextBuffer(currentRepeatBody.data(), static_cast<std::size_t>(currentRepeatLength)));
    copyArgsToPending();
    makeUniqueSuffix(uniqueCounter++);
    activatePendingArgs();
}

} // namespace

void printContextStack(std::FILE* stream)
{
    for (const SourceContext& context : contextStack)
        std::fprintf(stream, "%s(%ld) -> ", context.name.c_str(), static_cast<long>(context.line));
    std::fprintf(stream, "%s(%ld)", currentName.c_str(), static_cast<long>(currentLine));
}

void noteOpenedFile(const std::string& name)
{
    if (noteOpenedFiles && openedFileSet.insert(name).second)
        openedFiles.push_back(name);
}

void countWork()
{
    if (++workDone > workLimit)
        reportFatal("Work limit reached");
}

uint64_t workCounted()
{
    return workDone;
}

void addIncludePath(const char* path)
{
    includePaths.emplace_back(path);
}

std::string missingFileHint(const char* name)
{
    if (!hintsEnabled)
        return {};
    // The names locateFile tries, in its order.
    std::string tried = "'" + std::string(name) + "'";
    bool slashMissing = false;
    for (const std::string& path : includePaths) {
        tried += ", '" + path + name + "'";
        if (!path.empty() && path.back() != '/' && path.back() != '\\')
            slashMissing = true;
    }
    const Hint hint = includePaths.empty() ? Hint::MissingFileNoPath
                      : slashMissing       ? Hint::MissingFileSlash
                                           : Hint::MissingFilePaths;
    return hintText(hint, tried.c_str());
}

bool locateFile(std::string& name)
{
    if (canOpen(name))
        return true;
    for (const std::string& path : includePaths) {
        std::string candidate = path + name;
        if (canOpen(candidate)) {
            name = std::move(candidate);
            return true;
        }
    }
    // Last, the include files that come with the assembler.
    if (const std::string& shipped = shippedIncludeFolder(); !shipped.empty()) {
        std::string candidate = shipped + name;
        if (canOpen(candidate)) {
            name = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool openMainFile(const char* name)
{
    std::string located = name;
    locateFile(located);
    releaseSavedContexts();
    releaseCurrentBuffer();
    currentFile = nullptr;
    // Read whole and closed at once, as every file (pass 2 may take the
    // text of pass 1 again).
    LexBuffer* buffer = readFileBuffer(located);
    if (!buffer)
        return false;
    uniqueCounter = 0;
    currentKind = ContextKind::FileContext;
    currentName = std::move(located);
    setCurrentBuffer(buffer);
    currentLine = 1;
    return true;
}

bool includeFile(const char* name)
{
    std::string located = name;
    locateFile(located);
    std::FILE* file = openInputFile(located.c_str(), "r");
    if (!file) {
        missingIncludes.emplace_back(name);
        return false;
    }
    FileCloser closer{file};
    // Refuse before the file is read: a file including itself ends here.
    checkDepth();
    LexBuffer* buffer = createFileBuffer(file);
    if (!buffer)
        return false;
    noteOpenedFile(located);
    pushContext();
    currentKind = ContextKind::FileContext;
    currentName = std::move(located);
    currentFile = nullptr;
    setCurrentBuffer(buffer);
    tellObserver(ContextEvent::Entered);
    unreadChar('\n');
    currentLine = 0;
    return true;
}

void invokeMacro(std::string_view name, std::string_view body)
{
    pushContext();
    makeUniqueSuffix(uniqueCounter++);
    currentLine = -1;
    activatePendingArgs();
    currentKind = ContextKind::MacroContext;
    currentName = name;
    setCurrentBuffer(createTextBuffer(body.data(), body.size()));
    tellObserver(ContextEvent::Entered);
}

void startRepeat(int32_t count, std::string&& body, std::size_t length)
{
    if (count < 0) {
        reportError("REPT count must not be negative");
        return;
    }
    if (count == 0)
        return;
    pushContext();
    currentKind = ContextKind::RepeatContext;
    currentRepeatCount = count;
    currentRepeatBody = std::move(body);
    currentRepeatLength = static_cast<int32_t>(std::min(length, currentRepeatBody.size()));
    beginRepeatRun();
    tellObserver(ContextEvent::Entered);
}

bool endOfBuffer()
{
    if (currentKind == ContextKind::RepeatContext && --currentRepeatCount != 0) {
        countWork();
        tellObserver(ContextEvent::Leaving);
        releaseCurrentBuffer();
        beginRepeatRun();
        tellObserver(ContextEvent::Restarted);
        return false;
    }
    if (contextStack.empty())
        return true;

    SourceContext& saved = contextStack.back();
    tellObserver(ContextEvent::Leaving);
    releaseCurrentBuffer();
    currentLine = saved.line;
    switch (currentKind) {
    case ContextKind::FileContext:
        if (currentFile)
            std::fclose(currentFile);
        break;
    case ContextKind::MacroContext:
        releaseMacroArgs();
        currentLine++;
        break;
    case ContextKind::RepeatContext:
        currentLine++;
        break;
    }

    currentName = std::move(saved.name);
    currentKind = saved.kind;
    currentFile = nullptr;
    switch (currentKind) {
    case ContextKind::FileContext:
        currentFile = saved.file;
        break;
    case ContextKind::MacroContext:
        restoreMacroArgs(saved.args);
        break;
    case ContextKind::RepeatContext:
        restoreMacroArgs(saved.args);
        currentRepeatBody = std::move(saved.repeatBody);
        currentRepeatCount = saved.repeatCount;
        currentRepeatLength = saved.repeatLength;
        break;
    }
    LexBuffer* buffer = saved.buffer;
    contextStack.pop_back();
    setCurrentBuffer(buffer);
    tellObserver(ContextEvent::Resumed);
    return false;
}

void resetContexts()
{
    contextTraceHook = printContextStack;
    releaseSavedContexts();
    releaseCurrentBuffer();
    if (currentFile)
        std::fclose(currentFile);
    currentFile = nullptr;
    currentName.clear();
    currentLine = 1;
    currentKind = ContextKind::FileContext;
    currentRepeatBody.clear();
    currentRepeatCount = 0;
    currentRepeatLength = 0;
    uniqueCounter = 0;
    workDone = 0;
    includePaths.clear();
    missingIncludes.clear();
    contextObserver = nullptr;
    noteOpenedFiles = false;
    openedFiles.clear();
    openedFileSet.clear();
}
