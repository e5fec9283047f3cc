/*
 * Builds the converted program in its output folder once for each combination of the checked
 * switches and turns the build errors into findings and marker lines. convertCheck changes into
 * the folder, lets build run the assembler and linker in this process with their output captured,
 * and parses that text into Error records. It changes back before any file is rewritten, since
 * outDir may be relative to the starting folder. Working directory and standard streams belong to
 * the whole process, so nothing else should depend on them meanwhile.
 */
#include "convert/check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/diag.h"
#include "driver/driver.h"
#include "link/link.h"

namespace fs = std::filesystem;

namespace {

struct Error {
    std::string file; // relative to the output folder
    int line = 0;
    std::string text;
};

// Runs fn with standard output and error in a file; returns what it wrote.
template <class Fn>
std::string captured(Fn fn, int& status)
{
    std::FILE* capture = std::tmpfile();
    // Without a capture file fn still runs, writing to the real streams; the caller then has just
    // the status to go by.
    if (!capture) {
        status = fn();
        return "";
    }
    // Flushing first sends text already buffered to the real streams, not into the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(capture), 1);
    dup2(fileno(capture), 2);
    status = fn();
    // What fn left in the buffers has to be flushed before the descriptors are put back, or it
    // would miss the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    std::rewind(capture);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, capture)) > 0;)
        text.append(chunk, n);
    std::fclose(capture);
    return text;
}

// args is taken by value because main receives writable pointers into its strings; they stay valid
// until main returns. The closing null follows the usual argv convention and is not counted in
// argc.
int run(std::vector<std::string> args, int (*main)(int, char**))
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return main(static_cast<int>(args.size()), argv.data());
}

// "*ERROR*\tmain.asm(5) -> x.asm(7) :" then "\tmessage": the innermost place
std::vector<Error> assemblerErrors(const std::string& text)
{
    std::vector<Error> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string tag = diagErrorTag();
        if (line.rfind(tag, 0) != 0)
            continue;
        Error e;
        std::string where = line.substr(tag.size());
        size_t arrow = where.rfind(" -> ");
        if (arrow != std::string::npos)
            where = where.substr(arrow + 4);
        size_t open = where.rfind('('), close = where.rfind(')');
        if (open != std::string::npos && close != std::string::npos && close > open) {
            e.file = where.substr(0, open);
            e.line = std::atoi(where.substr(open + 1, close - open - 1).c_str());
        }
        std::string message;
        // The message is on the line after the tag, so it is consumed here and not scanned for a
        // tag itself.
        if (std::getline(in, message))
            e.text = message.substr(message.find_first_not_of('\t') == std::string::npos ? 0 : message.find_first_not_of('\t'));
        out.push_back(e);
    }
    return out;
}

// "file.asm:6: error: text" (and "NAME.o: error: text")
std::vector<Error> linkerErrors(const std::string& text)
{
    std::vector<Error> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(": error: ");
        if (at == std::string::npos)
            continue;
        Error e;
        std::string where = line.substr(0, at);
        size_t colon = where.rfind(':');
        // Only a place that ends in a digit is split: "file.asm:6" gives file and line, "NAME.o"
        // leaves both unset.
        if (colon != std::string::npos && std::isdigit(static_cast<unsigned char>(where.back()))) {
            e.file = where.substr(0, colon);
            e.line = std::atoi(where.substr(colon + 1).c_str());
        }
        e.text = line.substr(at + 9);
        out.push_back(e);
    }
    return out;
}
} // namespace

namespace {
// One build: the assembler, then the linker; the errors of the first that fails.
std::vector<Error> build(const ConvertOptions& options, const ConvertOutput& out, const std::vector<std::string>& flags)
{
    const std::string object = out.name + ".o", program = out.name + ".8xp";
    int status = 0;
    std::vector<std::string> args{"quorvex", "-w"};
    args.insert(args.end(), flags.begin(), flags.end());
    // The main source is named relative to the output folder, the current one by now, so the
    // include folder has to be absolute.
    args.insert(args.end(), {"-i" + options.includeFolder, "-o" + object, out.mainSource});
    std::string text = captured([&] { return run(args, assemblerMain); }, status);
    std::vector<Error> errors = assemblerErrors(text);
    // A failure that printed no recognisable error still needs an entry, because an empty list
    // means the configuration builds.
    if (status != 0 && errors.empty())
        errors.push_back({out.mainSource, 0, "the assembler stopped"});
    if (status == 0) {
        text = captured([&] { return run({"quorvex-link", "-n", out.name, "-o", program, object}, linkMain); }, status);
        errors = linkerErrors(text);
        if (status != 0 && errors.empty())
            errors.push_back({out.mainSource, 0, "the linker stopped"});
    }
    std::error_code ec;
    // Runs after failures too; the error code absorbs a file that was not produced.
    fs::remove(object, ec);
    fs::remove(program, ec);
    return errors;
}
} // namespace

