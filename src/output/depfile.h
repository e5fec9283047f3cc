// The make rule of a run: the object depends on the main source and on
// every file INCLUDE and INCBIN opened.
#pragma once
#include <string>

class OutputFile;

void depSetOutputName(const char* name);
bool depRequested();
const std::string& depOutputName();
// The rule's target: the object name, or without one the source name
// with its last extension replaced by ".o".
std::string depTargetName(const std::string& sourceName);
// Escapes a name for a make rule: blanks and '#' with a backslash, '$'
// doubled.
std::string depEscape(const std::string& name);
// "target: main deps...\n" and an empty rule for each file opened by
// INCLUDE and INCBIN (openedFiles), so a deleted one does not stop make.
std::string depRule(const std::string& sourceName, const std::string& mainFile);
// Writes the rule to the named file through out, finished but not yet in
// place: the driver commits it once the object is written. False when it
// cannot be written (out.error() says why; nothing is left behind).
bool depWrite(const std::string& sourceName, const std::string& mainFile, OutputFile& out);
void resetDepFile();
