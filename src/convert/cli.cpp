// The quorvex-convert program: options, the files written, the exit status.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "convert/check.h"
#include "convert/convert.h"

namespace fs = std::filesystem;

namespace {
// Also returned when a file cannot be read or written, or the output folder cannot be used.
constexpr int StatusUsage = 2;
constexpr size_t ProgramNameMax = 8; // a TI program's name

const char* const usageText =
    "Usage: quorvex-convert [options] main-file\n"
    "Converts a program written for the spasm, TASM or Brass assemblers to Quorvex sources.\n"
    "Options:\n"
    "  -o DIR             write the sources, a Makefile and convert-report.txt into DIR (required)\n"
    "  --dialect NAME     spasm (the default), tasm or brass\n"
    "  -I DIR             a folder to search for #include files (also -IDIR)\n"
    "  -D NAME[=VALUE]    define NAME before the first line (also -DNAME)\n"
    "  --name NAME        the program's name (default: the main file's base name in upper case)\n"
    "  --include-folder DIR  the folder of Quorvex's ti83plus.inc and ticompat.inc\n"
    "  --no-check         do not assemble and link the result to check it\n"
    "  -h, --help         this text\n"
    "Exit status: 0 when nothing needs a person, 1 when the report lists something, 2 on a usage error.\n";

// Returns the status so that a caller can print the reason and leave in one statement.
int usage(const std::string& why)
{
    std::cerr << "quorvex-convert: " << why << "\n" << usageText;
    return StatusUsage;
}

// Looks beside the running program, found through Linux's /proc: a program in /usr/bin first tries
// /usr/share/quorvex/include, then /usr/include. A folder counts only if it holds ti83plus.inc.
// The fallback is relative to the current folder.
std::string defaultIncludeFolder()
{
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec)
        return "include/";
    fs::path dir = exe.parent_path();
    for (const fs::path& c : {dir / ".." / "share" / "quorvex" / "include", dir / ".." / "include"})
        if (fs::is_regular_file(c / "ti83plus.inc", ec))
            return fs::path(c).lexically_normal().string() + "/";
    return "include/";
}

bool writeFile(const fs::path& path, const std::string& text)
{
    std::error_code ec;
    // The error code is not examined: if the folder is missing, opening the file fails and the
    // stream tests false.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream o(path, std::ios::binary);
    o << text;
    return static_cast<bool>(o);
}
} // namespace

