// The linker's stages, called in this order by linkObjects. Not part of
// the interface: link.h is.
#pragma once
#include "link/link.h"

// Makes result.sections (link order, first labels) and places them: origins,
// first fit in the areas and Flash pages, overflow and overlaps.
void linkPlace(LinkResult& result);
// Gives every symbol its value, resolves imports against the exports and
// reports duplicate exports; fills result.symbols. values[o][i] is symbol i
// of object o as a patch program sees it, with its state in states[o][i].
enum class LinkSymbolState : uint8_t {
    Known,
    Unplaced,   // in a section that found no room: already reported
    Unresolved, // an import that no object exports
};
struct LinkSymbolTable {
    std::vector<std::vector<LinkValue>> values;
    std::vector<std::vector<LinkSymbolState>> states;
};
LinkSymbolTable linkResolve(LinkResult& result);
// Evaluates and writes every patch into its section's data.
void linkPatch(LinkResult& result, const LinkSymbolTable& table);
// Builds result.image and result.pages from the patched data.
void linkBuildImages(LinkResult& result);
