// The map file: every section by address with the symbols it holds, the
// constants, then the use of each area. One fact per line and nothing
// aligned across lines, so that two maps compare well with diff. Names from
// objects are shown as messages show them.
#include <algorithm>
#include <map>
#include <numeric>

#include "link/link.h"
#include "link/ti8xp.h"

namespace {

// "bank 2 " before an address of a Flash page, nothing for the 64 KiB.
std::string linkBankPrefix(int32_t bank)
{
    return bank < 0 ? std::string() : linkFormat("bank %d ", bank);
}

const char* linkSymbolKindName(LinkSymbolKind kind)
{
    switch (kind) {
    case LinkSymbolKind::Local:
        return "local";
    case LinkSymbolKind::Exported:
        return "exported";
    case LinkSymbolKind::Constant:
        return "constant";
    }
    return "?";
}

// The bytes of [from, end) of the 64 KiB that placed sections cover (they
// never overlap in a successful link).
uint64_t linkCoveredBytes(const LinkResult& result, uint64_t from, uint64_t end)
{
    uint64_t used = 0;
    for (const LinkSection& section : result.sections) {
        if (section.bank >= 0 || !section.placed)
            continue;
        uint64_t start = std::max<uint64_t>(section.address, from);
        uint64_t to = std::min<uint64_t>(uint64_t{section.address} + section.size, end);
        if (to > start)
            used += to - start;
    }
    return used;
}

} // namespace

std::string linkWriteMap(const LinkResult& result, std::optional<LinkFormatId> format)
{
    // Each section's symbols by address, then name; the constants apart.
    std::vector<std::vector<std::size_t>> inSection(result.sections.size());
    std::vector<std::size_t> constants;
    for (std::size_t i = 0; i < result.symbols.size(); ++i) {
        const LinkSymbol& symbol = result.symbols[i];
        if (symbol.section < 0)
            constants.push_back(i);
        else
            inSection[static_cast<std::size_t>(symbol.section)].push_back(i);
    }
    auto byValue = [&](std::size_t a, std::size_t b) {
        const LinkSymbol &x = result.symbols[a], &y = result.symbols[b];
        return std::pair(static_cast<uint32_t>(x.value), x.name) < std::pair(static_cast<uint32_t>(y.value), y.name);
    };

    std::string out = "sections by address:\n";
    std::vector<std::size_t> order(result.sections.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const LinkSection &x = result.sections[a], &y = result.sections[b];
        return std::pair(x.bank, x.address) < std::pair(y.bank, y.address);
    });
    for (std::size_t s : order) {
        const LinkSection& section = result.sections[s];
        out += linkBankPrefix(section.bank) + linkHex(section.address);
        if (section.size)
            out += "-" + linkHex(section.address + section.size - 1);
        out += linkFormat(" %s, %u byte%s: %s section %u", objKindName(section.kind), section.size,
                          section.size == 1 ? "" : "s", result.objects[section.object].name.c_str(), section.index);
        if (!section.firstLabel.empty())
            out += ", first label '" + objShowName(section.firstLabel) + "'";
        out += '\n';
        std::stable_sort(inSection[s].begin(), inSection[s].end(), byValue);
        for (std::size_t i : inSection[s]) {
            const LinkSymbol& symbol = result.symbols[i];
            out += "  " + linkBankPrefix(section.bank) + linkHex(static_cast<uint32_t>(symbol.value)) + " " +
                   objShowName(symbol.name) + ": " + linkSymbolKindName(symbol.kind) + "\n";
        }
    }

    out += "constants:\n";
    std::stable_sort(constants.begin(), constants.end(), byValue);
    for (std::size_t i : constants) {
        const LinkSymbol& symbol = result.symbols[i];
        out += linkHex(static_cast<uint32_t>(symbol.value)) + " " + objShowName(symbol.name) + ": " +
               result.objects[symbol.object].name + ", exported\n";
    }

    // The bytes of each area that sections cover (they never overlap in a
    // successful link), and the same for each Flash page in use.
    out += "areas:\n";
    for (std::size_t a = 0; a < LinkAreaCount; ++a) {
        const LinkAreaRange& area = result.settings.memory.areas[a];
        const uint64_t used = linkCoveredBytes(result, area.start, uint64_t{area.start} + area.size);
        out += linkFormat("%s: %llu of %u bytes", linkAreaName(static_cast<LinkArea>(a)),
                          static_cast<unsigned long long>(used), area.size);
        // A program runs only below $C000: how much of that its bytes take.
        if (a == static_cast<std::size_t>(LinkArea::Code) && format == LinkFormatId::Ti8xp)
            out += linkFormat("; %llu of the %u bytes that can run (%s-%s)",
                              static_cast<unsigned long long>(linkCoveredBytes(result, Link8xpStart, Link8xpRunLimit)),
                              Link8xpRunLimit - Link8xpStart, linkHex(Link8xpStart).c_str(),
                              linkHex(Link8xpRunLimit - 1).c_str());
        out += '\n';
    }
    std::map<int32_t, uint64_t> pages;
    for (const LinkSection& section : result.sections)
        if (section.bank >= 0 && section.placed)
            pages[section.bank] += section.size;
    for (const auto& [bank, used] : pages)
        out += linkFormat("bank %d: %llu of %u bytes\n", bank, static_cast<unsigned long long>(used), LinkPageSize);
    return out;
}
