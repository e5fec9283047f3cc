// Whole text files written beside the object: the listing, the make rule.
#pragma once
#include <string>

// Writes text to a temporary name beside name and renames it into place,
// so a reader never sees half a file and a failed write leaves nothing
// (an existing file of that name stays as it was). False on any failure.
bool outWriteWhole(const std::string& name, const std::string& text);
