// The converter's last stage: the written program is assembled and linked
// with the project's own assembler and linker, in this process. Each error
// they report becomes a finding at the converted line, marked there, so a
// program that does not build never passes for converted.
#pragma once
#include <string>

#include "convert/convert.h"

constexpr size_t ConvertMaxCheckedSwitches = 4; // switches whose every configuration the check builds

// Builds NAME.8xp's object and file in outDir (and removes them again);
// adds a finding and a marker line for each error; rewrites the files and
// the report it touches. False when the folder cannot be used.
bool convertCheck(const std::string& outDir, const ConvertOptions& options, ConvertOutput& out);
