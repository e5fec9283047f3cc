// Runs one golden end-to-end case against the assembler binary.
//
//   golden_runner [--extra <arg>]... [--stderr-empty] <quorvex binary> <case folder> <scratch folder> [<input file>]
//
// The case folder is copied into a fresh scratch folder (with the optional
// input file beside it, under its own name), the assembler runs
// there with the arguments listed in `args`, and its standard output, exit
// status and object file are compared with the expected.* files; --extra
// puts arguments in front of those of `args` (the same output is expected),
// --stderr-empty demands an empty standard error whatever expected.stderr
// holds. The format
// of a case is described in README.md beside this file. Exit 0 on pass, 1 on
// any mismatch or broken case.

#include "reader/dump.h"
#include "reader/reader.h"
#include "reader/rpnprint.h"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int GoldenTimeLimitSeconds = 60;
constexpr int GoldenContextLines = 3;         // lines shown around a stdout difference
constexpr std::size_t GoldenWindowBytes = 16; // bytes shown around an object difference
constexpr std::size_t GoldenReadChunk = 65536;
constexpr std::size_t GoldenMaxDiffCells = 4000000; // largest dump pair compared line by line
constexpr std::size_t GoldenLineShown = 240;        // characters shown of one differing line
constexpr std::size_t GoldenStderrShown = 4096;     // stderr bytes echoed on failure
constexpr int GoldenPollMillis = 1000;              // longest wait for output before rechecking the deadline
constexpr int GoldenReapMillis = 10;                // pause between checks for the child's exit

using Bytes = std::string;

struct GoldenFailure {
    std::string message;
};

[[noreturn]] void goldenBroken(const std::string& message)
{
    throw GoldenFailure{message};
}

std::optional<Bytes> goldenReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes goldenRequireFile(const fs::path& path)
{
    auto text = goldenReadFile(path);
    if (!text)
        goldenBroken("cannot read " + path.string());
    return *text;
}

// One argument per line; an empty line is an empty argument, and the final
// line end is optional.
std::vector<std::string> goldenParseArgs(const Bytes& text)
{
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

int goldenParseStatus(const Bytes& text)
{
    std::size_t pos = 0;
    int value = 0;
    try {
        value = std::stoi(text, &pos, 10);
    } catch (const std::exception&) {
        goldenBroken("expected.status does not hold a decimal number");
    }
    for (; pos < text.size(); ++pos)
        if (!std::isspace(static_cast<unsigned char>(text[pos])))
            goldenBroken("expected.status has trailing text after the number");
    return value;
}

// Hex byte pairs separated by blanks or line ends; ';' comments to line end.
Bytes goldenParseHex(const Bytes& text)
{
    Bytes bytes;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (auto semi = line.find(';'); semi != std::string::npos)
            line.erase(semi);
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
                !std::isxdigit(static_cast<unsigned char>(word[1])))
                goldenBroken("expected.hex line " + std::to_string(lineNumber) + ": '" + word +
                             "' is not a hex byte pair");
            bytes.push_back(static_cast<char>(std::stoi(word, nullptr, 16)));
        }
    }
    return bytes;
}

// Consumes `word` at `at`; true when it was there.
bool goldenTake(const std::string& line, std::size_t& at, const char* word)
{
    std::size_t n = std::strlen(word);
    if (line.compare(at, n, word) != 0)
        return false;
    at += n;
    return true;
}

// Consumes an optionally signed run of decimal digits; true when non-empty.
bool goldenTakeNumber(const std::string& line, std::size_t& at)
{
    std::size_t from = at;
    if (at < line.size() && line[at] == '-')
        ++at;
    std::size_t digits = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    if (at == digits)
        at = from;
    return at != from;
}

