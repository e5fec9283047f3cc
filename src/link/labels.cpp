// The label file of an emulator's debugger: one "NAME = $XXXX" line per
// address symbol, so that breakpoints and disassembly show names. The
// format has no page per label: the emulator puts every label of the Flash
// window on one page (an app's page 0, the app found by the file's name),
// so the labels of banked sections are written as comments, under a line
// naming their bank (for an app: their page), where they mislead nothing.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "link/link.h"
#include "link/ti8xk.h"

namespace {

// What a name carried by several objects is prefixed with in each: the
// object's stem, and its place in the link where two objects share a stem.
std::vector<std::string> linkLabelQualifiers(const LinkResult& result)
{
    std::map<std::string, std::size_t> stems;
    for (const LinkObject& object : result.objects)
        ++stems[link8xkNameFromPath(object.name)];
    std::vector<std::string> qualifiers;
    for (std::size_t o = 0; o < result.objects.size(); ++o) {
        std::string stem = link8xkNameFromPath(result.objects[o].name);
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

std::string linkWriteLabels(const LinkResult& result, std::optional<LinkFormatId> format)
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
    const char* const space = format == LinkFormatId::Ti8xk ? "page" : "bank";
    for (const auto& [i, name] : lines) {
        const LinkSymbol& symbol = result.symbols[i];
        if (bankOf(symbol) != bank) {
            bank = bankOf(symbol);
            out += linkFormat("; %s %d\n", space, bank);
        }
        if (bank >= 0)
            out += "; ";
        out += name + linkFormat(" = $%04X\n", static_cast<uint32_t>(symbol.value) & (LinkMemorySize - 1));
    }
    return out;
}

void linkLabelsCheckOptions(const LinkOptions& options, LinkDiag& diag)
{
    const LinkFormatRow* format = linkChosenFormat(options);
    if (options.labels.empty() || !format || format->id != LinkFormatId::Ti8xk)
        return;
    // The emulator gives page 0's labels to the app whose name (without its
    // trailing blanks) begins the label file's name, in any case.
    std::string app = options.programName ? *options.programName : link8xkNameFromPath(options.output);
    app.erase(app.find_last_not_of(' ') + 1);
    const std::size_t slash = options.labels.find_last_of('/');
    const std::string file = slash == std::string::npos ? options.labels : options.labels.substr(slash + 1);
    auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
    bool matches = file.size() >= app.size();
    for (std::size_t i = 0; matches && i < app.size(); ++i)
        matches = lower(file[i]) == lower(app[i]);
    if (!matches)
        linkReport(diag, LinkSeverity::Warning, LinkProgramName,
                   "the label file '%s' does not begin with the app's name '%s': the emulator gives the labels of "
                   "page 0 to the app whose name begins the file's name",
                   objShowName(options.labels).c_str(), objShowName(app).c_str());
}
