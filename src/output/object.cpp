// The relocatable object file: symbols, then sections with data and patches.
#include "output/object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/diag.h"
#include "base/files.h"
#include "format/objformat.h"
#include "output/patch.h"
#include "output/section.h"
#include "symbols/symbol.h"

namespace {

std::string objOutputFileName;
bool objAllLabels = false;

// Bytes gathered before they go to the file, when there is one.
constexpr std::size_t ObjFlushBytes = 1 << 20;
// Room kept beyond it for the item that passes it.
constexpr std::size_t ObjSmallItemBytes = 64 * 1024;

// Where the bytes of the file go: the first `used` bytes of `bytes`, which
// are handed to the file whenever ObjFlushBytes are gathered, so a large
// object is never held whole; without a file the bytes end up as the
// whole image. The small items of the file (hundreds of thousands of
// patches) are written in place, not appended one by one.
struct ObjSink {
    std::string bytes;
    std::size_t used = 0;
    OutputFile* file = nullptr;

    void flush()
    {
        if (file && used) {
            file->write(std::string_view(bytes.data(), used));
            used = 0;
        }
    }
    // Room for n bytes, which the caller fills.
    char* room(std::size_t n)
    {
        if (bytes.size() - used < n)
            makeRoom(n);
        char* at = bytes.data() + used;
        used += n;
        return at;
    }
    [[gnu::noinline]] void makeRoom(std::size_t n)
    {
        if (file && used >= ObjFlushBytes)
            flush();
        if (bytes.size() - used < n)
            bytes.resize(std::max({bytes.size() * 2, used + n, ObjFlushBytes + ObjSmallItemBytes}));
    }
    void append(const char* data, std::size_t length)
    {
        if (length)
            std::memcpy(room(length), data, length);
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void append(std::size_t count, char c)
    {
        while (count) {
            const std::size_t part = std::min(count, ObjFlushBytes);
            std::memset(room(part), c, part);
            count -= part;
        }
    }
    // The whole image, when there is no file.
    std::string image()
    {
        bytes.resize(used);
        return std::move(bytes);
    }
};

// Every integer of the file (objformat.h).
void objPutLong(ObjSink& out, uint32_t v)
{
    objStoreLong(reinterpret_cast<uint8_t*>(out.room(ObjIntSize)), v);
}

void objPutString(ObjSink& out, std::string_view text)
{
    char* at = out.room(text.size() + 1);
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    at[text.size()] = 0;
}

void objPutByte(ObjSink& out, uint8_t b)
{
    *out.room(1) = static_cast<char>(b);
}

void objPutSymbol(ObjSink& out, const Symbol& s)
{
    if (s.flags & SymbolFlags::Import) {
        objPutString(out, s.name);
        objPutByte(out, static_cast<uint8_t>(ObjSymbolType::ImportedSymbol));
        return;
    }
    if (s.flags & SymbolFlags::Export) {
        objPutString(out, s.name);
        objPutByte(out, static_cast<uint8_t>(ObjSymbolType::ExportedSymbol));
        objPutLong(out, (s.flags & SymbolFlags::Constant) ? UINT32_MAX : objSectionIndex(s.section));
        objPutLong(out, static_cast<uint32_t>(s.value));
        return;
    }
    // A local label is written under its global label: main.loop.
    if ((s.flags & SymbolFlags::Local) && s.scope) {
        out.append(std::string_view(s.scope->name));
        objPutString(out, s.name);
    } else {
        objPutString(out, s.name);
    }
    objPutByte(out, static_cast<uint8_t>(ObjSymbolType::LocalSymbol));
    objPutLong(out, objSectionIndex(s.section));
    objPutLong(out, static_cast<uint32_t>(s.value));
}

void objPutSection(ObjSink& out, const Section& s)
{
    objPutLong(out, s.size);
    objPutByte(out, static_cast<uint8_t>(s.kind));
    objPutLong(out, static_cast<uint32_t>(s.org));
    objPutLong(out, static_cast<uint32_t>(s.bank));
    if (!objKindCarriesData(s.kind))
        return;
    // Every reservation is space-checked, so the buffer holds size bytes;
    // anything short of that is written as zeros all the same.
    const std::size_t stored = s.size < s.data.size() ? s.size : s.data.size();
    out.append(reinterpret_cast<const char*>(s.data.data()), stored);
    out.append(s.size - stored, '\0');
    objPutLong(out, static_cast<uint32_t>(s.patches.size()));
    for (const Patch& p : s.patches) {
        objPutString(out, patchFileName(p));
        objPutLong(out, static_cast<uint32_t>(p.line));
        objPutLong(out, p.offset);
        objPutByte(out, static_cast<uint8_t>(p.kind));
        const uint32_t length = patchProgramLength(p);
        objPutLong(out, length);
        out.append(reinterpret_cast<const char*>(patchProgramData(p)), length);
    }
}

[[noreturn]] void objWriteFailed(OutputFile& file)
{
    file.abort();
    reportPlainFatal("Could not write object file '%s': %s", objOutputFileName.c_str(), file.error().c_str());
}

} // namespace

void objSetOutputName(const char* name)
{
    objOutputFileName = name;
    std::printf("Output filename %s\n", name);
}

const std::string& objOutputName()
{
    return objOutputFileName;
}

uint32_t objSectionIndex(const Section* section)
{
    if (!section || section->index >= sectionList.size() || sectionList[section->index].get() != section)
        reportFatal("INTERNAL: Unknown section");
    return section->index;
}

namespace {

void objBuild(ObjSink& out)
{
    patchCollectExports();
    if (objAllLabels)
        patchCollectLabels();
    out.append(ObjMagic, ObjMagicSize);
    objPutLong(out, static_cast<uint32_t>(objectSymbols.size()));
    objPutLong(out, static_cast<uint32_t>(sectionList.size()));
    for (const Symbol* s : objectSymbols)
        objPutSymbol(out, *s);
    for (const auto& s : sectionList)
        objPutSection(out, *s);
}

} // namespace

std::string objImage()
{
    ObjSink sink;
    objBuild(sink);
    return sink.image();
}

void objWrite(OutputFile& file)
{
    if (objOutputFileName.empty()) {
        objImage();
        return;
    }
    if (!file.open(objOutputFileName)) {
        objImage(); // its fatal errors come first, as when nothing is written
        objWriteFailed(file);
    }
    // Streamed through the temporary (or into a device as it stands): a
    // fatal error on the way drops it with the OutputFile, so no file is
    // left behind.
    ObjSink sink;
    sink.file = &file;
    objBuild(sink);
    sink.flush();
    if (!file.finish())
        objWriteFailed(file);
}

void objCommit(OutputFile& file)
{
    if (!objOutputFileName.empty() && !file.commit())
        objWriteFailed(file);
}

void objSetKeepAllLabels(bool keep)
{
    objAllLabels = keep;
}

bool objKeepsAllLabels()
{
    return objAllLabels;
}

void resetObject()
{
    objAllLabels = false;
    objOutputFileName.clear();
    objOutputFileName.shrink_to_fit();
}
