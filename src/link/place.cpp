// Placement. A section with an origin is placed there. The others of each
// area (or Flash page) follow in link order, each at the first address at
// or after the end of the previous one where it overlaps no section placed
// at its origin. Then any two sections whose bytes overlap are reported.
#include <algorithm>
#include <map>

#include "link/internal.h"

namespace {

// A fixed section's bytes in its address space: [start, end).
struct LinkSpan {
    uint64_t start, end;
    std::size_t section;
};

// The label at the lowest offset of each section of one object: of several
// there, a global label before a local one (main before main.loop), else
// the first listed. The "@" positions are no labels a user wrote.
void linkFirstLabels(LinkResult& result, std::size_t o)
{
    const ObjReadFile& file = result.objects[o].file;
    std::vector<int64_t> lowest(file.sections.size(), INT64_MAX);
    auto local = [](const std::string& name) { return name.find('.', 1) != std::string::npos; };
    for (const ObjReadSymbol& symbol : file.symbols) {
        if (symbol.type == ObjSymbolType::ImportedSymbol || symbol.section < 0 || symbol.name == "@")
            continue;
        LinkSection& section = result.sections[result.firstSection[o] + static_cast<std::size_t>(symbol.section)];
        const bool lower = symbol.value < lowest[symbol.section];
        if (lower || (symbol.value == lowest[symbol.section] && local(section.firstLabel) && !local(symbol.name))) {
            lowest[symbol.section] = symbol.value;
            section.firstLabel = symbol.name;
        }
    }
}

// Bytes of [from, to) that no fixed span covers; spans do not overlap the
// way they are counted here, so a covered byte is counted once.
uint64_t linkFreeBytes(const std::vector<LinkSpan>& fixed, uint64_t from, uint64_t to)
{
    uint64_t free = to > from ? to - from : 0, covered = from;
    for (const LinkSpan& span : fixed) {
        uint64_t start = std::max(span.start, covered), end = std::min(span.end, to);
        if (end > start) {
            free -= end - start;
            covered = end;
        }
    }
    return free;
}

std::string linkRange(uint64_t start, uint64_t size)
{
    if (size == 0)
        return linkHex(static_cast<uint32_t>(start));
    return linkHex(static_cast<uint32_t>(start)) + "-" + linkHex(static_cast<uint32_t>(start + size - 1));
}

void linkCheckOverlaps(LinkResult& result)
{
    std::map<int32_t, std::vector<std::size_t>> spaces; // by bank, -1 first
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        if (section.placed && section.size > 0)
            spaces[section.bank].push_back(s);
    }
    for (auto& [bank, list] : spaces) {
        std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
            return result.sections[a].address < result.sections[b].address;
        });
        std::vector<std::size_t> active; // sections that still reach past the current start
        for (std::size_t s : list) {
            const LinkSection& section = result.sections[s];
            std::erase_if(active, [&](std::size_t a) {
                const LinkSection& other = result.sections[a];
                return uint64_t{other.address} + other.size <= section.address;
            });
            for (std::size_t a : active) {
                const LinkSection& other = result.sections[a];
                linkReport(result.diag, LinkSeverity::Error, result.objects[section.object].name,
                           "%s at %s overlaps %s at %s", linkSectionName(result, s).c_str(),
                           linkRange(section.address, section.size).c_str(), linkSectionName(result, a).c_str(),
                           linkRange(other.address, other.size).c_str());
            }
            active.push_back(s);
        }
    }
}

} // namespace

