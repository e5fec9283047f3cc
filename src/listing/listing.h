// The listing: one row per source line of pass 2 as it was assembled, with
// the section, offset and bytes of the line, then the sections and the
// symbols. Fed by hooks at the places that know lines (the parser), bodies
// and skipped branches (block capture) and contexts (the context stack's
// observer); each hook is behind listActive, so without a listing they cost
// one test of a flag.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// True while pass 2 gathers rows for a listing.
extern bool listActive;

// Bytes of one row; a line that made more continues on further rows.
constexpr int ListBytesPerRow = 8;
// Widest name column of the symbol table; longer names widen their row only.
constexpr std::size_t ListNameColumn = 24;

void listSetOutputName(const char* name);
bool listRequested();
const std::string& listOutputName();
// Pass 2 has opened the main file: rows start with its first line.
void listBeginPass(const char* sourceName);
// The parser completed a line.
void listLineDone();
// A MACRO or REPT body is taken in from start, in the current buffer.
void listCaptured(const char* start);
// The body taken in last is the macro name's.
void listMacroDefined(std::string_view name);
// An IF branch from start to end of the current buffer is passed over.
void listSkipped(const char* start, const char* end);
// Rows go to the listing's OutputFile (base/files.h) as they are made: a
// temporary file beside it, or a device as it stands. listWrite adds the
// sections and the symbols and puts it in place; false when it cannot be
// written, with the reason in listError. Rows stop being gathered.
bool listWrite();
const std::string& listError();
// Drops the temporary file of a run that ends before listWrite.
void listDiscard();
void resetListing();
