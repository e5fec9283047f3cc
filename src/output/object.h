// The relocatable object file writer.
#pragma once
#include <cstdint>
#include <string>

struct Section;

void objSetOutputName(const char* name);
const std::string& objOutputName();
// Writes the object file when a name was given, through base/files.h's
// OutputFile: a failed write leaves nothing and is fatal, with the reason.
void objWrite();
// The whole object file as bytes (what objWrite writes).
std::string objImage();
uint32_t objSectionIndex(const Section* section);
// -L: the object carries every label the source defines, as local symbols
// after the ones patches and exports need (see patchCollectLabels).
void objSetKeepAllLabels(bool keep);
bool objKeepsAllLabels();
void resetObject();
