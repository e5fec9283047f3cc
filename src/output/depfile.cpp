// The make rule: its target, the escaping of names, and the file written after a clean run.
#include "output/depfile.h"

#include <filesystem>

#include "base/files.h"
#include "input/context.h"
#include "output/object.h"

namespace {
std::string depOutputFileName;
}

void depSetOutputName(const char* name)
{
    depOutputFileName = name;
}

const std::string& depOutputName()
{
    return depOutputFileName;
}

bool depRequested()
{
    return !depOutputFileName.empty();
}

std::string depTargetName(const std::string& sourceName)
{
    if (!objOutputName().empty())
        return objOutputName();
    // Only the last component's extension: "v1.2/prog" becomes "v1.2/prog.o".
    return std::filesystem::path(sourceName).replace_extension(".o").string();
}

std::string depEscape(const std::string& name)
{
    std::string escaped;
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '#')
            escaped += '\\';
        else if (c == '$')
            escaped += '$';
        escaped += c;
    }
    return escaped;
}

std::string depRule(const std::string& sourceName, const std::string& mainFile)
{
    std::string rule = depEscape(depTargetName(sourceName)) + ": " + depEscape(mainFile);
    // The main file already leads the list and must not appear twice.
    for (const std::string& file : openedFiles)
        if (file != mainFile) {
            rule += ' ';
            rule += depEscape(file);
        }
    rule += '\n';
    // The main file gets no empty rule, so make still reports it when it is missing.
    for (const std::string& file : openedFiles)
        if (file != mainFile) {
            rule += '\n';
            rule += depEscape(file);
            rule += ":\n";
        }
    return rule;
}

bool depWrite(const std::string& sourceName, const std::string& mainFile, OutputFile& out)
{
    return out.open(depOutputFileName) && out.write(depRule(sourceName, mainFile)) && out.finish();
}

void resetDepFile()
{
    depOutputFileName.clear();
}
