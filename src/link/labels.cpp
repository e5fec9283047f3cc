// The label file of an emulator's debugger: one "NAME = $XXXX" line per
// address symbol, so that breakpoints and disassembly show names.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "link/link.h"

namespace {

// The file name without folders and without its last extension.
std::string linkLabelStem(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    return base;
}

// What a name carried by several objects is prefixed with in each: the
// object's stem, and its place in the link where two objects share a stem.
std::vector<std::string> linkLabelQualifiers(const LinkResult& result)
{
    std::map<std::string, std::size_t> stems;
    for (const LinkObject& object : result.objects)
        ++stems[linkLabelStem(object.name)];
    std::vector<std::string> qualifiers;
    for (std::size_t o = 0; o < result.objects.size(); ++o) {
        std::string stem = linkLabelStem(result.objects[o].name);
        if (stems[stem] > 1)
            stem += linkFormat("#%zu", o + 1);
        qualifiers.push_back(stem);
    }
    return qualifiers;
}

// A name as one token of a line: escaped as messages show names, and a
// blank or a leading ";" (a comment) as well. The assembler's names need
// none of it; objects made by other programs might.
std::string linkLabelName(const std::string& name)
{
    std::string shown;
    for (char c : objShowName(name)) {
        if (c == ' ' || (c == ';' && shown.empty()))
            shown += linkFormat("\\x%02x", static_cast<unsigned char>(c));
        else
            shown += c;
    }
    return shown;
}

} // namespace

std::string linkWriteLabels(const LinkResult& result)
{
    // Which objects carry each name: a name of more than one is qualified.
    std::map<std::string, std::set<std::size_t>> carriers;
    std::vector<std::size_t> labels;
    for (std::size_t i = 0; i < result.symbols.size(); ++i) {
        const LinkSymbol& symbol = result.symbols[i];
        if (symbol.section < 0)
            continue; // a constant has no address
        carriers[symbol.name].insert(symbol.object);
        labels.push_back(i);
    }
    const std::vector<std::string> qualifiers = linkLabelQualifiers(result);
    auto shown = [&](const LinkSymbol& symbol) {
        const std::string name = linkLabelName(symbol.name);
        return carriers[symbol.name].size() > 1 ? linkLabelName(qualifiers[symbol.object]) + ":" + name : name;
    };
    auto bankOf = [&](const LinkSymbol& symbol) {
        return result.sections[static_cast<std::size_t>(symbol.section)].bank;
    };
    std::vector<std::pair<std::size_t, std::string>> lines;
    for (std::size_t i : labels)
        lines.emplace_back(i, shown(result.symbols[i]));
    std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
        const LinkSymbol &x = result.symbols[a.first], &y = result.symbols[b.first];
        return std::tuple(bankOf(x), static_cast<uint32_t>(x.value), a.second) <
               std::tuple(bankOf(y), static_cast<uint32_t>(y.value), b.second);
    });

    std::string out;
    int32_t bank = -1;
    for (const auto& [i, name] : lines) {
        const LinkSymbol& symbol = result.symbols[i];
        // The format has no page per label: a comment line says which follow.
        if (bankOf(symbol) != bank) {
            bank = bankOf(symbol);
            out += linkFormat("; bank %d\n", bank);
        }
        out += name + linkFormat(" = $%04X\n", static_cast<uint32_t>(symbol.value) & (LinkMemorySize - 1));
    }
    return out;
}
