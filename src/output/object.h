// The relocatable object file writer.
#pragma once
#include <cstdint>
#include <string>

struct Section;

void objSetOutputName(const char* name);
const std::string& objOutputName();
class OutputFile;

// Writes the object file to file when a name was given (else only builds
// it, for its errors), finished but not yet in place: objCommit puts it
// there, so the driver can commit the make rule first. A failed write is
// fatal, with the reason; the unwinding drops the temporary.
void objWrite(OutputFile& file);
// Puts the object written by objWrite in place (nothing without a name);
// a failed rename is fatal, with the reason, and leaves nothing.
void objCommit(OutputFile& file);
// The whole object file as bytes (what objWrite writes).
std::string objImage();
uint32_t objSectionIndex(const Section* section);
// -L: the object carries every label the source defines, as local symbols
// after the ones patches and exports need (see patchCollectLabels).
void objSetKeepAllLabels(bool keep);
bool objKeepsAllLabels();
void resetObject();
