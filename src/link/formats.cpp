// The output formats: one row each, with the writer that makes its bytes.
#include "link/link.h"

// Built on the first call and kept until exit, so the pointers and references the lookups below
// hand out stay valid. Each extension list must end with nullptr, where linkFormatForOutput stops,
// and the first row is its fallback.
const std::vector<LinkFormatRow>& linkFormats()
{
    static const std::vector<LinkFormatRow> rows = {
        {LinkFormatId::Binary, "bin", {".bin", nullptr}, linkWriteBinary},
        {LinkFormatId::IntelHex, "ihex", {".hex", ".ihx", nullptr}, linkWriteIntelHex},
        {LinkFormatId::Ti8xp, "8xp", {".8xp", nullptr}, linkWrite8xp},
        {LinkFormatId::Ti8xv, "8xv", {".8xv", nullptr}, linkWrite8xv},
        {LinkFormatId::Ti8xk, "8xk", {".8xk", nullptr}, linkWrite8xk},
    };
    return rows;
}

const LinkFormatRow* linkFormatByName(const std::string& name)
{
    for (const LinkFormatRow& row : linkFormats())
        if (name == row.name)
            return &row;
    return nullptr;
}

const LinkFormatRow& linkFormatForOutput(const std::string& output)
{
    for (const LinkFormatRow& row : linkFormats())
        for (const char* const* extension = row.extensions; *extension; ++extension) {
            std::string ending(*extension);
            // The name must be longer than the ending: "a.hex" matches, a file called just ".hex"
            // does not and gets the first row. Case counts.
            if (output.size() > ending.size() &&
                output.compare(output.size() - ending.size(), ending.size(), ending) == 0)
                return row;
        }
    return linkFormats().front();
}

// An explicit format wins over the output's extension; null means neither was given.
const LinkFormatRow* linkChosenFormat(const LinkOptions& options)
{
    if (options.format) {
        for (const LinkFormatRow& row : linkFormats())
            if (row.id == *options.format)
                return &row;
    }
    return options.output.empty() ? nullptr : &linkFormatForOutput(options.output);
}