// Recognises "Success! <n> lines in <s>.<cc> seconds (<m> lines/minute)",
// <m> possibly INFINITY, as the whole line; gives the text of <n>.
bool goldenTimingLine(const std::string& line, std::string& count)
{
    std::size_t at = 0;
    if (!goldenTake(line, at, "Success! "))
        return false;
    std::size_t countStart = at;
    if (!goldenTakeNumber(line, at))
        return false;
    count = line.substr(countStart, at - countStart);
    if (!goldenTake(line, at, " lines in ") || !goldenTakeNumber(line, at) || !goldenTake(line, at, ".") ||
        !goldenTakeNumber(line, at) || !goldenTake(line, at, " seconds ("))
        return false;
    if (!goldenTake(line, at, "INFINITY") && !goldenTakeNumber(line, at))
        return false;
    return goldenTake(line, at, " lines/minute)") && at == line.size();
}

// The timing line's figures vary from run to run; keep only the line count.
Bytes goldenMaskTiming(const Bytes& out)
{
    Bytes masked;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        bool terminated = end != std::string::npos;
        if (!terminated)
            end = out.size();
        std::string line = out.substr(start, end - start);
        std::string count;
        if (goldenTimingLine(line, count))
            line = "Success! " + count + " lines in #.## seconds (# lines/minute)";
        masked += line;
        if (terminated)
            masked += '\n';
        start = end + 1;
    }
    return masked;
}

// Shows control characters so that tabs and stray blanks are visible.
std::string goldenVisible(const std::string& line)
{
    std::string shown;
    for (unsigned char c : line) {
        if (c == '\t')
            shown += "\\t";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\\')
            shown += "\\\\";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else
            shown += static_cast<char>(c);
    }
    return shown;
}

