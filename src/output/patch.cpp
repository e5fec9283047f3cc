// Patches and the object file's symbol list.
#include "output/patch.h"

#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/diag.h"
#include "expr/expr.h"
#include "input/context.h"
#include "output/onepass.h"
#include "output/section.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"

// Never destroyed, like the other owners: nothing is released at exit.
std::vector<Symbol*>& objectSymbols = *new std::vector<Symbol*>();

namespace {

// Identity of the current objectSymbols list: a record's objectIndex is
// its position in the list only while its objectListId equals this.
uint32_t objectListId = 1;

// A symbol index for a name that no symbol bears; only written in a pass
// that has already reported the name, so no object file is made of it.
constexpr uint32_t PatchNoSymbol = 0xFFFFFFFFu;

// "@" as it stood in a patched expression: one fixed record per section
// and offset, kept out of the symbol table and written as a local symbol.
struct AnchorKey {
    const Section* section;
    int32_t offset;
    bool operator==(const AnchorKey&) const = default;
};
struct AnchorKeyHash {
    std::size_t operator()(const AnchorKey& key) const
    {
        return std::hash<const void*>{}(key.section) ^ (std::hash<int32_t>{}(key.offset) * 0x9E3779B97F4A7C15ull);
    }
};
// The file names of patches, each once, and the translated programs of
// every patch, one after the other.
std::vector<std::string>& patchFiles = *new std::vector<std::string>();
std::unordered_map<std::string, uint32_t>& patchFileIndex = *new std::unordered_map<std::string, uint32_t>();
std::vector<uint8_t>& patchPrograms = *new std::vector<uint8_t>();
// The program being translated, before it goes inline or to the store.
std::vector<uint8_t>& patchScratch = *new std::vector<uint8_t>();
// The index of the last name interned: consecutive patches nearly always
// come from the same file.
uint32_t patchLastFile = UINT32_MAX;

uint32_t patchInternFile(const std::string& name)
{
    if (patchLastFile != UINT32_MAX && patchFiles[patchLastFile] == name)
        return patchLastFile;
    auto [it, added] = patchFileIndex.try_emplace(name, static_cast<uint32_t>(patchFiles.size()));
    if (added)
        patchFiles.push_back(name);
    patchLastFile = it->second;
    return patchLastFile;
}

using AnchorMap = std::unordered_map<AnchorKey, std::unique_ptr<Symbol>, AnchorKeyHash>;
AnchorMap& anchorSymbols = *new AnchorMap();

Symbol* patchAnchorSymbol(Section* section, int32_t offset)
{
    std::unique_ptr<Symbol>& slot = anchorSymbols[AnchorKey{section, offset}];
    if (!slot) {
        slot = std::make_unique<Symbol>();
        slot->name = "@";
        slot->value = offset;
        slot->flags = SymbolFlags::Label | SymbolFlags::Defined;
        slot->section = section;
    }
    return slot.get();
}

void patchPutLong(std::vector<uint8_t>& out, uint32_t v)
{
    const std::size_t at = out.size();
    out.resize(at + ObjIntSize);
    objStoreLong(out.data() + at, v);
}

void patchTranslate(Expression& e, std::vector<uint8_t>& out)
{
    for (int op = exprNextByte(e); op != RpnEnd; op = exprNextByte(e)) {
        const auto code = static_cast<RpnOp>(op);
        if (code == RpnOp::Const) {
            out.push_back(static_cast<uint8_t>(op));
            for (std::size_t i = 0; i < ObjIntSize; i++) {
                const int b = exprNextByte(e);
                if (b == RpnEnd)
                    return;
                out.push_back(static_cast<uint8_t>(b));
            }
            continue;
        }
        if (code != RpnOp::SymRef && code != RpnOp::Bank) {
            out.push_back(static_cast<uint8_t>(op));
            continue;
        }
        // The name runs up to its NUL (or the program's end).
        const char* name = reinterpret_cast<const char*>(e.rpn + e.rpnReadPos);
        const std::size_t room = e.rpnLength - e.rpnReadPos;
        const void* nul = std::memchr(name, 0, room);
        const std::size_t length = nul ? static_cast<const char*>(nul) - name : room;
        e.rpnReadPos += static_cast<uint32_t>(nul ? length + 1 : length);
        const std::string_view symbolName(name, length);
        Symbol* symbol = nullptr;
        if (e.hasPcAnchor && symbolName == "@") {
            symbol = patchAnchorSymbol(e.pcAnchorSection, e.pcAnchorOffset);
        } else {
            symbol = findSymbol(symbolName);
            if (code == RpnOp::SymRef && symbol && (symbol->flags & SymbolFlags::Constant)) {
                // Known by now: resolved here, not by the linker.
                out.push_back(static_cast<uint8_t>(RpnOp::Const));
                patchPutLong(out, static_cast<uint32_t>(symbolValue(symbol)));
                continue;
            }
        }
        out.push_back(static_cast<uint8_t>(op));
        patchPutLong(out, symbol ? patchSymbolIndex(symbol) : PatchNoSymbol);
    }
}

} // namespace

