// Object files built as records for the linker's tests, and what a link's
// result looks like in a test's terms.
#pragma once
#include <string>
#include <vector>

#include "link/link.h"

// Builds ObjReadFile records in memory and flattens a LinkResult into plain vectors, so that tests
// can compare messages and addresses with literals. Sections and symbols go in through objectOf,
// tests add patches to the file's sections afterwards, and lines and addresses read the result in
// the linker's own order.
inline std::vector<uint8_t> op(RpnOp o)
{
    return {static_cast<uint8_t>(o)};
}

inline std::vector<std::string> lines(const LinkResult& result)
{
    std::vector<std::string> out;
    for (const LinkMessage& message : result.diag.messages)
        out.push_back(linkMessageLine(message));
    return out;
}

inline LinkSettings codeAt(uint32_t start)
{
    LinkSettings settings;
    // The area reaches to the end of memory, so codeAt(0xFFFF) leaves room for one byte. A start
    // above LinkMemorySize has no meaningful size.
    settings.memory.areas[static_cast<std::size_t>(LinkArea::Code)] = {start, LinkMemorySize - start};
    return settings;
}

inline ObjReadSection section(SectionKind kind, uint32_t size, int32_t org = -1, int32_t bank = -1)
{
    ObjReadSection s;
    s.kind = kind;
    s.size = size;
    s.org = org;
    s.bank = bank;
    // For these kinds the linker demands as many data bytes as size says, or it reports a
    // malformed object.
    if (objKindCarriesData(kind))
        s.data.assign(size, 0);
    return s;
}

inline ObjReadSection code(uint32_t size, int32_t org = -1, int32_t bank = -1)
{
    return section(SectionKind::Code, size, org, bank);
}

inline ObjReadSymbol label(const std::string& name, int32_t sectionIndex, int32_t value,
                           ObjSymbolType type = ObjSymbolType::LocalSymbol)
{
    return {name, type, sectionIndex, value};
}
inline ObjReadSymbol exported(const std::string& name, int32_t sectionIndex, int32_t value)
{
    return {name, ObjSymbolType::ExportedSymbol, sectionIndex, value};
}
inline ObjReadSymbol imported(const std::string& name)
{
    // No section and no value: both come from the export found at link time.
    return {name, ObjSymbolType::ImportedSymbol, -1, 0};
}

inline ObjReadFile objectOf(std::vector<ObjReadSection> sections, std::vector<ObjReadSymbol> symbols = {})
{
    ObjReadFile file;
    file.sections = std::move(sections);
    file.symbols = std::move(symbols);
    return file;
}

inline std::vector<uint32_t> addresses(const LinkResult& result)
{
    std::vector<uint32_t> out;
    for (const LinkSection& s : result.sections)
        out.push_back(s.address);
    return out;
}
