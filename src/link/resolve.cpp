// Symbol resolution. Exports are global to the link, local symbols belong
// to their own object, an import takes the value of the export of its name.
#include <unordered_map>

#include "link/internal.h"

LinkSymbolTable linkResolve(LinkResult& result)
{
    LinkSymbolTable table;
    table.values.resize(result.objects.size());
    table.states.resize(result.objects.size());
    struct Exporter {
        std::size_t object, symbol;
    };
    std::unordered_map<std::string, Exporter> exports;

    for (std::size_t o = 0; o < result.objects.size(); ++o) {
        const std::vector<ObjReadSymbol>& symbols = result.objects[o].file.symbols;
        table.values[o].resize(symbols.size());
        table.states[o].assign(symbols.size(), LinkSymbolState::Known);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const ObjReadSymbol& symbol = symbols[i];
            if (symbol.type == ObjSymbolType::ImportedSymbol)
                continue;
            LinkValue& value = table.values[o][i];
            LinkSymbol listed{symbol.name, o, LinkSymbolKind::Local, -1, symbol.value};
            if (symbol.type == ObjSymbolType::ExportedSymbol)
                listed.kind = LinkSymbolKind::Exported;
            if (symbol.section < 0) {
                value.value = symbol.value;
                listed.kind = LinkSymbolKind::Constant;
            } else {
                std::size_t s = result.firstSection[o] + static_cast<std::size_t>(symbol.section);
                const LinkSection& section = result.sections[s];
                if (!section.placed)
                    table.states[o][i] = LinkSymbolState::Unplaced;
                value.value = static_cast<int32_t>(section.address + static_cast<uint32_t>(symbol.value));
                value.bank = section.bank < 0 ? 0 : section.bank;
                listed.section = static_cast<int32_t>(s);
                listed.value = value.value;
            }
            if (symbol.name != "@")
                result.symbols.push_back(std::move(listed));
            if (symbol.type != ObjSymbolType::ExportedSymbol)
                continue;
            auto [first, fresh] = exports.try_emplace(symbol.name, Exporter{o, i});
            if (!fresh)
                linkReport(result.diag, LinkSeverity::Error, result.objects[o].name, "'%s' is exported by %s and by %s",
                           objShowName(symbol.name).c_str(), result.objects[first->second.object].name.c_str(),
                           result.objects[o].name.c_str());
        }
    }

    for (std::size_t o = 0; o < result.objects.size(); ++o) {
        const std::vector<ObjReadSymbol>& symbols = result.objects[o].file.symbols;
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (symbols[i].type != ObjSymbolType::ImportedSymbol)
                continue;
            auto found = exports.find(symbols[i].name);
            if (found == exports.end()) {
                table.states[o][i] = LinkSymbolState::Unresolved;
                continue;
            }
            table.values[o][i] = table.values[found->second.object][found->second.symbol];
            table.states[o][i] = table.states[found->second.object][found->second.symbol];
        }
    }
    return table;
}
