// The names of the shipped TI-83 Plus include, read from the file the first time a hint asks.
#include "parser/incnames.h"

#include <fstream>
#include <sstream>

#include "input/buffer.h"
#include "input/shipped.h"
#include "lexer/scanner.h"

// The grammar's token codes by name (the value record comes first).
#include "grammar.hpp"

namespace {

// "NAME equ $4540" or "NAME: macro", by the line's tokens.
void readLine(std::string_view line, std::vector<IncludeName>& names)
{
    const std::vector<LineToken> tokens = lineTokens(line);
    if (tokens.empty() || tokens[0].code != tok::Label)
        return;
    const std::string name(line.substr(tokens[0].start, tokens[0].length));
    std::size_t i = 1;
    if (i < tokens.size() && tokens[i].code == ':')
        i++;
    if (i + 1 == tokens.size() && tokens[i].code == D_MACRO)
        names.push_back({name, 0, true});
    else if (i + 2 == tokens.size() && tokens[i].code == D_EQU && tokens[i + 1].code == tok::Number)
        names.push_back({name, numberFromText(line.data() + tokens[i + 1].start, tokens[i + 1].length), false});
}

std::vector<IncludeName> readNames()
{
    std::vector<IncludeName> names;
    const std::string& folder = shippedIncludeFolder();
    if (folder.empty())
        return names;
    std::ifstream file(folder + ShippedIncludeFile, std::ios::binary);
    if (!file)
        return names;
    std::ostringstream content;
    content << file.rdbuf();
    std::string text = content.str();
    normaliseText(text.data()); // comments become blanks
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        readLine(std::string_view(text).substr(start, end - start), names);
        start = end + 1;
    }
    return names;
}

} // namespace

const std::vector<IncludeName>& shippedIncludeNames()
{
    static const std::vector<IncludeName> names = readNames();
    return names;
}

const IncludeName* findShippedName(std::string_view name)
{
    for (const IncludeName& entry : shippedIncludeNames())
        if (entry.name == name)
            return &entry;
    return nullptr;
}

bool isShippedRoutine(const IncludeName& name)
{
    return !name.macro && name.name.size() > 1 && name.name[0] == '_';
}
