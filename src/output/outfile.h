// Whole text files written beside the object: the listing, the make rule.
#pragma once
#include <string>

// Writes text through base/files.h's OutputFile: a reader never sees half
// a file and a failed write leaves nothing (an existing file of that name
// stays as it was). False on any failure, with the reason in error.
bool outWriteWhole(const std::string& name, const std::string& text, std::string& error);
bool outWriteWhole(const std::string& name, const std::string& text);
