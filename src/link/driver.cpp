// The quorvex-link program: read the objects, link, write the outputs
// through base/files.h (temporary files beside their targets, devices in
// place), report.
#include <cstdio>
#include <memory>

#include "base/files.h"
#include "link/link.h"
#include "sign/rabin.h"

namespace {

constexpr const char* LinkVersionText = "quorvex-link (Quorvex 1.10)\n";

// Messages go to stderr, which keeps them apart from the help, version and verbose texts on
// stdout.
void linkPrint(const LinkDiag& diag)
{
    for (const LinkMessage& message : diag.messages)
        std::fprintf(stderr, "%s\n", linkMessageLine(message).c_str());
    std::fflush(stderr);
}

// Owns the result of the latest linkMain call; a further call deletes it before storing its own.
LinkResult* linkKeptResult = nullptr;

// The program, the map and the label file may be neither an object of the
// link nor each other, in any spelling: refused before anything is read or
// written.
bool linkCheckFiles(const LinkOptions& options, LinkDiag& diag)
{
    RunFiles files;
    for (const std::string& name : options.objects)
        files.addInput(name);
    if (!options.keyFile.empty())
        files.addInput(options.keyFile);
    std::vector<const char*> roles;
    for (const auto& [name, role] : {std::pair{&options.output, "the output"}, std::pair{&options.map, "the map"},
                                     std::pair{&options.labels, "the label file"}})
        if (!name->empty()) {
            files.addOutput(*name);
            roles.push_back(role);
        }
    const auto clash = files.check();
    if (!clash)
        return true;
    const std::string& output = files.outputs()[clash->output];
    if (clash->withInput)
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "%s '%s' would overwrite the input '%s'",
                   roles[clash->output], output.c_str(), files.otherName(*clash).c_str());
    else
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "%s '%s' and %s '%s' are the same file",
                   roles[clash->output], output.c_str(), roles[clash->other], files.otherName(*clash).c_str());
    return false;
}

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
    if (options.objects.empty()) {
        linkReport(diag, LinkSeverity::Error, LinkProgramName, "no object files given (see --help)");
        linkPrint(diag);
        return 1;
    }
    if (!linkCheckFiles(options, diag)) {
        linkPrint(diag);
        return 1;
    }

    if (!options.keyFile.empty()) {
        std::string error;
        if (!readWholeFile(options.keyFile, RabinKeyFileMax, options.keyText, error)) {
            linkReport(diag, LinkSeverity::Error, options.keyFile, "cannot read: %s", error.c_str());
            linkPrint(diag);
            return 1;
        }
    }

    std::vector<LinkObject> objects;
    for (const std::string& name : options.objects) {
        std::string bytes, error;
        if (!objReadFileBytes(name, bytes, error)) {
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
        labels = linkWriteLabels(result, format ? std::optional(format->id) : std::nullopt);

    // Every output is opened before any is written, and each is written out
    // and synced before any takes its name: one that cannot be opened or
    // written leaves no other, nor a temporary file (a device or FIFO
    // opened earlier has its bytes once they are written). Only a failed
    // rename of a later output leaves an earlier one in place.
    struct Staged {
        const std::string& target;
        const std::string& bytes;
        OutputFile file;
    };
    std::vector<std::unique_ptr<Staged>> files;
    auto stage = [&](const std::string& target, const std::string& bytes) {
        if (!target.empty())
            files.push_back(std::unique_ptr<Staged>(new Staged{target, bytes, {}}));
    };
    stage(options.output, program);
    stage(options.map, map);
    stage(options.labels, labels);
    auto failedWrite = [&](const OutputFile& file) {
        linkReport(diag, LinkSeverity::Error, file.name(), "cannot write: %s", file.error().c_str());
    };
    for (std::size_t i = 0; i < files.size() && !diag.failed(); ++i)
        if (!files[i]->file.open(files[i]->target))
            failedWrite(files[i]->file);
    for (std::size_t i = 0; i < files.size() && !diag.failed(); ++i)
        if (!files[i]->file.write(files[i]->bytes) || !files[i]->file.finish())
            failedWrite(files[i]->file);
    for (std::size_t i = 0; i < files.size() && !diag.failed(); ++i)
        if (!files[i]->file.commit())
            failedWrite(files[i]->file);
    if (diag.failed()) {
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
