// Helpers shared by the Z80 encoding tests: assemble a source in-process and
// read back the object file, and find an external tool on PATH.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "reader/reader.h"
#include "testutil.h"

// The result of one in-process run: exit status and standard output, and the
// parsed object file when the run succeeded.
struct Z80Assembled {
    RunResult run;
    bool objectOk = false;
    ObjReadFile object;
    std::string objectError;
};

// Writes source to "t.asm" in dir, assembles it with "-ot.o" and, when the
// run succeeded, reads the object file.
inline Z80Assembled z80Assemble(const TempDir& dir, const std::string& source, const std::string& name = "t.asm")
{
    dir.write(name, source);
    Z80Assembled result;
    result.run = runAssembler({"-ot.o", name});
    if (result.run.status == 0 && dir.exists("t.o")) {
        ObjReadResult read = objRead(dir.read("t.o"));
        result.objectOk = read.ok;
        result.object = std::move(read.object);
        result.objectError = read.error;
    }
    return result;
}

// Full path of an executable found along PATH, if any.
inline std::optional<std::filesystem::path> z80FindOnPath(std::string_view tool)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::stringstream dirs{std::string(path)};
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / tool;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Lower-case hex bytes separated by blanks, for readable failure messages.
inline std::string z80Hex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        if (!text.empty())
            text += ' ';
        text += Digits[b >> 4];
        text += Digits[b & 15];
    }
    return text;
}