void patchCreate(PatchKind kind, Expression& e)
{
    sectRequireCurrent();
    Patch* patch = nullptr;
    try {
        currentSection->patches.emplace_back();
        patch = &currentSection->patches.back();
        patch->kind = kind;
        patch->file = patchInternFile(currentName);
        patch->line = currentLine;
        patch->offset = static_cast<uint32_t>(currentOffset);
        patch->shortLength = 0;
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for patch");
    }
    if (onePassActive)
        onePassKeepPatch(*patch, e);
    else
        patchFill(*patch, e);
}

void patchFill(Patch& patch, Expression& e)
{
    try {
        patchScratch.clear();
        patchTranslate(e, patchScratch);
        if (patchScratch.size() <= PatchInlineProgram) {
            patch.shortLength = static_cast<uint8_t>(patchScratch.size());
            std::memcpy(patch.program, patchScratch.data(), patchScratch.size());
        } else {
            // Ranges are 32-bit.
            if (patchPrograms.size() + patchScratch.size() > UINT32_MAX)
                reportFatal("No memory for patch");
            const auto range = std::array<uint32_t, 2>{static_cast<uint32_t>(patchPrograms.size()),
                                                       static_cast<uint32_t>(patchScratch.size())};
            patchPrograms.insert(patchPrograms.end(), patchScratch.begin(), patchScratch.end());
            patch.shortLength = PatchStoredProgram;
            std::memcpy(patch.program, range.data(), sizeof range);
        }
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for patch");
    }
}

uint32_t patchSymbolIndex(Symbol* symbol)
{
    if (symbol->objectListId == objectListId)
        return symbol->objectIndex;
    const uint32_t index = static_cast<uint32_t>(objectSymbols.size());
    try {
        objectSymbols.push_back(symbol);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for patchsymbol");
    }
    symbol->objectIndex = index;
    symbol->objectListId = objectListId;
    return index;
}

void patchCollectExports()
{
    for (Symbol* s : symbolsInBucketOrder(SymbolFlags::Export))
        patchSymbolIndex(s);
}

void patchCollectLabels()
{
    constexpr uint32_t Wanted = SymbolFlags::Label | SymbolFlags::Defined;
    constexpr uint32_t Unwanted = SymbolFlags::Import | SymbolFlags::Constant;
    forEachRecord([](Symbol* s) {
        // "@" is a label of the table, but no label of the source.
        if ((s->flags & Wanted) == Wanted && !(s->flags & Unwanted) && s->section && s != pcSymbol)
            patchSymbolIndex(s);
    });
}

const std::string& patchFileName(const Patch& patch)
{
    return patchFiles[patch.file];
}

namespace {

// Start and length of a stored program.
std::array<uint32_t, 2> patchStoredRange(const Patch& patch)
{
    std::array<uint32_t, 2> range;
    std::memcpy(range.data(), patch.program, sizeof range);
    return range;
}

} // namespace

const uint8_t* patchProgramData(const Patch& patch)
{
    if (patch.shortLength != PatchStoredProgram)
        return patch.program;
    return patchPrograms.data() + patchStoredRange(patch)[0];
}

uint32_t patchProgramLength(const Patch& patch)
{
    return patch.shortLength != PatchStoredProgram ? patch.shortLength : patchStoredRange(patch)[1];
}

std::vector<uint8_t> patchProgram(const Patch& patch)
{
    const uint8_t* data = patchProgramData(patch);
    return std::vector<uint8_t>(data, data + patchProgramLength(patch));
}

void resetPatches()
{
    patchFiles.clear();
    patchFileIndex.clear();
    patchPrograms.clear();
    patchPrograms.shrink_to_fit();
    patchScratch.clear();
    patchScratch.shrink_to_fit();
    patchLastFile = UINT32_MAX;
    objectSymbols.clear();
    objectSymbols.shrink_to_fit();
    // Every record's index is stale now, without visiting one.
    if (++objectListId == 0)
        objectListId = 1;
    anchorSymbols.clear();
}
