// Runs the converter in-process on arbitrary bytes as the main file of a
// program in one of the TI dialects (the first byte chooses which), then
// builds what it wrote with the project's assembler and linker as the
// converter's own check does. Hostile input must neither crash nor hang
// it, and what it writes either builds or carries markers: a run whose
// status is 0 has no marker in any file and did build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "convert/check.h"
#include "convert/convert.h"
#include "input/context.h"

namespace {

constexpr char FuzzMainName[] = "/fuzz/main.z80";
// An include of this name is the input again (nested up to the limit).
constexpr char FuzzIncludeName[] = "/fuzz/self.inc";
// Lines and contexts the check's assembler may take: a few bytes can ask
// for a long REPT or a deep recursion, which is work, not a fault.
constexpr uint64_t FuzzWorkLimit = 100000;

std::filesystem::path workFolder;
std::string includeFolder = QUORVEX_INCLUDE_DIR "/";

void removeWorkFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(workFolder, ignored);
}

class FuzzFiles : public ConvertFileSystem {
public:
    std::string text;
    std::map<std::string, std::string> cached; // the project's includes, read once

    std::optional<std::string> read(const std::string& path) const override
    {
        std::string p = std::filesystem::path(path).lexically_normal().string();
        if (p == FuzzMainName || p == FuzzIncludeName)
            return text;
        auto it = cached.find(p);
        if (it != cached.end())
            return it->second;
        return std::nullopt;
    }
    std::vector<std::string> list(const std::string&) const override { return {}; }
};

FuzzFiles files;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/quorvex-convert-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
        std::abort();
    workFolder = pattern;
    std::atexit(removeWorkFolder);
    workLimit = FuzzWorkLimit;
    for (const char* name : {"ti83plus.inc", "ticompat.inc"}) {
        ConvertFileSystem disk;
        auto text = disk.read(includeFolder + name);
        if (!text)
            std::abort();
        files.cached[includeFolder + name] = *text;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ConvertOptions opt;
    opt.dialect = static_cast<Dialect>(data[0] % 3);
    opt.includeFolder = includeFolder;
    opt.name = "FUZZ";
    files.text.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    ConvertOutput out = convertProgram(FuzzMainName, opt, files);

    bool marked = false;
    for (const ConvertFile& f : out.files)
        if (f.copyFrom.empty() && f.path != ConvertReportName && f.text.find(ConvertMarker) != std::string::npos)
            marked = true;
    if (out.status != (out.findings.empty() ? 0 : 1) || (marked && out.status == 0))
        std::abort();
    if (out.mainSource.empty())
        return 0;

    // write the program and build it, as quorvex-convert does
    std::error_code ec;
    std::filesystem::path dir = workFolder / "out";
    std::filesystem::remove_all(dir, ec);
    for (const ConvertFile& f : out.files) {
        std::filesystem::path p = dir / f.path;
        if (p.lexically_normal().string().rfind(dir.string(), 0) != 0)
            std::abort(); // a file outside the output folder
        std::filesystem::create_directories(p.parent_path(), ec);
        if (!f.copyFrom.empty())
            continue; // #incbin data: the fuzzer's files are in memory only
        std::ofstream(p, std::ios::binary) << f.text;
    }
    const int before = out.status;
    if (!convertCheck(dir.string(), opt, out))
        std::abort();
    // what did not build is marked; what built keeps its status
    if (out.status == 0 && before != 0)
        std::abort();
    return 0;
}
