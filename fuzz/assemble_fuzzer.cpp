// Runs the whole assembler in-process on arbitrary bytes as the main source
// file: both passes and the object writer. Fatal errors end a run through
// AssemblyExit, which assemblerMain catches; it also resets every subsystem
// before it starts, so runs do not see each other's state.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/diag.h"
#include "base/layers.h"
#include "driver/driver.h"
#include "input/context.h"
#include "lexer/tape.h"

namespace {

constexpr char FuzzSourceName[] = "fuzz.asm";
constexpr char FuzzObjectName[] = "fuzz.o";
constexpr char FuzzObjectOption[] = "-ofuzz.o";
constexpr char FuzzOutputName[] = "fuzz.out";
constexpr char FuzzHintsName[] = "fuzz.hints";
// Lines and contexts a run may take: a few bytes can ask for millions of
// REPT runs or a doubling macro recursion, which is work the source asks
// for, not a fault; this keeps every run well under the time limit.
constexpr uint64_t FuzzWorkLimit = 100000;
// The read-ahead of the taped run: at once (the same work whatever the
// timing), or by its thread when this variable is set (the replay under
// ThreadSanitizer).
constexpr char FuzzThreadVariable[] = "QUORVEX_FUZZ_TAPE_THREAD";
TapeMode tapedMode = TapeMode::Inline;

// The private working folder, removed with what is in it when the process
// ends (fork mode starts a process per job; each would leave one behind).
std::filesystem::path workFolder;

void removeWorkFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(workFolder, ignored);
}

bool writeSource(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(FuzzSourceName, "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A private working folder: INCLUDE and INCBIN of relative names and the
    // object file stay inside it.
    char pattern[] = "/tmp/quorvex-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
        std::abort();
    workFolder = pattern;
    std::atexit(removeWorkFolder);
    workLimit = FuzzWorkLimit;
    if (std::getenv(FuzzThreadVariable) != nullptr)
        tapedMode = TapeMode::Thread;
    return 0;
}

namespace {

struct Outcome {
    int status;
    std::string out; // standard output without the timing figures
    std::string object;
    std::string hints;
};

std::string readWhole(const char* name)
{
    std::string text;
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

// One assembly of the source with the given read-ahead, in one pass or two,
// its standard output and its hints caught in files (standard error stays
// the fuzzer's, for the sanitizers' reports).
Outcome assembleOnce(TapeMode mode, bool onePass)
{
    tapeMode = mode;
    setLayer(Layer::OnePass, onePass);
    std::fflush(stdout);
    int out = open(FuzzOutputName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0)
        std::abort();
    close(out);
    std::string program = "quorvex";
    std::string output = FuzzObjectOption;
    std::string source = FuzzSourceName;
    char* argv[] = {program.data(), output.data(), source.data(), nullptr};
    hintStream = std::fopen(FuzzHintsName, "w");
    if (hintStream == nullptr)
        std::abort();
    const int status = assemblerMain(3, argv);
    std::fclose(hintStream);
    hintStream = stderr;
    Outcome outcome{status, readWhole(FuzzOutputName), readWhole(FuzzObjectName), readWhole(FuzzHintsName)};
    if (outcome.status != 0 && outcome.status != 5)
        std::abort();
    // A failed run writes no object; a successful one must not leak into
    // the next input (INCBIN "fuzz.o").
    bool written = std::remove(FuzzObjectName) == 0;
    if (written != (outcome.status == 0))
        std::abort();
    // The timing line's figures differ from run to run. It comes after
    // everything PRINTT printed, which may hold the same words.
    size_t at = outcome.out.rfind("Success! ");
    if (at != std::string::npos)
        outcome.out.erase(at, outcome.out.find('\n', at) - at);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeSource(data, size))
        std::abort();
    // Neither the tape read ahead nor one pass in place of two may change
    // a byte of what is printed or written: every input is assembled with
    // the tape in one pass and in two, and without the tape in two.
    Outcome onePass = assembleOnce(tapedMode, true);
    Outcome taped = assembleOnce(tapedMode, false);
    Outcome plain = assembleOnce(TapeMode::Off, false);
    for (const Outcome* other : {&onePass, &plain})
        if (taped.status != other->status || taped.out != other->out || taped.object != other->object ||
            taped.hints != other->hints)
            std::abort();
    return 0;
}
