// The text form of an object file, shown by quorvex-dump and used to show
// how two object files differ.
#pragma once
#include <string>
#include <string_view>

#include "reader/reader.h"

// Bytes per line of a section's hex dump.
constexpr std::size_t DumpBytesPerLine = 16;

// The whole dump of a parsed object: header line, one line per symbol, one
// block per section with its data and patches. Stable and diff-friendly:
// one fact per line, nothing aligned across lines.
std::string objReadDumpText(const ObjReadFile& object);

// The dump of raw object bytes, or the single line "error: <reader error>\n"
// when they do not form an object file.
std::string objReadDump(std::string_view bytes);

// The quorvex-dump program: returns its exit status (0, or 1 for a usage
// error, an unreadable or a malformed file). Prints to standard output.
int objReadDumpMain(int argc, char** argv);
