// Sections, the section stack and the emission of bytes into them.
#include "output/section.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "base/diag.h"
#include "base/onepass.h"
#include "base/options.h"
#include "base/pass.h"
#include "expr/expr.h"
#include "input/buffer.h"
#include "input/context.h"
#include "output/onepass.h"
#include "output/patch.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"

// The owners here are never destroyed: nothing is released when the
// program ends (it would only cost time at exit).
std::vector<std::unique_ptr<Section>>& sectionList = *new std::vector<std::unique_ptr<Section>>();
Section* currentSection = nullptr;
int32_t currentOffset = 0;

namespace {

// Name to section, beside the list; keys point into the sections' names.
std::unordered_map<std::string_view, Section*>& sectionIndex = *new std::unordered_map<std::string_view, Section*>();
std::vector<Section*> sectionStack;

// Moves the program counter on by n bytes (the section's size, the offset
// and "@" together), modulo 2^32 so that no count can overflow.
void sectAdvance(uint32_t n)
{
    currentSection->size += n;
    currentOffset = static_cast<int32_t>(static_cast<uint32_t>(currentOffset) + n);
    if (pcSymbol)
        pcSymbol->value = static_cast<int32_t>(static_cast<uint32_t>(pcSymbol->value) + n);
}

// Which of the two the refusal above was: data in a kind that reserves
// room only, or a section past its limit.
std::string sectSpaceHint(const Section& s, uint64_t n)
{
    if (!hintsEnabled)
        return {};
    if (!objKindCarriesData(s.kind))
        return hintText(Hint::SectionNoData, s.name.c_str(), objKindName(s.kind));
    return hintText(Hint::SectionFull, s.name.c_str(), static_cast<unsigned long long>(s.size + n),
                    static_cast<unsigned>(SectionLimit));
}

// The space check for a count that may exceed 32 bits (strings, files),
// past the usual case of room to spare in a data section.
[[gnu::noinline]] void sectCheckSpaceSlow(uint64_t n)
{
    sectRequireCurrent();
    Section& s = *currentSection;
    if (!objKindCarriesData(s.kind) || s.size + n > SectionLimit)
        reportFatal("Section can't contain initialized data or section limit exceeded", sectSpaceHint(s, n));
    const uint64_t end = s.size + n;
    if (end % SectionLimit < s.size % SectionLimit) {
        try {
            s.data.resize((end / SectionLimit + 1) * SectionLimit);
        } catch (const std::bad_alloc&) {
            reportFatal("Not enough memory to expand section");
        }
    }
}

// The usual case inline: a data section with room to spare; the buffer
// then needs no growth either.
inline void sectCheckSpaceWide(uint64_t n)
{
    const Section* s = currentSection;
    if (s && objKindCarriesData(s->kind) && s->size + n < SectionLimit)
        return;
    sectCheckSpaceSlow(n);
}

bool sectBigEndian()
{
    return currentOptions.endianness == 1;
}

void sectStoreWord(uint32_t at, uint32_t v)
{
    uint8_t* p = currentSection->data.data() + at;
    const uint8_t low = static_cast<uint8_t>(v);
    const uint8_t high = static_cast<uint8_t>(v >> 8);
    p[0] = sectBigEndian() ? high : low;
    p[1] = sectBigEndian() ? low : high;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

Section* sectFind(const char* name, SectionKind kind, int32_t org, int32_t bank)
{
    auto found = sectionIndex.find(name);
    if (found != sectionIndex.end()) {
        Section* s = found->second;
        if (s->kind != kind || s->org != org || s->bank != bank)
            reportFatal("Section already exists but with a different type");
        return s;
    }
    std::unique_ptr<Section> created;
    try {
        created = std::make_unique<Section>();
    } catch (const std::bad_alloc&) {
        reportFatal("Not enough memory for section");
    }
    try {
        created->name = name;
    } catch (const std::bad_alloc&) {
        reportFatal("Not enough memory for sectionname");
    }
    try {
        created->kind = kind;
        created->org = org;
        created->bank = bank;
        // Zero-filled: reserved bytes never stored read as 0, so the same
        // source always gives the same object file.
        created->data.assign(SectionLimit, 0);
        created->index = static_cast<uint32_t>(sectionList.size());
        sectionList.push_back(std::move(created));
        Section* s = sectionList.back().get();
        sectionIndex.emplace(s->name, s);
        return s;
    } catch (const std::bad_alloc&) {
        reportFatal("Not enough memory for section");
    }
}

void sectSwitchTo(Section* section)
{
    currentSection = section;
    currentOffset = section ? static_cast<int32_t>(section->size) : 0;
    if (pcSymbol) {
        pcSymbol->value = currentOffset;
        pcSymbol->section = section;
    }
}

void sectSelect(const char* name, SectionKind kind)
{
    sectSwitchTo(sectFind(name, kind, -1, -1));
}

void sectSelectAt(const char* name, SectionKind kind, int32_t org, int32_t bank)
{
    sectSwitchTo(sectFind(name, kind, org, bank));
}

void sectPush()
{
    try {
        sectionStack.push_back(currentSection);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for section stack");
    }
}

void sectPop()
{
    if (sectionStack.empty())
        reportFatal("No entries in the section stack");
    Section* saved = sectionStack.back();
    sectionStack.pop_back();
    sectSwitchTo(saved); // an entry saved before any SECTION leaves none current
}

void sectResetForPass()
{
    for (auto& s : sectionList)
        s->size = 0;
    currentSection = nullptr;
    sectionStack.clear();
    sectionStack.shrink_to_fit();
}

void sectRequireCurrent()
{
    if (!currentSection)
        reportFatal("Code generation before SECTION directive");
}

void sectCheckSpace(uint32_t n)
{
    sectCheckSpaceWide(n);
}

void emitByte(int32_t b)
{
    sectCheckSpaceWide(1);
    if (passStoresOutput())
        currentSection->data[currentSection->size] = static_cast<uint8_t>(b);
    sectAdvance(1);
}

void emitReserve(int32_t n)
{
    sectRequireCurrent();
    if (n < 0) {
        reportError("DS count must not be negative");
        return;
    }
    const uint32_t count = static_cast<uint32_t>(n);
    Section& s = *currentSection;
    if (currentOptions.fillByte < 0 || !objKindCarriesData(s.kind))
        sectUnfilledBytes += count;
    if (objKindCarriesData(s.kind)) {
        // Checked whatever the fill value: nothing goes past the buffer.
        sectCheckSpaceWide(count);
        if (passStoresOutput()) {
            const int32_t fill = currentOptions.fillByte;
            std::memset(s.data.data() + s.size, fill >= 0 ? fill & 0xFF : 0, count);
        }
    }
    sectAdvance(count);
}

void emitString(const char* text, std::size_t length)
{
    sectCheckSpaceWide(length);
    if (passStoresOutput() && length)
        std::memcpy(currentSection->data.data() + currentSection->size, text, length);
    sectAdvance(static_cast<uint32_t>(length));
}

void emitWord(int32_t v)
{
    sectCheckSpaceWide(2);
    if (passStoresOutput())
        sectStoreWord(currentSection->size, static_cast<uint32_t>(v) & 0xFFFFu);
    sectAdvance(2);
}

void emitRelocByte(Expression& e)
{
    sectCheckSpaceWide(1);
    if (exprIsRelocatable(e)) {
        if (passStoresOutput()) {
            currentSection->data[currentSection->size] = 0;
            patchCreate(PatchKind::Byte, e);
        }
        sectAdvance(1);
    } else {
        emitByte(e.value);
    }
    exprReset(e);
}

void emitRelocWord(Expression& e)
{
    sectCheckSpaceWide(2);
    if (exprIsRelocatable(e)) {
        if (passStoresOutput()) {
            sectStoreWord(currentSection->size, static_cast<uint32_t>(e.value) & 0xFFFFu);
            patchCreate(sectBigEndian() ? PatchKind::WordBig : PatchKind::WordLittle, e);
        }
        sectAdvance(2);
    } else {
        emitWord(e.value);
    }
    exprReset(e);
}

void emitPcRelByte(Expression& e)
{
    // The distance from the end of the instruction: the displacement is its
    // last byte, so the end is currentOffset + 1.
    constexpr int32_t PcRelMin = -128;
    constexpr int32_t PcRelMax = 127;
    sectCheckSpaceWide(1);
    const uint32_t target = static_cast<uint32_t>(e.value) & 0xFFFFu;
    const int32_t d = static_cast<int32_t>(target - static_cast<uint32_t>(currentOffset) - 1u);
    if (onePassActive) {
        // Completed at the end of the pass; one out of range already now
        // is pass 2's error.
        if (e.forwardReads)
            onePassKeepDisplacement(e);
        else if (d < PcRelMin || d > PcRelMax)
            needPassTwo(PassTwoReason::RelativeRange);
    }
    if (pass == 2 && (d < PcRelMin || d > PcRelMax)) {
        reportError("PC-relative value must be 8-bit");
        // The opcode in front of the displacement tells djnz from jr.
        constexpr uint8_t Djnz = 0x10;
        const std::size_t at = static_cast<std::size_t>(currentOffset) - 1;
        const bool djnz =
            currentOffset > 0 && currentSection && at < currentSection->data.size() && currentSection->data[at] == Djnz;
        reportHint(djnz ? Hint::RelativeRangeDjnz : Hint::RelativeRange, static_cast<long>(d));
    }
    emitByte(d);
    exprReset(e);
}

void emitBinaryFile(const char* name)
{
    // The file is closed by its holder also when a fatal error ends the run.
    std::string path = name;
    locateFile(path);
    std::unique_ptr<std::FILE, FileCloser> file(openInputFile(path.c_str(), "rb"));
    if (!file)
        reportFatal("File not found", missingFileHint(name));
    noteOpenedFile(path);
    long length = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        reportFatal("Cannot determine the length of file");
    const uint64_t count = static_cast<uint64_t>(length);
    sectCheckSpaceWide(count);
    if (passStoresOutput() && count) {
        // A file that shrank meanwhile leaves zeros, as reserved space does.
        const std::size_t got = std::fread(currentSection->data.data() + currentSection->size, 1, count, file.get());
        // A file that opens but cannot be read counts as one not found.
        if (got < count && std::ferror(file.get()))
            reportFatal("File not found");
    }
    sectAdvance(static_cast<uint32_t>(count));
}

uint64_t sectUnfilledBytes = 0;

void resetSections()
{
    sectUnfilledBytes = 0;
    sectionIndex.clear();
    sectionList.clear();
    sectionStack.clear();
    currentSection = nullptr;
    currentOffset = 0;
}
