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

#include "driver/driver.h"
#include "input/context.h"

namespace {

constexpr char FuzzSourceName[] = "fuzz.asm";
constexpr char FuzzObjectName[] = "fuzz.o";
constexpr char FuzzObjectOption[] = "-ofuzz.o";
// Lines and contexts a run may take: a few bytes can ask for millions of
// REPT runs or a doubling macro recursion, which is work the source asks
// for, not a fault; this keeps every run well under the time limit.
constexpr uint64_t FuzzWorkLimit = 100000;

// The private working folder, removed with what is in it when the process
// ends (fork mode starts a process per job; each would leave one behind).
std::filesystem::path workFolder;

void removeWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(workFolder, ignored);
}

bool writeSource(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(FuzzSourceName, "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A private working folder: INCLUDE and INCBIN of relative names and the
    // object file stay inside it.
    char pattern[] = "/tmp/quorvex-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
    workFolder = pattern;
    std::atexit(removeWorkFolder);
    // Everything the assembler prints goes to standard output.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) std::abort();
    close(null);
    workLimit = FuzzWorkLimit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeSource(data, size)) std::abort();
    std::string program = "quorvex";
    std::string output = FuzzObjectOption;
    std::string source = FuzzSourceName;
    char* argv[] = {program.data(), output.data(), source.data(), nullptr};
    int status = assemblerMain(3, argv);
    if (status != 0 && status != 5) std::abort();
    // A failed run writes no object; a successful one must not leak into
    // the next input (INCBIN "fuzz.o").
    bool written = std::remove(FuzzObjectName) == 0;
    if (written != (status == 0)) std::abort();
    return 0;
}