// Splits into lines, each keeping whether it ended with a line feed.
std::vector<std::string> goldenLines(const Bytes& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(goldenVisible(text.substr(start)) + "   [no line end]");
            break;
        }
        lines.push_back(goldenVisible(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

std::string goldenClip(const std::string& line)
{
    if (line.size() <= GoldenLineShown)
        return line;
    return line.substr(0, GoldenLineShown) + "[... " + std::to_string(line.size() - GoldenLineShown) + " more]";
}

void goldenPrintStdoutDifference(const Bytes& expected, const Bytes& actual, const char* stream = "stdout")
{
    auto want = goldenLines(expected);
    auto got = goldenLines(actual);
    std::size_t first = 0;
    while (first < want.size() && first < got.size() && want[first] == got[first])
        ++first;
    std::printf("%s differs at line %zu (expected %zu lines, actual %zu lines):\n", stream, first + 1, want.size(),
                got.size());
    std::size_t from = first > GoldenContextLines ? first - GoldenContextLines : 0;
    for (std::size_t i = from; i < first; ++i)
        std::printf("    %4zu  %s\n", i + 1, goldenClip(want[i]).c_str());
    auto side = [&](const char* label, const std::vector<std::string>& lines) {
        std::printf("  %s:\n", label);
        std::size_t to = std::min(lines.size(), first + GoldenContextLines);
        if (first >= lines.size())
            std::printf("  > %4zu  [end of output]\n", first + 1);
        for (std::size_t i = first; i < to; ++i)
            std::printf("  %c %4zu  %s\n", i == first ? '>' : ' ', i + 1, goldenClip(lines[i]).c_str());
    };
    side("expected", want);
    side("actual", got);
}

void goldenPrintWindow(const char* label, const Bytes& bytes, std::size_t from, std::size_t mark)
{
    std::printf("  %-8s %06zx:", label, from);
    for (std::size_t i = from; i < from + GoldenWindowBytes && i < bytes.size(); ++i) {
        unsigned value = static_cast<unsigned char>(bytes[i]);
        if (i == mark)
            std::printf(" [%02x]", value);
        else
            std::printf(" %02x", value);
    }
    if (from + GoldenWindowBytes > bytes.size() && mark >= bytes.size())
        std::printf(" [end]");
    std::printf("\n");
}

// Prints how the object file differs from the expected bytes. A decoded,
// record-by-record comparison of the two files can be added here.
// Prints the two dumps as a line difference (longest common subsequence),
// so a mismatch reads as "this symbol, this patch" rather than as bytes.
void printDumpDifference(const Bytes& expected, const Bytes& actual)
{
    const std::vector<std::string> a = goldenLines(objReadDump(expected));
    const std::vector<std::string> b = goldenLines(objReadDump(actual));
    if (a.size() * b.size() > GoldenMaxDiffCells) {
        std::printf("(dumps too long to compare line by line)\n");
        return;
    }
    std::vector<std::vector<uint32_t>> common(a.size() + 1, std::vector<uint32_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::printf("dump difference (- expected, + actual):\n");
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (j < b.size() && (i == a.size() || common[i][j + 1] >= common[i + 1][j])) {
            std::printf("+ %s\n", b[j++].c_str());
        } else {
            std::printf("- %s\n", a[i++].c_str());
        }
    }
}

void printObjectDifference(const std::string& name, const Bytes& expected, const Bytes& actual)
{
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
        ++first;
    std::printf("object file '%s' differs at offset %zu (0x%zx); expected %zu bytes, actual %zu bytes\n", name.c_str(),
                first, first, expected.size(), actual.size());
    std::size_t from = first > GoldenWindowBytes / 2 ? first - GoldenWindowBytes / 2 : 0;
    goldenPrintWindow("expected", expected, from, first);
    goldenPrintWindow("actual", actual, from, first);
    printDumpDifference(expected, actual);
}

// ---- Annotated hex of an object file, the form of expected.hex ----

void annotateBytes(const uint8_t* bytes, std::size_t n, const std::string& comment)
{
    std::string line;
    char hex[4];
    for (std::size_t i = 0; i < n; i++) {
        std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
        line += hex;
    }
    while (line.size() < 3 * 4 + 2)
        line += ' ';
    std::printf("%s; %s\n", line.c_str(), comment.c_str());
}

void annotateLong(int64_t value, const std::string& comment)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    annotateBytes(b, 4, comment);
}

void annotateString(const std::string& text, const std::string& what)
{
    std::string bytes = text;
    bytes.push_back('\0');
    for (std::size_t at = 0; at < bytes.size(); at += GoldenWindowBytes) {
        const std::size_t n = std::min<std::size_t>(GoldenWindowBytes, bytes.size() - at);
        annotateBytes(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n,
                      at == 0 ? what + " \"" + text + "\"" : what + " (continued)");
    }
}

// Prints the object file as hex lines with a comment for every field, in
// the form expected.hex takes. The bytes are rebuilt from the parsed file,
// and a check against the raw bytes makes sure nothing was lost.
int annotateObject(const fs::path& path)
{
    const std::optional<Bytes> raw = goldenReadFile(path);
    if (!raw) {
        std::printf("cannot read %s\n", path.c_str());
        return 1;
    }
    const ObjReadResult parsed = objRead(*raw);
    if (!parsed.ok) {
        std::printf("not an object file: %s\n", parsed.error.c_str());
        return 1;
    }
    const ObjReadFile& object = parsed.object;
    std::vector<std::string> names;
    for (const ObjReadSymbol& symbol : object.symbols)
        names.push_back(symbol.name);
    annotateBytes(reinterpret_cast<const uint8_t*>("VRX2"), 4, "magic \"VRX2\"");
    annotateLong(static_cast<int64_t>(object.symbols.size()), "symbols");
    annotateLong(static_cast<int64_t>(object.sections.size()), "sections");
    static const char* const types[] = {"local", "imported", "exported"};
    for (std::size_t i = 0; i < object.symbols.size(); i++) {
        const ObjReadSymbol& symbol = object.symbols[i];
        annotateString(symbol.name, "symbol " + std::to_string(i));
        const uint8_t type = static_cast<uint8_t>(symbol.type);
        annotateBytes(&type, 1, types[type]);
        if (symbol.type != ObjSymbolType::ImportedSymbol) {
            annotateLong(symbol.section, symbol.section < 0 ? "constant" : "section " + std::to_string(symbol.section));
            annotateLong(symbol.value, "value " + std::to_string(symbol.value));
        }
    }
    for (std::size_t i = 0; i < object.sections.size(); i++) {
        const ObjReadSection& section = object.sections[i];
        std::printf("; section %zu\n", i);
        annotateLong(section.size, "size " + std::to_string(section.size));
        const uint8_t kind = static_cast<uint8_t>(section.kind);
        annotateBytes(&kind, 1, objKindName(section.kind));
        annotateLong(section.org, section.org < 0 ? "no origin" : "origin " + std::to_string(section.org));
        annotateLong(section.bank, section.bank < 0 ? "no bank" : "bank " + std::to_string(section.bank));
        if (!objKindCarriesData(section.kind))
            continue;
        for (std::size_t at = 0; at < section.data.size(); at += GoldenWindowBytes) {
            char where[32];
            std::snprintf(where, sizeof where, "data %04zx", at);
            annotateBytes(section.data.data() + at, std::min<std::size_t>(GoldenWindowBytes, section.data.size() - at),
                          where);
        }
        annotateLong(static_cast<int64_t>(section.patches.size()), "patches");
        static const char* const kinds[] = {"byte", "word-le", "long-le", "word-be", "long-be"};
        for (const ObjReadPatch& patch : section.patches) {
            std::string text;
            if (!rpnFormat(patch.rpn, names, text))
                text = "(bad program)";
            char head[96];
            std::snprintf(head, sizeof head, "; patch at %04x, %s: ", patch.offset,
                          kinds[static_cast<uint8_t>(patch.kind)]);
            std::printf("%s%s\n", head, text.c_str());
            annotateString(patch.fileName, "file");
            annotateLong(patch.line, "line " + std::to_string(patch.line));
            annotateLong(patch.offset, "offset");
            const uint8_t patchKind = static_cast<uint8_t>(patch.kind);
            annotateBytes(&patchKind, 1, kinds[patchKind]);
            annotateLong(static_cast<int64_t>(patch.rpn.size()), "program length");
            annotateBytes(patch.rpn.data(), patch.rpn.size(), text);
        }
    }
    return 0;
}

struct GoldenRun {
    Bytes out;
    Bytes err;
    bool timedOut = false;
    int waitStatus = 0;
};

void goldenDrain(int fd, Bytes& into, bool& open)
{
    char chunk[GoldenReadChunk];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0)
        into.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

GoldenRun goldenExecute(const fs::path& binary, const std::vector<std::string>& args, const fs::path& workdir)
{
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        goldenBroken("pipe failed");

    std::vector<std::string> argvText{binary.string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0)
        goldenBroken("fork failed");
    if (child == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0)
            _exit(127);
        close(in);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (chdir(workdir.c_str()) != 0) {
            std::fprintf(stderr, "golden_runner: cannot enter %s\n", workdir.c_str());
            _exit(127);
        }
        execv(argv[0], argv.data());
        std::fprintf(stderr, "golden_runner: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(child, child);
    close(outPipe[1]);
    close(errPipe[1]);

    GoldenRun run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(GoldenTimeLimitSeconds);
    bool outOpen = true, errOpen = true;
    bool exited = false;
    while (!exited) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            run.timedOut = true;
            kill(-child, SIGKILL);
            waitpid(child, &run.waitStatus, 0);
            break;
        }
        if (outOpen || errOpen) {
            pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
            int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left, GoldenPollMillis)));
            if (ready > 0) {
                if (fds[0].revents)
                    goldenDrain(outPipe[0], run.out, outOpen);
                if (fds[1].revents)
                    goldenDrain(errPipe[0], run.err, errOpen);
            }
            continue;
        }
        pid_t done = waitpid(child, &run.waitStatus, WNOHANG);
        if (done == child)
            exited = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(GoldenReapMillis));
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
}

