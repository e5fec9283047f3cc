// The folder of the shipped include files, beside the program or in its build tree.
#include "input/shipped.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef QUORVEX_INSTALL_INCLUDE_DIR
#define QUORVEX_INSTALL_INCLUDE_DIR "/usr/local/share/quorvex/include/"
#endif

namespace fs = std::filesystem;

namespace {

// Below the installation prefix, where the shipped include files go.
constexpr const char* InstalledSubfolder = "share/quorvex/include";
// A program of the build tree lies at most this many folders below the
// build folder, which CMake marks with its cache.
constexpr int BuildTreeDepth = 2;
// The cache's entry naming the project's source folder.
constexpr const char* SourceEntry = "CMAKE_HOME_DIRECTORY:INTERNAL=";

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

std::string withSlash(const fs::path& path)
{
    std::string text = path.lexically_normal().string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

// The source folder of the build tree the program lies in, or empty.
fs::path buildTreeSource(const fs::path& programFolder)
{
    fs::path folder = programFolder;
    for (int depth = 0; depth <= BuildTreeDepth && !folder.empty(); depth++) {
        std::ifstream cache(folder / "CMakeCache.txt");
        for (std::string line; cache && std::getline(cache, line);)
            if (line.rfind(SourceEntry, 0) == 0)
                return line.substr(std::string(SourceEntry).size());
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    return {};
}

std::string findShippedFolder()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error || program.empty())
        return {};
    const fs::path programFolder = program.parent_path();
    if (const fs::path installed = programFolder.parent_path() / InstalledSubfolder; isFolder(installed))
        return withSlash(installed);
    if (const fs::path source = buildTreeSource(programFolder); !source.empty() && isFolder(source / "include"))
        return withSlash(source / "include");
    return {};
}

} // namespace

const std::string& shippedIncludeFolder()
{
    static const std::string folder = findShippedFolder();
    return folder;
}

std::string installedIncludeFolder()
{
    return QUORVEX_INSTALL_INCLUDE_DIR;
}