bool convertCheck(const std::string& outDir, const ConvertOptions& options, ConvertOutput& out)
{
    std::error_code ec;
    fs::path previous = fs::current_path(ec);
    if (ec || chdir(outDir.c_str()) != 0)
        return false;
    // With switches left to the assembler, each configuration they make
    // is a program of its own: every one is built, up to a limit. Some
    // programs need exactly one of their switches; what must hold is that
    // both sides of every switch build in some configuration. A
    // configuration on a side that never builds is reported with its
    // errors; other configurations that fail are noted.
    const size_t checked = std::min(out.switches.size(), ConvertMaxCheckedSwitches);
    // Each bit of mask stands for one switch, defined when set: two switches give masks 0 to 3,
    // and mask 2 defines just the second.
    const size_t count = size_t{1} << checked;
    std::vector<std::vector<Error>> results(count);
    std::vector<std::string> labels(count);
    for (size_t mask = 0; mask < count; mask++) {
        std::vector<std::string> flags;
        for (size_t i = 0; i < checked; i++)
            if (mask & (size_t{1} << i)) {
                flags.push_back("-d" + out.switches[i]);
                labels[mask] += (labels[mask].empty() ? "" : " ") + flags.back();
            }
        results[mask] = build(options, out, flags);
    }
    std::vector<bool> sideBuilds(2 * checked, false); // [2i]: switch i undefined, [2i+1]: defined
    for (size_t mask = 0; mask < count; mask++)
        if (results[mask].empty())
            for (size_t i = 0; i < checked; i++)
                sideBuilds[2 * i + ((mask >> i) & 1)] = true;
    bool anyBuilds = false;
    for (const std::vector<Error>& r : results)
        anyBuilds = anyBuilds || r.empty();
    std::vector<Error> errors;
    std::set<std::string> seen;
    std::string alsoFailing;
    for (size_t mask = 0; mask < count; mask++) {
        if (results[mask].empty())
            continue;
        // If masks 1 and 2 of two switches build while 0 and 3 fail, all four sides build
        // somewhere, so 0 and 3 are merely noted. If nothing builds, every failure is reported,
        // which also covers a program without switches.
        bool needed = !anyBuilds;
        for (size_t i = 0; i < checked; i++)
            needed = needed || !sideBuilds[2 * i + ((mask >> i) & 1)];
        if (!needed) {
            alsoFailing += (alsoFailing.empty() ? "" : ", ") + (mask ? labels[mask] : std::string("no switch defined"));
            continue;
        }
        for (Error e : results[mask]) {
            // an error every failing configuration shares is reported once
            if (!seen.insert(e.file + ":" + std::to_string(e.line) + ":" + e.text).second)
                continue;
            if (mask)
                e.text = "with " + labels[mask] + ": " + e.text;
            errors.push_back(e);
        }
    }
    if (!alsoFailing.empty())
        out.notes.push_back("the converted program builds with each switch defined and not defined, not with " +
                            alsoFailing);
    // Has to come before the files are written below, as a relative outDir would otherwise be
    // resolved inside itself.
    if (chdir(previous.c_str()) != 0)
        return false;
    if (checked < out.switches.size()) {
        std::string rest;
        for (size_t i = checked; i < out.switches.size(); i++)
            rest += (rest.empty() ? "'" : ", '") + out.switches[i] + "'";
        out.findings.push_back({out.mainSource, 0, "only the configurations of the first " + std::to_string(checked) +
                                           " switches were built; those with " + rest + " defined were not checked"});
        // Unchecked configurations alone raise the status, even when every build made here
        // succeeded.
        out.status = 1;
    }
    if (errors.empty())
        return true;
    // the assembler names a file by its name as included: find it among
    // the files written
    for (Error& e : errors) {
        bool known = false;
        for (const ConvertFile& f : out.files)
            known = known || f.path == e.file;
        if (!known)
            for (const ConvertFile& f : out.files)
                if (fs::path(f.path).filename() == fs::path(e.file).filename())
                    e.file = f.path;
    }
    // the marker goes above the line; lines of one file from the bottom up
    std::map<std::string, std::vector<const Error*>> byFile;
    for (const Error& e : errors) {
        out.findings.push_back({e.file, e.line, "the converted program does not build here: " + e.text});
        // The map points into errors, which must not grow or be reordered from here on.
        byFile[e.file].push_back(&e);
    }
    for (ConvertFile& f : out.files) {
        auto it = byFile.find(f.path);
        // Copied files are skipped: their contents come from copyFrom, not from text.
        if (it == byFile.end() || !f.copyFrom.empty())
            continue;
        std::vector<std::string> lines;
        std::istringstream in(f.text);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        std::vector<const Error*> es = it->second;
        std::sort(es.begin(), es.end(), [](const Error* a, const Error* b) { return a->line > b->line; });
        for (const Error* e : es) {
            // A line of 0 or one past the end puts the marker at the top of the file.
            size_t at = e->line >= 1 && static_cast<size_t>(e->line) <= lines.size() ? e->line - 1 : 0;
            lines.insert(lines.begin() + at, std::string(ConvertMarker) + " does not build: " + e->text);
        }
        f.text.clear();
        for (const std::string& l : lines)
            f.text += l + "\n";
        std::ofstream o(fs::path(outDir) / f.path, std::ios::binary);
        o << f.text;
    }
    out.status = 1;
    return true;
}
