// quorvex-convert: brings a program written for the TI community's
// assemblers (the spasm, TASM and Brass dialects) over to Quorvex, so that
// it assembles and links to the same bytes.
//
//   convertProgram  main file + options  ->  Quorvex sources, a Makefile, a report
//   convertMain     the quorvex-convert program
//
// The stages: preprocess.h reads the files as the dialect's preprocessor
// does; translate.h turns each statement into Quorvex lines; this stage
// knows the program's names (the defining spelling, keywords renamed),
// places the program header and writes the files.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "convert/dialect.h"
#include "convert/preprocess.h"

struct ConvertOptions {
    Dialect dialect = Dialect::Spasm;
    std::vector<std::string> includeDirs;                      // -I
    std::vector<std::pair<std::string, std::string>> defines;  // -D NAME[=VALUE]
    std::string name;          // --name; empty: the main file's base name in upper case
    std::string includeFolder; // the project's include folder (ti83plus.inc, ticompat.inc), ends in '/'
};

struct ConvertFinding {
    std::string file; // as read
    int line = 0;
    std::string reason;
};

struct ConvertFile {
    std::string path;  // relative to the output folder
    std::string text;
    std::string copyFrom; // non-empty: a binary file copied as it is (#incbin)
};

struct ConvertOutput {
    std::vector<ConvertFile> files;       // the sources, the Makefile, the report, copied data
    std::vector<ConvertFinding> findings; // what needs a person (also marked in the sources)
    std::vector<std::string> notes;       // renames and other facts a reader should know
    std::vector<std::string> switches;    // #ifdef names left to the assembler (-dNAME)
    std::vector<std::string> inputs;      // every file read, as read (sources and #incbin data)
    std::string mainSource;               // relative path of the converted main file
    std::string name;                     // the program's name
    std::string report;                   // the report's text
    int status = 0;                       // 0: nothing needs a person; 1: something does
};

ConvertOutput convertProgram(const std::string& mainFile, const ConvertOptions& options,
                             const ConvertFileSystem& fs = ConvertFileSystem());

// The marker that starts a line the converter could not convert.
constexpr const char* ConvertMarker = "; CONVERT:";
constexpr const char* ConvertReportName = "convert-report.txt"; // in the output folder

// The report's text for out's findings and notes; and the same put into
// out (its report and its report file) after findings were added.
std::string convertReportText(const ConvertOutput& out, const std::string& mainFile, const ConvertOptions& options);
void convertUpdateReport(ConvertOutput& out, const std::string& mainFile, const ConvertOptions& options);

int convertMain(int argc, char** argv);
