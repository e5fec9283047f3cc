// The relocatable object file: symbols, then sections with data and patches.
#include "output/object.h"

#include <cstdio>
#include <string_view>

#include "driver/diag.h"
#include "driver/driver.h"
#include "output/patch.h"
#include "output/section.h"
#include "symbols/symbol.h"

namespace {

std::string objOutputFileName;

enum class ObjSymbolType : uint8_t {
    LocalSymbol = 0,
    ImportedSymbol = 1,
    ExportedSymbol = 2,
};

constexpr char ObjMagic[] = "VRX2";
constexpr std::size_t ObjMagicLength = sizeof ObjMagic - 1;
constexpr const char* ObjTemporarySuffix = ".tmp";
// Typical bytes of a record besides section data, for sizing the image.
constexpr std::size_t ObjRecordEstimate = 32;

// Every integer of the file: four bytes, least significant first.
void objPutLong(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 24));
}

void objPutString(std::string& out, std::string_view text)
{
    out.append(text);
    out.push_back(0);
}

void objPutByte(std::string& out, uint8_t b)
{
    out.push_back(static_cast<char>(b));
}

void objPutSymbol(std::string& out, const Symbol& s)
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
        out.append(s.scope->name);
        objPutString(out, s.name);
    } else {
        objPutString(out, s.name);
    }
    objPutByte(out, static_cast<uint8_t>(ObjSymbolType::LocalSymbol));
    objPutLong(out, objSectionIndex(s.section));
    objPutLong(out, static_cast<uint32_t>(s.value));
}

void objPutSection(std::string& out, const Section& s)
{
    objPutLong(out, s.size);
    objPutByte(out, static_cast<uint8_t>(s.kind));
    objPutLong(out, static_cast<uint32_t>(s.org));
    objPutLong(out, static_cast<uint32_t>(s.bank));
    if (!sectKindCarriesData(static_cast<int>(s.kind)))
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
        objPutLong(out, p.rpnLength);
        out.append(reinterpret_cast<const char*>(patchProgramData(p)), p.rpnLength);
    }
}

[[noreturn]] void objWriteFailed(const std::string& temporary)
{
    std::remove(temporary.c_str());
    std::printf("*ERROR*\t :\n\tCould not write object file '%s'\n", objOutputFileName.c_str());
    exitAssembler(5);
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

std::string objImage()
{
    patchCollectExports();
    // Room for the bulk of the file up front: the data is copied once.
    std::size_t estimate = ObjMagicLength + (objectSymbols.size() + 1) * ObjRecordEstimate;
    for (const auto& s : sectionList)
        estimate += ObjRecordEstimate + s->size + s->patches.size() * ObjRecordEstimate;
    std::string out;
    out.reserve(estimate);
    out.append(ObjMagic, ObjMagicLength);
    objPutLong(out, static_cast<uint32_t>(objectSymbols.size()));
    objPutLong(out, static_cast<uint32_t>(sectionList.size()));
    for (const Symbol* s : objectSymbols)
        objPutSymbol(out, *s);
    for (const auto& s : sectionList)
        objPutSection(out, *s);
    return out;
}

void objWrite()
{
    // Built whole first: a fatal error on the way leaves no file behind.
    const std::string image = objImage();
    if (objOutputFileName.empty())
        return;
    const std::string temporary = objOutputFileName + ObjTemporarySuffix;
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        objWriteFailed(temporary);
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), objOutputFileName.c_str()) != 0)
        objWriteFailed(temporary);
}

void resetObject()
{
    objOutputFileName.clear();
    objOutputFileName.shrink_to_fit();
}
