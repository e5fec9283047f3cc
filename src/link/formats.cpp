// The output formats: one row each, with the writer that makes its bytes.
#include <algorithm>
#include <cctype>

#include "link/link.h"

const std::vector<LinkFormatRow>& linkFormats() {
    static const std::vector<LinkFormatRow> rows = {
        {LinkFormatId::Binary, "bin", {".bin", nullptr}, linkWriteBinary},
        {LinkFormatId::IntelHex, "ihex", {".hex", ".ihx", nullptr}, linkWriteIntelHex},
        {LinkFormatId::Ti8xp, "8xp", {".8xp", nullptr}, linkWrite8xp},
    };
    return rows;
}

const LinkFormatRow* linkFormatByName(const std::string& name) {
    for (const LinkFormatRow& row : linkFormats())
        if (name == row.name) return &row;
    return nullptr;
}

const LinkFormatRow& linkFormatForOutput(const std::string& output) {
    for (const LinkFormatRow& row : linkFormats())
        for (const char* const* extension = row.extensions; *extension; ++extension) {
            std::string ending(*extension);
            // In any case: calculator files are often named HELLO.8XP.
            if (output.size() > ending.size() &&
                std::equal(ending.begin(), ending.end(), output.end() - static_cast<std::ptrdiff_t>(ending.size()),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                       std::tolower(static_cast<unsigned char>(b)); }))
                return row;
        }
    return linkFormats().front();
}
