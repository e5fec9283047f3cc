// The program's entry point: command line, the two passes, the report.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "base/diag.h"
#include "base/files.h"
#include "base/layers.h"
#include "base/onepass.h"
#include "base/options.h"
#include "driver/audit.h"
#include "expr/expr.h"
#include "input/buffer.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "lexer/scanner.h"
#include "lexer/tape.h"
#include "lexer/tokens.h"
#include "listing/listing.h"
#include "output/depfile.h"
#include "output/object.h"
#include "output/onepass.h"
#include "output/patch.h"
#include "output/section.h"
#include "parser/actions.h"
#include "parser/block.h"
#include "parser/hints.h"
#include "parser/parser.h"
#include "symbols/define.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"
#include "symbols/symnotes.h"

namespace {

long processClockUs()
{
    return static_cast<long>(static_cast<double>(std::clock()) * 1e6 / CLOCKS_PER_SEC);
}

void resetPassCounters(int passNumber)
{
    linesAssembled = 0;
    currentLine = 1;
    conditionalDepth = 0;
    currentOffset = 0;
    pass = passNumber;
    errorCount = 0;
    exprKeepPrograms = passNumber == 2;
}

void startPass()
{
    setScannerMode(ScannerMode::Normal);
    applyOptionSet(commandLineOptions);
}

void failPass(int passNumber)
{
    std::printf("Assembly aborted in pass %d (%ld errors)!\n", passNumber, static_cast<long>(errorCount));
    exitAssembler(5);
}

// Opens the main file as the pass's input, with __FILE__ the name as typed.
void openPassInput(const char* sourceName)
{
    defineEqus("__FILE__", sourceName);
    if (!openMainFile(sourceName)) {
        std::printf("File '%s' not found\n", sourceName);
        exitAssembler(5);
    }
}

// No output may replace an input of the run (the main file, every file
// INCLUDE and INCBIN opened) or another output: a slip such as -omain.asm
// would destroy the source. Names are compared by the files they stand
// for, not by spelling; the clash is refused before anything is written.
void checkOutputNames(const std::string& mainFile)
{
    RunFiles files;
    files.addInput(mainFile);
    for (const std::string& name : openedFiles)
        files.addInput(name);
    for (const std::string* name : {&objOutputName(), &listOutputName(), &depOutputName()})
        if (!name->empty())
            files.addOutput(*name);
    if (const auto clash = files.check())
        reportPlainFatal("Output file '%s' would overwrite '%s'", files.outputs()[clash->output].c_str(),
                         files.otherName(*clash).c_str());
}

// An option that names a file refuses an empty name.
void requireFileName(const char* arg)
{
    if (!arg[2])
        reportPlainFatal("Option '%c' needs a file name", arg[1]);
}

// Whether an -i value names a folder but lacks the '/' that joins it to a
// file's name.
bool folderWithoutSlash(const std::string& path)
{
    std::error_code error;
    return !path.empty() && path.back() != '/' && path.back() != '\\' && std::filesystem::is_directory(path, error);
}

// "-o out.o prog.asm": the value detached, so the next argument is read as
// the source; "-iinclude": a folder without its '/'. Empty for none.
std::string optionHint(int argc, char** argv, int i)
{
    const char* arg = argv[i];
    if (!arg[2]) {
        if (i + 2 >= argc || argv[i + 1][0] == '-')
            return {};
        // "-i include": the value proposed is the one that works, with its '/'.
        std::string value = argv[i + 1];
        if (arg[1] == 'i' && folderWithoutSlash(value))
            value += '/';
        return hintText(Hint::OptionDetached, arg[1], arg[1], value.c_str());
    }
    const std::string path = arg + 2;
    if (arg[1] == 'i' && folderWithoutSlash(path))
        return hintText(Hint::IncludePathSlash, path.c_str(), path.c_str());
    return {};
}

// Starts a pass over the opened main file.
void beginPass()
{
    startPass();
    tapeAttach(currentBuffer);
}

// Reads the pass through with body: true when the input ended normally
// and without errors.
bool readPass(int passNumber, PassBody body)
{
    std::printf("Pass %d...\n", passNumber);
    return body() == 0 && errorCount == 0;
}

void runAssembly(int argc, char** argv, PassBody body)
{
    // 1. No argument at all: the usage text.
    if (argc < 2) {
        printUsage();
        exitAssembler(0);
    }

    // 2. Default options.
    commandLineOptions = defaultOptionSet();
    applyOptionSet(commandLineOptions);

    // 3. Options up to the first argument that is not one. Their hints wait
    // for the end of the options, where -w has been read wherever it stood.
    const char* sourceName = nullptr;
    std::vector<std::string> optionHints;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            sourceName = arg;
            break;
        }
        switch (arg[1]) {
        case 'b':
        case 'd':
        case 'e':
        case 'g':
        case 'z':
            parseOptionString(arg + 1);
            break;
        case 'h':
            printUsage();
            exitAssembler(0);
        case 'i':
            optionHints.push_back(optionHint(argc, argv, i));
            addIncludePath(arg + 2);
            break;
        case 'o':
            optionHints.push_back(optionHint(argc, argv, i));
            objSetOutputName(arg + 2);
            break;
        case 'l':
            requireFileName(arg);
            listSetOutputName(arg + 2);
            break;
        case 'M':
            requireFileName(arg);
            depSetOutputName(arg + 2);
            break;
        case 'w':
            hintsEnabled = false;
            break;
        case 'L':
            objSetKeepAllLabels(true);
            break;
        default:
            reportPlainFatal("Unknown option '%c'", arg[1]);
        }
    }
    for (const std::string& hint : optionHints)
        reportPlainHint(hint);
    if (!sourceName) {
        reportPlainFatal("No source file name given");
    }

    // 4. to 11. Start-up.
    commandLineOptions = currentOptions;
    initTokenTables();
    std::printf("Assembling %s\n", sourceName);
    const long clockStart = driverClock();
    resetPassCounters(1);
    initPredefinedSymbols();
    defineCommandLineSymbols();
    noteOpenedFiles = depRequested() || listRequested() || !objOutputName().empty();
    openPassInput(sourceName);
    const std::string mainFile = currentName; // as located

    beginPass();
    // One pass when the layer is on and nothing asks for pass 2 at once.
    PassTwoReason ahead = PassTwoReason::None;
    if (!layerOn(Layer::OnePass))
        ahead = PassTwoReason::LayerOff;
    else if (listRequested())
        ahead = PassTwoReason::Listing;
    else if (depRequested())
        ahead = PassTwoReason::MakeRule;
    onePassBegin(ahead);
    if (!readPass(1, body))
        failPass(1);
    if (conditionalDepth != 0) {
        reportPassEndFatal("Unterminated IF construct (%ld levels)!", static_cast<long>(conditionalDepth));
    }

    if (onePassFinish()) {
        // Pass 1's output is what pass 2 would make; the outputs are
        // checked where pass 2 would check them.
        checkOutputNames(mainFile);
        std::printf("Pass 2...\n");
    } else {
        // Between the passes.
        resetPassCounters(2);
        resetSymbolsForPass2();
        defineCommandLineSymbols();
        sectResetForPass();
        openPassInput(sourceName);
        beginPass();
        checkOutputNames(mainFile);
        if (listRequested())
            listBeginPass(sourceName);

        const bool clean = readPass(2, body);
        // The listing shows also a pass with errors; only a fatal one has none.
        if (listRequested() && !listWrite())
            reportPlainFatal("Could not write listing file '%s': %s", listOutputName().c_str(), listError().c_str());
        if (!clean)
            failPass(2);
    }
    // What only the passes needed goes before the object is built.
    releaseKeptBuffer();
    forgetNotedLookups();

    // Report.
    printTimingLine(driverClock() - clockStart, linesAssembled);
    // Both are written before either is put in place, the rule first and
    // the object last: a rule that cannot be written or renamed leaves no
    // new object for make to take as made (a device written in place
    // excepted).
    OutputFile rule, object;
    const bool ruleWritten = !depRequested() || depWrite(sourceName, mainFile, rule);
    if (ruleWritten)
        objWrite(object);
    else
        objImage(); // its fatal errors come first, as when the object is written
    if (!ruleWritten || (depRequested() && !rule.commit()))
        reportPlainFatal("Could not write dependency file '%s': %s", depOutputName().c_str(), rule.error().c_str());
    objCommit(object);
    std::fputs("\n", stdout);
}

} // namespace

