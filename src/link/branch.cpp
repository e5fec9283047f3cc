// The branch table of a Flash application, made by the linker: an entry
// (dw address, db page) for each label named with --branch and each
// exported label whose name begins with "far_", on page 0 after the other
// page-0 sections, the first entry at an offset from $4000 that is a
// multiple of 3. The constant "_" + name is the entry's offset, which the
// source calls with bcall.
#include <set>

#include "link/branch.h"
#include "link/internal.h"

namespace {

constexpr std::size_t LinkBranchEntrySize = 3;
constexpr uint32_t LinkBranchAlign = 3;

void linkBranchSymbolOperand(std::vector<uint8_t>& rpn, RpnOp op, uint32_t index)
{
    rpn.push_back(static_cast<uint8_t>(op));
    for (std::size_t k = 0; k < ObjIntSize; ++k)
        rpn.push_back(static_cast<uint8_t>(index >> (8 * k)));
}

// Whether some object exports a label (not a constant) of this name.
bool linkBranchExported(const LinkResult& result, const std::string& name)
{
    for (const LinkObject& object : result.objects)
        for (const ObjReadSymbol& symbol : object.file.symbols)
            if (symbol.type == ObjSymbolType::ExportedSymbol && symbol.section >= 0 && symbol.name == name)
                return true;
    return false;
}

} // namespace

bool linkIsFarName(const std::string& name)
{
    return name.size() > LinkFarPrefix.size() && name.compare(0, LinkFarPrefix.size(), LinkFarPrefix) == 0;
}

std::string linkBranchCallName(const std::string& name)
{
    return std::string(LinkBranchCallPrefix) + name;
}

void linkAddBranchTable(LinkResult& result)
{
    if (!result.settings.app)
        return;
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& name : result.settings.branches) {
        if (!linkBranchExported(result, name)) {
            linkReport(result.diag, LinkSeverity::Error, LinkProgramName,
                       "--branch %s: no object exports a label '%s' (export it with '::' or 'export')", name.c_str(),
                       name.c_str());
            continue;
        }
        if (seen.insert(name).second)
            names.push_back(name);
    }
    for (const LinkObject& object : result.objects)
        for (const ObjReadSymbol& symbol : object.file.symbols)
            if (symbol.type == ObjSymbolType::ExportedSymbol && symbol.section >= 0 && linkIsFarName(symbol.name) &&
                seen.insert(symbol.name).second)
                names.push_back(symbol.name);
    if (names.empty())
        return;

    LinkObject table;
    table.name = LinkBranchObjectName;
    ObjReadSection section;
    section.kind = SectionKind::Code;
    section.size = static_cast<uint32_t>(names.size() * LinkBranchEntrySize + LinkBranchAlign - 1);
    section.data.assign(section.size, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const uint32_t import = static_cast<uint32_t>(table.file.symbols.size());
        table.file.symbols.push_back({names[i], ObjSymbolType::ImportedSymbol, -1, 0});
        table.file.symbols.push_back({linkBranchCallName(names[i]), ObjSymbolType::ExportedSymbol, -1, 0});
        std::vector<uint8_t> address, page;
        linkBranchSymbolOperand(address, RpnOp::SymRef, import);
        linkBranchSymbolOperand(page, RpnOp::Bank, import);
        const uint32_t at = static_cast<uint32_t>(i * LinkBranchEntrySize);
        section.patches.push_back({LinkBranchObjectName, 0, at, PatchKind::WordLittle, address});
        section.patches.push_back({LinkBranchObjectName, 0, at + 2, PatchKind::Byte, page});
    }
    table.file.sections.push_back(std::move(section));
    result.objects.push_back(std::move(table));
    result.branchTable = true;
}

void linkPlaceBranchTable(LinkResult& result)
{
    if (!result.branchTable)
        return;
    const std::size_t o = result.objects.size() - 1;
    const LinkSection& placed = linkSectionOf(result, o, 0);
    if (!placed.placed)
        return;
    const uint32_t align = (LinkBranchAlign - (placed.address - LinkPageStart) % LinkBranchAlign) % LinkBranchAlign;
    ObjReadFile& file = result.objects[o].file;
    for (ObjReadPatch& patch : file.sections[0].patches)
        patch.offset += align;
    for (std::size_t i = 1; i < file.symbols.size(); i += 2)
        file.symbols[i].value =
            static_cast<int32_t>(placed.address + align + (i / 2) * LinkBranchEntrySize - LinkPageStart);
}
