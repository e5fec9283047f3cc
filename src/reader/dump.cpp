// Object dump: text layout of a parsed object file and the dump program.
#include "reader/dump.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "reader/rpnprint.h"

namespace {

constexpr std::size_t DumpLineSize = 512;
constexpr std::size_t DumpHalfLine = DumpBytesPerLine / 2;

// Formats into a fixed buffer, so one call adds at most DumpLineSize - 1 characters and cuts the
// rest. Text of unbounded length, such as names and expressions, is therefore appended to out
// directly by the callers.
void dumpAppend(std::string& out, const char* format, ...)
{
    char text[DumpLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += text;
}

const char* dumpSymbolType(ObjSymbolType type)
{
    switch (type) {
    case ObjSymbolType::LocalSymbol:
        return "local";
    case ObjSymbolType::ImportedSymbol:
        return "imported";
    case ObjSymbolType::ExportedSymbol:
        return "exported";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns of unhandled enumerators can point here when one is added.
    return "?";
}

const char* dumpPatchKind(PatchKind kind)
{
    switch (kind) {
    case PatchKind::Byte:
        return "byte";
    case PatchKind::WordLittle:
        return "word-le";
    case PatchKind::LongLittle:
        return "long-le";
    case PatchKind::WordBig:
        return "word-be";
    case PatchKind::LongBig:
        return "long-be";
    }
    return "?";
}

// Here -1 means the field is absent: a bank of -1 gives ", bank none", a bank of 3 gives ", bank
// 3". The format must take exactly one int, as it is handed to dumpAppend with the value.
void dumpOptional(std::string& out, const char* label, int32_t value, const char* format)
{
    if (value == -1)
        dumpAppend(out, ", %s none", label);
    else {
        dumpAppend(out, ", %s ", label);
        dumpAppend(out, format, value);
    }
}

// "0000  21 00 ...  00 c9  |!.......|" in the manner of a classic hex dump.
void dumpHex(std::string& out, const std::vector<uint8_t>& data)
{
    // Empty data prints no line at all. With 18 bytes the second line starts at offset 0010, holds
    // two bytes and pads the other fourteen places.
    for (std::size_t line = 0; line < data.size(); line += DumpBytesPerLine) {
        dumpAppend(out, "  %04zx ", line);
        std::string ascii;
        for (std::size_t i = 0; i < DumpBytesPerLine; ++i) {
            // The extra blank comes before the ninth byte and is added on short lines as well,
            // which keeps the text column in place.
            if (i == DumpHalfLine)
                out += ' ';
            if (line + i < data.size()) {
                uint8_t b = data[line + i];
                dumpAppend(out, " %02x", b);
                ascii += b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '.';
            } else {
                // As wide as the blank and two digits of a byte that is present.
                out += "   ";
            }
        }
        out += "  |" + ascii + "|\n";
    }
}

} // namespace

std::string objReadDumpText(const ObjReadFile& object)
{
    std::string out;
    dumpAppend(out, "object: %zu symbols, %zu sections\n", object.symbols.size(), object.sections.size());

    std::vector<std::string> names;
    names.reserve(object.symbols.size());
    for (std::size_t i = 0; i < object.symbols.size(); ++i) {
        const ObjReadSymbol& symbol = object.symbols[i];
        names.push_back(objShowName(symbol.name));
        dumpAppend(out, "symbol %zu: %s \"", i, dumpSymbolType(symbol.type));
        out += names.back() + "\"";
        if (symbol.type != ObjSymbolType::ImportedSymbol) {
            if (symbol.section == -1)
                out += ", constant";
            else
                dumpAppend(out, ", section %d", symbol.section);
            dumpAppend(out, ", value %d (0x%08x)", symbol.value, static_cast<uint32_t>(symbol.value));
        }
        out += '\n';
    }

    for (std::size_t s = 0; s < object.sections.size(); ++s) {
        const ObjReadSection& section = object.sections[s];
        dumpAppend(out, "section %zu: %s, size %u", s, objKindName(section.kind), section.size);
        dumpOptional(out, "org", section.org, section.org < 0 ? "%d" : "0x%04x");
        dumpOptional(out, "bank", section.bank, "%d");
        out += '\n';
        dumpHex(out, section.data);
        for (std::size_t p = 0; p < section.patches.size(); ++p) {
            const ObjReadPatch& patch = section.patches[p];
            dumpAppend(out, "  patch %zu at 0x%04x, %s, ", p, patch.offset, dumpPatchKind(patch.kind));
            out += objShowName(patch.fileName);
            dumpAppend(out, " line %d: ", patch.line);
            std::string infix;
            if (rpnFormat(patch.rpn, names, infix))
                out += infix;
            else
                out += "bad program: " + infix;
            out += "\n    program " + rpnFormatBytes(patch.rpn) + "\n";
        }
    }
    return out;
}

std::string objReadDump(std::string_view bytes)
{
    // Reader failures become ordinary output text, so a caller comparing two dumps needs no
    // separate error path.
    ObjReadResult read = objRead(bytes);
    if (!read.ok)
        return "error: " + read.error + "\n";
    return objReadDumpText(read.object);
}

namespace {

void dumpUsage()
{
    std::fputs("Usage: quorvex-dump [-h] objectfile\n"
               "\n"
               "Prints an object file as text: the header, the symbols, and each\n"
               "section with its data as a hex dump and its patches as expressions.\n"
               "\t-h\tThis text\n"
               "Exit status: 0 when the file was shown, 1 otherwise.\n",
               stdout);
}

// Everything goes to standard output; a listing that could not be written
// there whole (a full disk, a closed pipe) fails the run.
// The reason of a failed write of the dump's text, kept until the flush.
int dumpWriteError = 0;

int dumpFinish(int status)
{
    errno = 0;
    if (std::fflush(stdout) != 0 && errno)
        dumpWriteError = errno;
    if (!std::ferror(stdout))
        return status;
    std::fprintf(stderr, "quorvex-dump: cannot write the standard output: %s\n",
                 std::strerror(dumpWriteError ? dumpWriteError : EIO));
    std::clearerr(stdout);
    return 1;
}

} // namespace

int objReadDumpMain(int argc, char** argv)
{
    std::clearerr(stdout); // a run in the same process starts afresh
    dumpWriteError = 0;
    const char* fileName = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0) {
            dumpUsage();
            return dumpFinish(0);
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::printf("quorvex-dump: unknown option %s\n", argv[i]);
            dumpUsage();
            return dumpFinish(1);
        }
        if (fileName) {
            std::fputs("quorvex-dump: only one object file can be shown\n", stdout);
            dumpUsage();
            return dumpFinish(1);
        }
        fileName = argv[i];
    }
    if (!fileName) {
        dumpUsage();
        return dumpFinish(1);
    }
    std::string bytes, error;
    if (!objReadFileBytes(fileName, bytes, error)) {
        std::printf("quorvex-dump: cannot read %s: %s\n", fileName, error.c_str());
        return dumpFinish(1);
    }
    ObjReadResult read = objRead(bytes);
    if (!read.ok) {
        std::printf("quorvex-dump: %s: %s\n", fileName, read.error.c_str());
        return dumpFinish(1);
    }
    const std::string text = objReadDumpText(read.object);
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        dumpWriteError = errno;
    return dumpFinish(0);
}
