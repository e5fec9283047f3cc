// The branch table the linker makes for a Flash application (link/branch.cpp).
#pragma once
#include <string>
#include <string_view>

#include "link/link.h"

// Exported labels with this prefix get an entry without --branch.
constexpr std::string_view LinkFarPrefix = "far_";
// The entry's offset is the constant of the label's name with this prefix.
constexpr std::string_view LinkBranchCallPrefix = "_";
// The generated object, as messages and the map name it.
constexpr const char* LinkBranchObjectName = "branch table";

bool linkIsFarName(const std::string& name);
std::string linkBranchCallName(const std::string& name);

// Before placement: appends the object of the table when settings.app and
// some label needs an entry.
void linkAddBranchTable(LinkResult& result);
// After placement: aligns the entries and gives the offsets their values.
void linkPlaceBranchTable(LinkResult& result);