ClockFunction driverClock = processClockUs;

void printUsage()
{
    std::fputs(
        "Quorvex v1.10 (part of Varnel 1.2)\n\nUsage: quorvex [options] asmfile\n"
        "Options:\n"
        "\t-h\t\tThis text\n"
        "\t-i<path>\tExtra include path\n"
        "\t-o<file>\tWrite objectoutput to <file>\n"
        "\t-e(l|b)\t\tChange endianness (CAUTION!)\n"
        "\t-g<ASCI>\tChange the four characters used for graphics\n\t\t\tconstants (default is 0123)\n"
        "\t-b<AS>\t\tChange the two characters used for binary constants\n\t\t\t(default is 01)\n"
        "\t-z<hx>\t\tSet the byte value (hex format) used for uninitialised\n\t\t\tdata (default is ? for random)\n"
        "\t-d<sym[=#]>\tDefine 'sym' and optionally set it to # (equ)\n",
        stdout);
}

void printTimingLine(long ticks, int32_t lines)
{
    const double seconds = static_cast<double>(ticks) * 1e-6;
    std::printf("Success! %ld lines in %d.%02d seconds ", static_cast<long>(lines), static_cast<int>(seconds),
                static_cast<int>(seconds * 100) % 100);
    // A run shorter than one tick of the clock counts as one tick, so the
    // rate is a number, never infinite.
    const double rateSeconds = ticks > 0 ? seconds : 1e-6;
    // 64 bits: a fast run of many lines exceeds the range of int.
    const double perMinute = (60.0 / rateSeconds) * lines;
    std::printf("(%lld lines/minute)\n", static_cast<long long>(perMinute));
}

bool applyLayersFromEnvironment()
{
    if (!setLayersOff(std::getenv(LayersOffVariable)))
        printPlainError("Unknown layer in %s", LayersOffVariable);
    else if (!setLayersOn(std::getenv(LayersOnVariable)))
        printPlainError("Unknown layer in %s", LayersOnVariable);
    else
        return true;
    std::fflush(stdout);
    return false;
}

int assemblerMain(int argc, char** argv)
{
    if (std::getenv(OnePassAuditVariable))
        return assemblerMainAudited(argc, argv, parseSource);
    return assemblerMainWith(argc, argv, parseSource);
}

int assemblerMainWith(int argc, char** argv, PassBody body)
{
    int status = 0;
    try {
        resetAssembler();
        runAssembly(argc, argv, body);
    } catch (const AssemblyExit& exit) {
        status = exit.status;
    } catch (const std::bad_alloc&) {
        try {
            reportFatal("Out of memory!");
        } catch (const AssemblyExit& exit) {
            status = exit.status;
        }
    }
    listDiscard();           // a run that failed on the way leaves no half listing
    tapeDetach();            // the reading thread ends with the run
    exprKeepPrograms = true; // callers of the expressions get programs again
    std::fflush(stdout);
    return status;
}
