// The memory model: the TI-83 Plus RAM areas that each section kind is
// placed in by default.
#include <cstring>

#include "link/link.h"

namespace {

struct LinkAreaRow {
    LinkArea area;
    const char* name;
    uint32_t start;
    uint32_t size; // 0 for the code area: to the end of memory
};

constexpr LinkAreaRow LinkAreaRows[LinkAreaCount] = {
    {LinkArea::Code, "code", LinkDefaultBase, 0},      {LinkArea::Bss, "bss", 0x9872, 768}, // appBackUpScreen
    {LinkArea::SaveScreen, "savescreen", 0x86EC, 768},                                      // saveSScreen
    {LinkArea::StatVars, "statvars", 0x8A3A, 531},                                          // statVars
    {LinkArea::TextShadow, "textshadow", 0x8508, 128},                                      // textShadow
    {LinkArea::PlotScreen, "plotscreen", 0x9340, 768},                                      // plotSScreen
};

} // namespace

LinkMemory linkDefaultMemory()
{
    LinkMemory memory;
    for (const LinkAreaRow& row : LinkAreaRows)
        memory.areas[static_cast<std::size_t>(row.area)] = {row.start,
                                                            row.size ? row.size : LinkMemorySize - row.start};
    return memory;
}

const char* linkAreaName(LinkArea area)
{
    return LinkAreaRows[static_cast<std::size_t>(area)].name;
}

std::optional<LinkArea> linkAreaByName(const std::string& name)
{
    if (name == "data")
        return LinkArea::Code; // the assembler's other word for code
    for (const LinkAreaRow& row : LinkAreaRows)
        if (name == row.name)
            return row.area;
    return std::nullopt;
}

LinkArea linkAreaOf(SectionKind kind)
{
    switch (kind) {
    case SectionKind::Bss:
        return LinkArea::Bss;
    case SectionKind::SaveScreen:
        return LinkArea::SaveScreen;
    case SectionKind::StatVars:
        return LinkArea::StatVars;
    case SectionKind::TextShadow:
        return LinkArea::TextShadow;
    case SectionKind::PlotScreen:
        return LinkArea::PlotScreen;
    case SectionKind::Code:
        break;
    }
    return LinkArea::Code; // code and the reserved data kind 3
}
