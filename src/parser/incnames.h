// The names of the shipped TI-83 Plus include (input/shipped.h), read from
// the file itself the first time a hint asks: its equates with their
// values and its macros. The hints name them for a name that is not
// defined, a macro that does not exist, and a call of an OS routine.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* ShippedIncludeFile = "ti83plus.inc";

struct IncludeName {
    std::string name;
    int32_t value; // an equate's; 0 for a macro
    bool macro;
};

// In the file's order; empty when the file cannot be read.
const std::vector<IncludeName>& shippedIncludeNames();
// The entry of that exact name, or null.
const IncludeName* findShippedName(std::string_view name);
// An OS routine: an equate the include names with a leading '_', called
// through the bcall macro.
bool isShippedRoutine(const IncludeName& name);
