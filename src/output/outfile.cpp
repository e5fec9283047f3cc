// A whole text file written under a temporary name, then renamed over the real one.
#include "output/outfile.h"

#include <cstdio>

namespace {
constexpr const char* OutTemporarySuffix = ".tmp";
}

bool outWriteWhole(const std::string& name, const std::string& text)
{
    const std::string temporary = name + OutTemporarySuffix;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), name.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
