// The map file: every section and every symbol by address, then the use of
// each area. One fact per line and nothing aligned across lines, so that
// two maps compare well with diff.
#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

#include "link/link.h"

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

} // namespace

std::string linkWriteMap(const LinkResult& result)
{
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
            out += ", first label '" + section.firstLabel + "'";
        out += '\n';
    }

    // Addresses by space, then the constants by value.
    out += "symbols by address:\n";
    auto bankOf = [&](const LinkSymbol& symbol) {
        return symbol.section < 0 ? INT32_MAX : result.sections[static_cast<std::size_t>(symbol.section)].bank;
    };
    std::vector<std::size_t> symbols(result.symbols.size());
    std::iota(symbols.begin(), symbols.end(), 0);
    std::stable_sort(symbols.begin(), symbols.end(), [&](std::size_t a, std::size_t b) {
        const LinkSymbol &x = result.symbols[a], &y = result.symbols[b];
        return std::tuple(bankOf(x), static_cast<uint32_t>(x.value), x.name) <
               std::tuple(bankOf(y), static_cast<uint32_t>(y.value), y.name);
    });
    for (std::size_t i : symbols) {
        const LinkSymbol& symbol = result.symbols[i];
        int32_t bank = bankOf(symbol);
        out += linkBankPrefix(bank == INT32_MAX ? -1 : bank) + linkHex(static_cast<uint32_t>(symbol.value)) + " " +
               symbol.name + ": " + result.objects[symbol.object].name + ", " + linkSymbolKindName(symbol.kind) + "\n";
    }

    // The bytes of each area that sections cover (they never overlap in a
    // successful link), and the same for each Flash page in use.
    out += "areas:\n";
    for (std::size_t a = 0; a < LinkAreaCount; ++a) {
        const LinkAreaRange& area = result.settings.memory.areas[a];
        uint64_t used = 0, end = uint64_t{area.start} + area.size;
        for (const LinkSection& section : result.sections) {
            if (section.bank >= 0 || !section.placed)
                continue;
            uint64_t from = std::max<uint64_t>(section.address, area.start);
            uint64_t to = std::min<uint64_t>(uint64_t{section.address} + section.size, end);
            if (to > from)
                used += to - from;
        }
        out += linkFormat("%s: %llu of %u bytes\n", linkAreaName(static_cast<LinkArea>(a)),
                          static_cast<unsigned long long>(used), area.size);
    }
    std::map<int32_t, uint64_t> pages;
    for (const LinkSection& section : result.sections)
        if (section.bank >= 0 && section.placed)
            pages[section.bank] += section.size;
    for (const auto& [bank, used] : pages)
        out += linkFormat("bank %d: %llu of %u bytes\n", bank, static_cast<unsigned long long>(used), LinkPageSize);
    return out;
}
