// The converter's first stage: reads the main file and its includes as the
// dialect's preprocessor does (#include, #define with and without
// arguments, #defcont, #undefine, #ifdef/#ifndef/#if/#elif/#else/#endif,
// #macro with clr()/wr()/run()/concat()/eval(), anonymous labels, '\'
// between statements, #incbin) and hands on one tree of units: each unit is
// one reading of one file, its statements in order, its includes as child
// units.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/dialect.h"

// Where the converter reads files: the disk, or memory for the fuzzer.
class ConvertFileSystem {
public:
    virtual ~ConvertFileSystem() = default;
    virtual std::optional<std::string> read(const std::string& path) const;
    // The entries of a folder (names only); empty when it is none.
    virtual std::vector<std::string> list(const std::string& folder) const;
};

constexpr int ConvertMaxIncludeDepth = 64;     // nested #include
constexpr int ConvertMaxMacroDepth = 64;       // nested macro expansions
constexpr int ConvertMaxDefineRounds = 40;     // rescans of one text for #define names
constexpr size_t ConvertMaxTextLength = 65536; // one line after #define expansion
constexpr size_t ConvertMaxStatements = 2000000; // all statements of a program
constexpr size_t ConvertMaxLinesRead = 250000;   // all lines read, macro bodies at each expansion too
constexpr size_t ConvertMaxMacroParameters = 9;  // the most a Quorvex macro takes

struct PpLine {
    enum Kind {
        Code,    // a statement to translate: text
        Comment, // text is a whole-line comment (with its ';'), or empty for a blank line
        Include, // unit: the child unit read here
        OsInclude, // the OS include, replaced by the project's ti83plus.inc
        Incbin,  // text: the file's path as read
        Marker,  // text: the original line, reason: why it needs a person
        Equate,  // a #define that becomes an equate: name and text (its value)
        MacroDef,  // a Quorvex macro: name, its parameter count in unit, its statements in args
        MacroCall, // a call of one: name, its arguments in args
        Condition, // text: a Quorvex IF, ELSE or ENDC of a configuration switch
    } kind = Code;
    int file = 0;
    int line = 0;
    std::string text;
    std::string name;
    std::string comment; // the line's comment, on its first statement
    std::string reason;
    bool col0 = false;   // the first statement of a line that starts in column 0
    int unit = -1;
    std::vector<std::string> args;
};

// The parameters of a macro's statements, as the translator sees them.
std::string ppMacroParameter(size_t index); // a name that stands for parameter index (0-based)
std::optional<size_t> ppMacroParameterIndex(const std::string& name);

struct PpUnit {
    int file = 0;
    std::vector<PpLine> lines;
};

struct PpDefine {
    bool function = false;
    std::vector<std::string> params;
    std::string body;
    std::string spelling;
};

struct PpFinding {
    int file = 0;
    int line = 0;
    std::string reason;
};

struct PpOptions {
    Dialect dialect = Dialect::Spasm;
    std::vector<std::string> includeDirs;
    std::vector<std::pair<std::string, std::string>> defines; // -D NAME[=VALUE]
    std::set<std::string> osIncludeNames;                      // lower-case base names, "ti83plus.inc"
    // Whether a name may stand in a Quorvex def(): a switch whose name is
    // not is decided at conversion time.
    std::function<bool(const std::string&)> usableName = [](const std::string&) { return true; };
};

struct PpResult {
    std::vector<std::string> files;   // paths as read, the main file first
    std::vector<std::string> fileBases; // per file: the -I folder it was found through ("" for the main file's tree)
    std::vector<PpUnit> units;        // unit 0 is the main file
    std::map<std::string, PpDefine> defines; // at the end, by lower-case name
    std::vector<PpFinding> findings;  // what needs a person
    std::vector<PpFinding> notes;     // what a reader should know
    std::set<std::string> equateDefines; // lower-case names written as equates
    std::set<std::string> quorvexMacros; // lower-case names of #macro / #define written as Quorvex macros
    std::set<std::string> switches;      // configuration switches left to the assembler (as spelled)
    bool ok = false;                  // the main file was read
};

PpResult preprocess(const std::string& mainFile, const PpOptions& options, const ConvertFileSystem& fs);

// Text helpers shared with the translator.
std::string ppLower(std::string s);
// The code of a line without its comment; the comment (from ';') in comment.
std::string ppSplitComment(const std::string& line, std::string& comment);
// Splits at sep outside strings, character constants and parentheses.
std::vector<std::string> ppSplitTop(const std::string& text, char sep);
std::string ppTrim(const std::string& s);