// Works in a fixed order: read the options, convert in memory, compare all targets with the
// inputs, write, check, then print the report. A later step relies on the earlier ones, above all
// the check, which builds the files on disk.
int convertMain(int argc, char** argv)
{
    ConvertOptions opt;
    std::string outDir, mainFile;
    bool noCheck = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Returns 0 when the argument is another option, 1 when v was filled and -1 when the value
        // is missing. A separate value is consumed by advancing i, even if it starts with a dash.
        auto value = [&](const char* opt, std::string& v) {
            size_t n = std::strlen(opt);
            if (a == opt) {
                if (i + 1 >= argc)
                    return -1;
                v = argv[++i];
                return 1;
            }
            if (a.rfind(opt, 0) == 0 && a.size() > n) {
                // An equals sign is skipped only for long options: "--name=DEMO" gives DEMO, while
                // "-DX=1" gives X=1 for the define code to split.
                v = a.substr(n + (a[n] == '=' && opt[1] == '-' ? 1 : 0));
                return 1;
            }
            return 0;
        };
        std::string v;
        int r;
        if (a == "--no-check") {
            noCheck = true;
            continue;
        }
        if (a == "-h" || a == "--help") {
            std::cout << usageText;
            return 0;
        }
        if ((r = value("--dialect", v))) {
            if (r < 0)
                return usage("--dialect needs a name");
            auto d = dialectByName(v);
            if (!d)
                return usage("unknown dialect '" + v + "' (spasm, tasm or brass)");
            opt.dialect = *d;
        } else if ((r = value("--name", v))) {
            if (r < 0)
                return usage("--name needs a name");
            // Starting with v non-empty keeps v[0] valid; the loop then rejects lower case, so
            // "Demo" fails at its second letter.
            bool valid = !v.empty() && v.size() <= ProgramNameMax && std::isupper(static_cast<unsigned char>(v[0]));
            for (char c : v)
                valid = valid && (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)));
            if (!valid)
                return usage("invalid program name \"" + v + "\": 1 to 8 upper-case letters and digits, the first a letter");
            opt.name = v;
        } else if ((r = value("--include-folder", v))) {
            if (r < 0)
                return usage("--include-folder needs a folder");
            opt.includeFolder = v.empty() || v.back() == '/' ? v : v + "/";
        } else if ((r = value("-I", v))) {
            if (r < 0)
                return usage("-I needs a folder");
            opt.includeDirs.push_back(v);
        } else if ((r = value("-D", v))) {
            if (r < 0 || v.empty())
                return usage("-D needs a name");
            size_t eq = v.find('=');
            // "LEVEL=3" is split at the first equals sign into LEVEL and 3; without one the value
            // is empty.
            opt.defines.push_back({v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1)});
        } else if ((r = value("-o", v))) {
            if (r < 0)
                return usage("-o needs a folder");
            outDir = v;
        } else if (a.size() > 1 && a[0] == '-')
            return usage("unknown option " + a);
        else if (!mainFile.empty())
            return usage("more than one main file: " + mainFile + " and " + a);
        else
            mainFile = a;
    }
    if (mainFile.empty())
        return usage("no main file");
    if (outDir.empty())
        return usage("no output folder (-o DIR)");
    if (opt.includeFolder.empty())
        opt.includeFolder = defaultIncludeFolder();
    std::error_code ec;
    // Made absolute now because convertCheck changes the working directory before the assembler
    // uses this folder.
    opt.includeFolder = fs::absolute(opt.includeFolder, ec).lexically_normal().string();
    if (opt.includeFolder.empty() || opt.includeFolder.back() != '/')
        opt.includeFolder += "/";
    if (!fs::is_regular_file(mainFile, ec)) {
        std::cerr << "quorvex-convert: cannot read " << mainFile << "\n";
        return StatusUsage;
    }
    ConvertOutput out = convertProgram(mainFile, opt);
    // nothing is written when a file would take the place of one read
    for (const ConvertFile& f : out.files) {
        fs::path p = fs::path(outDir) / f.path;
        for (const std::string& in : out.inputs)
            if (fs::exists(p, ec) && fs::equivalent(p, in, ec)) {
                std::cerr << "quorvex-convert: " << p.string() << " would write over the input " << in
                          << "; choose another output folder\n";
                return StatusUsage;
            }
    }
    for (const ConvertFile& f : out.files) {
        fs::path p = fs::path(outDir) / f.path;
        bool ok;
        if (!f.copyFrom.empty()) {
            fs::create_directories(p.parent_path(), ec);
            // Files with copyFrom are copied from disk as they are, and an earlier result is
            // replaced, so a conversion can be repeated into the same folder.
            ok = fs::copy_file(f.copyFrom, p, fs::copy_options::overwrite_existing, ec);
        } else
            ok = writeFile(p, f.text);
        if (!ok) {
            std::cerr << "quorvex-convert: cannot write " << p.string() << "\n";
            return StatusUsage;
        }
    }
    // Without a main source there is nothing to hand to the assembler, so the check is skipped as
    // with --no-check.
    if (!noCheck && !out.mainSource.empty()) {
        if (!convertCheck(outDir, opt, out)) {
            std::cerr << "quorvex-convert: cannot work in " << outDir << "\n";
            return StatusUsage;
        }
        // The check may have added findings, notes and a new status, so the report is brought up
        // to date before it is saved and printed.
        convertUpdateReport(out, mainFile, opt);
        writeFile(fs::path(outDir) / ConvertReportName, out.report);
    }
    std::cout << out.report;
    return out.status;
}