void linkPlace(LinkResult& result)
{
    result.firstSection.clear();
    result.sections.clear();
    for (std::size_t o = 0; o < result.objects.size(); ++o) {
        result.firstSection.push_back(result.sections.size());
        const ObjReadFile& file = result.objects[o].file;
        for (std::size_t i = 0; i < file.sections.size(); ++i) {
            const ObjReadSection& read = file.sections[i];
            LinkSection section;
            section.object = o;
            section.index = static_cast<uint32_t>(i);
            section.kind = read.kind;
            section.size = read.size;
            section.bank = read.bank;
            section.org = read.org;
            section.carriesData = objKindCarriesData(read.kind);
            result.sections.push_back(std::move(section));
        }
        linkFirstLabels(result, o);
    }

    // An origin or a bank that no assembler writes: such a section is not placed.
    std::vector<bool> invalid(result.sections.size(), false);
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        const std::string& where = result.objects[section.object].name;
        if (section.org < -1) {
            linkReport(result.diag, LinkSeverity::Error, where, "%s has origin %d, which is no address",
                       linkSectionName(result, s).c_str(), section.org);
            invalid[s] = true;
        }
        if (section.bank != -1 && (section.bank < LinkBankMin || section.bank > LinkBankMax)) {
            linkReport(result.diag, LinkSeverity::Error, where, "%s has bank %d: banks are %d to %d",
                       linkSectionName(result, s).c_str(), section.bank, LinkBankMin, LinkBankMax);
            invalid[s] = true;
        }
    }

    // Sections at their origin first: they are what the others avoid.
    std::map<int32_t, std::vector<LinkSpan>> fixed; // by bank
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        LinkSection& section = result.sections[s];
        if (section.org < 0 || invalid[s])
            continue;
        const std::string& where = result.objects[section.object].name;
        uint64_t start = static_cast<uint32_t>(section.org), end = start + section.size;
        if (section.bank >= 0 && (start < LinkPageStart || end > LinkPageStart + LinkPageSize)) {
            linkReport(result.diag, LinkSeverity::Error, where,
                       "%s at %s of bank %d lies outside the Flash page window %s-%s",
                       linkSectionName(result, s).c_str(), linkRange(start, section.size).c_str(), section.bank,
                       linkHex(LinkPageStart).c_str(), linkHex(LinkPageStart + LinkPageSize - 1).c_str());
            continue;
        }
        if (end > LinkMemorySize) {
            linkReport(result.diag, LinkSeverity::Error, where, "%s at %s runs past the end of memory (%s)",
                       linkSectionName(result, s).c_str(), linkHex(static_cast<uint32_t>(start)).c_str(),
                       linkHex(LinkMemorySize - 1).c_str());
            continue;
        }
        section.address = static_cast<uint32_t>(start);
        section.placed = true;
        if (section.size)
            fixed[section.bank].push_back({start, end, s});
    }
    for (auto& [bank, spans] : fixed)
        std::sort(spans.begin(), spans.end(), [](const LinkSpan& a, const LinkSpan& b) { return a.start < b.start; });

    // The others, first fit from the end of the previous one of their area.
    std::map<std::pair<int32_t, int>, uint64_t> cursors; // (bank, area) -> next free address
    static const std::vector<LinkSpan> none;
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        LinkSection& section = result.sections[s];
        if (section.org >= 0 || invalid[s])
            continue;
        LinkArea area = linkAreaOf(section.kind);
        uint64_t areaStart = LinkPageStart, areaEnd = LinkPageStart + LinkPageSize;
        if (section.bank < 0) {
            const LinkAreaRange& range = result.settings.memory.areas[static_cast<std::size_t>(area)];
            areaStart = range.start;
            areaEnd = std::min<uint64_t>(uint64_t{range.start} + range.size, LinkMemorySize);
        } else {
            area = LinkArea::Code; // one window per page, whatever the kind
        }
        auto found = fixed.find(section.bank);
        const std::vector<LinkSpan>& spans = found == fixed.end() ? none : found->second;
        auto [cursor, fresh] = cursors.try_emplace({section.bank, static_cast<int>(area)}, areaStart);
        uint64_t at = cursor->second;
        if (section.size) {
            for (const LinkSpan& span : spans) {
                if (span.end <= at)
                    continue;
                if (span.start >= at + section.size)
                    break;
                at = span.end;
            }
        }
        if (at + section.size > areaEnd) {
            uint64_t free = linkFreeBytes(spans, cursor->second, areaEnd);
            std::string target = section.bank < 0 ? linkFormat("the %s area (%s)", linkAreaName(area),
                                                               linkRange(areaStart, areaEnd - areaStart).c_str())
                                                  : linkFormat("the window of bank %d (%s)", section.bank,
                                                               linkRange(areaStart, areaEnd - areaStart).c_str());
            linkReport(result.diag, LinkSeverity::Error, result.objects[section.object].name,
                       "%s does not fit in %s: %llu byte%s free", linkSectionName(result, s).c_str(), target.c_str(),
                       static_cast<unsigned long long>(free), free == 1 ? "" : "s");
            continue;
        }
        section.address = static_cast<uint32_t>(at);
        section.placed = true;
        cursor->second = at + section.size;
    }

    linkCheckOverlaps(result);
}