std::string goldenDescribeStatus(const GoldenRun& run)
{
    if (run.timedOut)
        return "killed after the time limit of " + std::to_string(GoldenTimeLimitSeconds) + " s";
    if (WIFEXITED(run.waitStatus))
        return std::to_string(WEXITSTATUS(run.waitStatus));
    if (WIFSIGNALED(run.waitStatus))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(run.waitStatus)) + " (" +
               strsignal(WTERMSIG(run.waitStatus)) + ")";
    return "unknown wait status " + std::to_string(run.waitStatus);
}

// The object file named by the first argument that starts with -o, if any.
std::optional<std::string> goldenObjectName(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a.rfind("-o", 0) == 0)
            return a.substr(2);
    return std::nullopt;
}

// True when `inner` is `outer` or lies below it.
bool goldenWithin(const fs::path& inner, const fs::path& outer)
{
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

std::string goldenCommandLine(const std::vector<std::string>& args)
{
    std::string line = "quorvex";
    for (const auto& a : args)
        line += " '" + goldenVisible(a) + "'";
    return line;
}

struct GoldenOptions {
    std::vector<std::string> extraArgs; // before the case's own
    bool stderrEmpty = false;
    // Files the extra arguments ask for (a listing, a make rule), or null.
    const char* listing = nullptr;
    const char* dependencies = nullptr;
};

// The run with extra options: every case once more with each set in front
// of its arguments. Files the assembler writes beside the object must leave
// its standard output, status and object unchanged.
struct GoldenOptionSet {
    const char* name;
    GoldenOptions options;
};
const GoldenOptionSet GoldenExtraOptionSets[] = {
    {"listing", {{"-lextra.lst"}, false, "extra.lst", nullptr}},
    {"dependencies", {{"-Mextra.d"}, false, nullptr, "extra.d"}},
    {"both", {{"-Mextra.d", "-lextra.lst"}, false, "extra.lst", "extra.d"}},
};

int goldenRunCase(const fs::path& binary, const fs::path& caseDir, const fs::path& scratch,
                  const std::optional<fs::path>& extraInput, const GoldenOptions& options)
{
    if (!fs::is_directory(caseDir))
        goldenBroken("no case folder " + caseDir.string());
    // The scratch folder is wiped: never let it be, hold or lie inside the case.
    if (scratch.empty() || scratch == scratch.root_path() || goldenWithin(caseDir, scratch) ||
        goldenWithin(scratch, caseDir))
        goldenBroken("refusing to use " + scratch.string() + " as scratch folder");

    auto args = goldenParseArgs(goldenRequireFile(caseDir / "args"));
    args.insert(args.begin(), options.extraArgs.begin(), options.extraArgs.end());
    Bytes expectedErr;
    if (!options.stderrEmpty)
        if (auto err = goldenReadFile(caseDir / "expected.stderr"))
            expectedErr = *err;
    Bytes expectedOut = goldenRequireFile(caseDir / "expected.stdout");
    int expectedStatus = goldenParseStatus(goldenRequireFile(caseDir / "expected.status"));
    std::optional<Bytes> expectedHex;
    if (auto hex = goldenReadFile(caseDir / "expected.hex"))
        expectedHex = goldenParseHex(*hex);
    auto objectName = goldenObjectName(args);
    if (expectedHex && (!objectName || objectName->empty()))
        goldenBroken("expected.hex is present but args names no object file with -o");

    fs::remove_all(scratch);
    fs::create_directories(scratch.parent_path());
    fs::copy(caseDir, scratch, fs::copy_options::recursive);
    // A source kept outside the case (an example of the distribution) is
    // assembled as it stands, from a copy beside the case's files.
    if (extraInput) {
        if (!fs::is_regular_file(*extraInput))
            goldenBroken("no input file " + extraInput->string());
        fs::copy_file(*extraInput, scratch / extraInput->filename(), fs::copy_options::overwrite_existing);
    }

    GoldenRun run = goldenExecute(binary, args, scratch);

    bool failed = false;
    Bytes actualOut = goldenMaskTiming(run.out);
    if (actualOut != expectedOut) {
        goldenPrintStdoutDifference(expectedOut, actualOut);
        failed = true;
    }
    bool statusOk = !run.timedOut && WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == expectedStatus;
    if (!statusOk) {
        std::printf("exit status differs: expected %d, actual %s\n", expectedStatus, goldenDescribeStatus(run).c_str());
        failed = true;
    }
    if (run.err != expectedErr) {
        if (expectedErr.empty()) {
            std::string shown = run.err.substr(0, GoldenStderrShown);
            if (run.err.size() > GoldenStderrShown)
                shown += "\n[...]";
            if (shown.back() != '\n')
                shown += '\n';
            std::printf("stderr must stay empty but holds %zu bytes:\n%s", run.err.size(), shown.c_str());
        } else {
            goldenPrintStdoutDifference(expectedErr, run.err, "stderr");
        }
        failed = true;
    }
    if (objectName && !objectName->empty()) {
        fs::path objectPath = scratch / *objectName;
        std::optional<Bytes> actualObject;
        if (fs::is_regular_file(objectPath))
            actualObject = goldenReadFile(objectPath);
        if (expectedHex) {
            if (!actualObject) {
                std::printf("object file '%s' was not written\n", objectName->c_str());
                failed = true;
            } else if (*actualObject != *expectedHex) {
                printObjectDifference(*objectName, *expectedHex, *actualObject);
                failed = true;
            }
        } else if (fs::exists(fs::symlink_status(objectPath))) {
            std::printf("object file '%s' exists (%ju bytes) but this run must leave none\n", objectName->c_str(),
                        static_cast<uintmax_t>(actualObject ? actualObject->size() : 0));
            failed = true;
        }
    }
    // Each expected.file.<name> of the case: the run leaves <name> with
    // exactly that content (a listing, a make rule).
    for (const auto& entry : fs::directory_iterator(caseDir)) {
        const std::string fileName = entry.path().filename().string();
        const std::string prefix = "expected.file.";
        if (fileName.rfind(prefix, 0) != 0)
            continue;
        const std::string produced = fileName.substr(prefix.size());
        const Bytes wanted = goldenRequireFile(entry.path());
        const std::optional<Bytes> got = goldenReadFile(scratch / produced);
        if (!got) {
            std::printf("file '%s' was not written\n", produced.c_str());
            failed = true;
        } else if (*got != wanted) {
            std::printf("file '%s' differs:\n", produced.c_str());
            goldenPrintStdoutDifference(wanted, *got, produced.c_str());
            failed = true;
        }
    }
    // The files asked for exist after a successful assembly, and a failed
    // one leaves no make rule.
    if (options.listing || options.dependencies) {
        const bool assembled = expectedStatus == 0 && expectedOut.find("\nSuccess! ") != std::string::npos;
        // A case that names such a file itself overrides the extra option.
        auto ownOption = [&](const char* prefix) {
            return std::count_if(args.begin(), args.end(),
                                 [&](const std::string& a) { return a.rfind(prefix, 0) == 0; }) > 1;
        };
        for (const char* file : {options.listing, options.dependencies}) {
            if (!file || ownOption(file == options.listing ? "-l" : "-M"))
                continue;
            const bool exists = fs::exists(scratch / file);
            if (assembled && !exists) {
                std::printf("%s was not written\n", file);
                failed = true;
            }
            if (file == options.dependencies && expectedStatus != 0 && exists) {
                std::printf("%s was written by a failed run\n", file);
                failed = true;
            }
        }
    }
    if (failed)
        std::printf("command: %s\n", goldenCommandLine(args).c_str());
    return failed ? 1 : 0;
}

// Every case given, once with each of GoldenExtraOptionSets. Arguments:
// scratch folder, then case folders, each optionally preceded by
// "--input <file>" for a case that assembles a file kept elsewhere.
int goldenRunWithExtraOptions(const fs::path& binary, const fs::path& scratch, int argc, char** argv)
{
    int failures = 0, runs = 0;
    for (int i = 0; i < argc; i++) {
        std::optional<fs::path> input;
        if (std::string_view(argv[i]) == "--input" && i + 2 < argc) {
            input = fs::absolute(argv[i + 1]);
            i += 2;
        }
        const fs::path caseDir = fs::weakly_canonical(fs::absolute(argv[i]));
        // A case without arguments prints the usage; any option would make
        // it a run without a source.
        if (goldenParseArgs(goldenRequireFile(caseDir / "args")).empty())
            continue;
        for (const GoldenOptionSet& set : GoldenExtraOptionSets) {
            const fs::path where = scratch / (caseDir.filename().string() + "." + set.name);
            runs++;
            int result = 1;
            try {
                result = goldenRunCase(binary, caseDir, where, input, set.options);
            } catch (const GoldenFailure& failure) {
                std::printf("broken case: %s\n", failure.message.c_str());
            }
            if (result != 0) {
                std::printf("%s with %s: FAILED\n", caseDir.filename().c_str(), set.name);
                failures++;
            }
        }
    }
    std::printf("%d runs with extra options, %d failed\n", runs, failures);
    return failures == 0 && runs > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--annotate")
        return annotateObject(argv[2]);
    if (argc >= 5 && std::string_view(argv[1]) == "--extra-options") {
        int result = 1;
        try {
            result = goldenRunWithExtraOptions(fs::absolute(argv[2]), fs::weakly_canonical(fs::absolute(argv[3])),
                                               argc - 4, argv + 4);
        } catch (const fs::filesystem_error& error) {
            std::printf("file system error: %s\n", error.what());
        }
        std::fflush(stdout);
        return result;
    }
    GoldenOptions options;
    int first = 1;
    for (; first < argc; first++) {
        const std::string_view arg = argv[first];
        if (arg == "--extra" && first + 1 < argc)
            options.extraArgs.push_back(argv[++first]);
        else if (arg == "--stderr-empty")
            options.stderrEmpty = true;
        else
            break;
    }
    argc -= first - 1;
    argv += first - 1;
    if (argc != 4 && argc != 5) {
        std::printf("usage: golden_runner [--extra <arg>]... [--stderr-empty] <quorvex binary> <case folder> <scratch "
                    "folder> [<input file>]\n"
                    "       golden_runner --annotate <object file>   (prints it in the form of expected.hex)\n"
                    "       golden_runner --extra-options <quorvex binary> <scratch folder> [--input <file>] <case "
                    "folder>...\n");
        return 1;
    }
    int result = 1;
    try {
        fs::path binary = fs::absolute(argv[1]);
        fs::path caseDir = fs::weakly_canonical(fs::absolute(argv[2]));
        fs::path scratch = fs::weakly_canonical(fs::absolute(argv[3]));
        std::optional<fs::path> extraInput;
        if (argc == 5)
            extraInput = fs::absolute(argv[4]);
        result = goldenRunCase(binary, caseDir, scratch, extraInput, options);
        std::printf("%s: %s\n", caseDir.filename().c_str(), result == 0 ? "passed" : "FAILED");
    } catch (const GoldenFailure& failure) {
        std::printf("broken case: %s\n", failure.message.c_str());
    } catch (const fs::filesystem_error& error) {
        std::printf("file system error: %s\n", error.what());
    }
    std::fflush(stdout);
    return result;
}
