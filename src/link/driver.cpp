// The quorvex-link program: read the objects, link, write the outputs
// through temporary files beside their targets, report.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/link.h"

namespace {

constexpr const char* LinkVersionText = "quorvex-link (Quorvex 1.10)\n";
constexpr const char* LinkTemporarySuffix = ".XXXXXX";
constexpr std::size_t LinkReadChunk = 1 << 16;

void linkPrint(const LinkDiag& diag)
{
    for (const LinkMessage& message : diag.messages)
        std::fprintf(stderr, "%s\n", linkMessageLine(message).c_str());
    std::fflush(stderr);
}

// Reads a whole file: a regular one with one read of its size and one
// that finds the end, anything else (or what a file gained meanwhile) a
// chunk at a time.
bool linkReadFile(const std::string& name, std::string& bytes, std::string& error)
{
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    auto readSome = [fd](char* to, std::size_t size) {
        ssize_t n;
        do
            n = read(fd, to, size);
        while (n < 0 && errno == EINTR);
        return n;
    };
    ssize_t n = 0;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular && static_cast<uint64_t>(info.st_size) > LinkMaxObjectBytes) {
        error = linkFormat("larger than %zu bytes", LinkMaxObjectBytes);
        close(fd);
        return false;
    }
    if (regular && info.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t have = 0;
        while (have < bytes.size() && (n = readSome(bytes.data() + have, bytes.size() - have)) > 0)
            have += static_cast<std::size_t>(n);
        bytes.resize(have);
    }
    char chunk[LinkReadChunk];
    while (n >= 0 && (n = readSome(chunk, sizeof chunk)) > 0) {
        if (bytes.size() + static_cast<std::size_t>(n) > LinkMaxObjectBytes) {
            error = linkFormat("larger than %zu bytes", LinkMaxObjectBytes);
            close(fd);
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    bool ok = n == 0;
    if (!ok)
        error = std::strerror(errno);
    close(fd);
    return ok;
}

// A finished output waiting in its temporary file.
struct LinkPending {
    std::string target, temporary;
};

// Writes the bytes to a new temporary file beside the target.
bool linkWriteTemporary(const std::string& target, const std::string& bytes, LinkPending& pending, std::string& error)
{
    std::string name = target + LinkTemporarySuffix;
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    pending = {target, name};
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (ok && fsync(fd) != 0 && errno != EINVAL)
        ok = false;
    if (!ok)
        error = std::strerror(errno ? errno : EIO);
    if (close(fd) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok)
        unlink(name.c_str());
    return ok;
}

LinkResult* linkKeptResult = nullptr;

} // namespace

int linkMain(int argc, char** argv)
{
    LinkDiag diag;
    LinkOptions options = linkParseArgs(std::vector<std::string>(argv + 1, argv + argc), diag);
    if (diag.failed()) {
        linkPrint(diag);
        return 1;
    }
    if (options.help) {
        std::fputs(linkUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(LinkVersionText, stdout);
        return 0;
    }
    if (!options.map.empty() && options.map == options.output) {
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "the map and the output are the same file '%s'",
                   options.map.c_str());
        linkPrint(diag);
        return 1;
    }
    // The label file replaces no other file of the link.
    if (!options.labels.empty()) {
        if (options.labels == options.output || options.labels == options.map)
            linkReport(diag, LinkSeverity::Error, LinkProgramName, "the label file and the %s are the same file '%s'",
                       options.labels == options.output ? "output" : "map", options.labels.c_str());
        else if (std::find(options.objects.begin(), options.objects.end(), options.labels) != options.objects.end())
            linkReport(diag, LinkSeverity::Error, LinkProgramName, "the label file '%s' is an object file of the link",
                       options.labels.c_str());
        if (diag.failed()) {
            linkPrint(diag);
            return 1;
        }
    }
    if (options.objects.empty()) {
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "no object files given (see --help)");
        linkPrint(diag);
        return 1;
    }

    std::vector<LinkObject> objects;
    for (const std::string& name : options.objects) {
        std::string bytes, error;
        if (!linkReadFile(name, bytes, error)) {
            linkReport(diag, LinkSeverity::Error, name, "cannot read: %s", error.c_str());
            continue;
        }
        ObjReadResult read = objRead(bytes);
        if (!read.ok) {
            linkReport(diag, LinkSeverity::Error, name, "not a valid object file: %s", read.error.c_str());
            continue;
        }
        objects.push_back({name, std::move(read.object)});
    }
    if (diag.failed()) {
        linkPrint(diag);
        return 1;
    }

    // The result stays allocated until the process ends (reachable, so no
    // leak checker counts it): freeing its tens of thousands of records just
    // before exit costs a tenth of a link.
    delete linkKeptResult;
    linkKeptResult = new LinkResult(linkObjects(std::move(objects), options.settings));
    const LinkResult& result = *linkKeptResult;
    // After the warnings of the command line.
    diag.messages.insert(diag.messages.end(), result.diag.messages.begin(), result.diag.messages.end());
    diag.errors += result.diag.errors;
    std::string program, map, labels;
    const LinkFormatRow* format = nullptr;
    if (options.format) {
        for (const LinkFormatRow& row : linkFormats())
            if (row.id == *options.format)
                format = &row;
    } else if (!options.output.empty()) {
        format = &linkFormatForOutput(options.output);
    }
    if (result.ok() && format)
        format->write(result, options, program, diag);
    if (!diag.failed() && !options.map.empty())
        map = linkWriteMap(result, format ? std::optional(format->id) : std::nullopt);
    if (!diag.failed() && !options.labels.empty())
        labels = linkWriteLabels(result);

    std::vector<LinkPending> pending;
    auto stage = [&](const std::string& target, const std::string& bytes) {
        LinkPending file;
        std::string error;
        if (linkWriteTemporary(target, bytes, file, error))
            pending.push_back(file);
        else
            linkReport(diag, LinkSeverity::Error, target, "cannot write: %s", error.c_str());
    };
    if (!diag.failed() && !options.output.empty())
        stage(options.output, program);
    if (!diag.failed() && !options.map.empty())
        stage(options.map, map);
    if (!diag.failed() && !options.labels.empty())
        stage(options.labels, labels);
    std::size_t renamed = 0;
    for (; renamed < pending.size() && !diag.failed(); ++renamed) {
        const LinkPending& file = pending[renamed];
        if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
            linkReport(diag, LinkSeverity::Error, file.target, "cannot write: %s", std::strerror(errno));
            break;
        }
    }
    if (diag.failed()) {
        // Nothing stays behind: no temporary, and not one output without the other.
        for (std::size_t i = 0; i < pending.size(); ++i)
            unlink((i < renamed ? pending[i].target : pending[i].temporary).c_str());
        linkPrint(diag);
        return 1;
    }
    linkPrint(diag); // warnings
    if (options.verbose) {
        std::printf("%s: %zu object%s, %zu section%s, %zu symbol%s", LinkProgramName, result.objects.size(),
                    result.objects.size() == 1 ? "" : "s", result.sections.size(),
                    result.sections.size() == 1 ? "" : "s", result.symbols.size(),
                    result.symbols.size() == 1 ? "" : "s");
        if (result.image.empty())
            std::printf(", no bytes\n");
        else
            std::printf(", %zu byte%s at %s-%s\n", result.image.bytes.size(), result.image.bytes.size() == 1 ? "" : "s",
                        linkHex(result.image.start).c_str(),
                        linkHex(result.image.start + static_cast<uint32_t>(result.image.bytes.size()) - 1).c_str());
        std::fflush(stdout);
    }
    return 0;
}
