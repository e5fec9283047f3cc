// The one-pass audit: both ways, compared byte for byte.
#include "driver/audit.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "base/diag.h"
#include "base/layers.h"
#include "listing/listing.h"
#include "output/depfile.h"
#include "output/object.h"
#include "symbols/predefined.h"

namespace {

// The clocks of the first run, given again to the second: the timing line
// and __TIME__ must not differ only because time went on.
std::vector<long> clockTape;
std::size_t clockNext = 0;
std::vector<std::pair<bool, std::tm>> calendarTape;
std::size_t calendarNext = 0;
bool replaying = false;
ClockFunction realClock = nullptr;
CalendarFunction realCalendar = nullptr;

long auditClock()
{
    if (replaying && clockNext < clockTape.size())
        return clockTape[clockNext++];
    const long ticks = realClock();
    if (!replaying)
        clockTape.push_back(ticks);
    return ticks;
}

bool auditCalendar(std::tm& local)
{
    if (replaying && calendarNext < calendarTape.size()) {
        local = calendarTape[calendarNext].second;
        return calendarTape[calendarNext++].first;
    }
    const bool got = realCalendar && realCalendar(local);
    if (!replaying)
        calendarTape.emplace_back(got, local);
    return got;
}

std::string readFile(const std::string& name)
{
    std::string bytes;
    if (name.empty())
        return bytes;
    // A device or a pipe is not read back (/dev/full never ends, a pipe
    // would wait): what was written there is not compared.
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        return "(no regular file)";
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return "(none)";
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

std::string readBack(std::FILE* file)
{
    std::string text;
    std::fflush(file);
    std::rewind(file);
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

// The first place where two texts part, for the report.
std::string firstDifference(const char* what, const std::string& a, const std::string& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        at++;
    char text[160];
    std::snprintf(text, sizeof text, "%s differs at byte %zu (two passes: %zu bytes, one pass: %zu bytes)\n", what, at,
                  a.size(), b.size());
    return text;
}

} // namespace

AuditRecord auditRun(int argc, char** argv, PassBody body, bool onePass, bool replay)
{
    AuditRecord record;
    std::FILE* out = std::tmpfile();
    std::FILE* hints = std::tmpfile();
    if (!out || !hints)
        std::abort();
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    if (savedOut < 0 || dup2(fileno(out), STDOUT_FILENO) < 0)
        std::abort();
    std::FILE* savedHints = hintStream;
    hintStream = hints;
    const bool savedLayer = layerOn(Layer::OnePass);
    setLayer(Layer::OnePass, onePass);
    realClock = driverClock;
    realCalendar = calendarClock;
    driverClock = auditClock;
    calendarClock = auditCalendar;
    replaying = replay;
    clockNext = 0;
    calendarNext = 0;
    if (!replay) {
        clockTape.clear();
        calendarTape.clear();
    }

    record.status = assemblerMainWith(argc, argv, body);

    driverClock = realClock;
    calendarClock = realCalendar;
    setLayer(Layer::OnePass, savedLayer);
    hintStream = savedHints;
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    record.out = readBack(out);
    record.hints = readBack(hints);
    std::fclose(out);
    std::fclose(hints);
    if (record.status == 0) {
        try {
            record.object = objImage();
        } catch (const AssemblyExit&) {
            record.object = "(failed)";
        }
    }
    record.files = readFile(objOutputName()) + '\0' + readFile(listOutputName()) + '\0' + readFile(depOutputName());
    return record;
}

std::string auditDifference(const AuditRecord& twoPass, const AuditRecord& onePass)
{
    std::string report;
    if (twoPass.status != onePass.status)
        report += "status differs: " + std::to_string(twoPass.status) + " and " + std::to_string(onePass.status) + "\n";
    if (twoPass.out != onePass.out)
        report += firstDifference("standard output", twoPass.out, onePass.out);
    if (twoPass.hints != onePass.hints)
        report += firstDifference("hints", twoPass.hints, onePass.hints);
    if (twoPass.object != onePass.object)
        report += firstDifference("object", twoPass.object, onePass.object);
    if (twoPass.files != onePass.files)
        report += firstDifference("files written", twoPass.files, onePass.files);
    return report;
}

int assemblerMainAudited(int argc, char** argv, PassBody body)
{
    const AuditRecord twoPass = auditRun(argc, argv, body, false, false);
    const AuditRecord onePass = auditRun(argc, argv, body, true, true);
    const std::string difference = auditDifference(twoPass, onePass);
    if (!difference.empty()) {
        std::fprintf(stderr, "quorvex: one-pass audit failed:\n%s", difference.c_str());
        for (int i = 0; i < argc; i++)
            std::fprintf(stderr, "%s%s", i ? " " : "  command: ", argv[i]);
        std::fputs("\n", stderr);
        std::abort();
    }
    std::fwrite(twoPass.out.data(), 1, twoPass.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(twoPass.hints.data(), 1, twoPass.hints.size(), hintStream);
    return twoPass.status;
}
