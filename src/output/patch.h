// Patches: relocation records whose RPN programs refer to object symbols by index.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Expression;
struct Symbol;

enum class PatchKind : uint8_t {
    Byte = 0,
    WordLittle = 1,
    LongLittle = 2,
    WordBig = 3,
    LongBig = 4,
};

// A patch stays small (a program is usually one SymRef): its file name is
// an index into the interned names and its translated program a range of
// the shared program bytes.
struct Patch {
    uint32_t file; // see patchFileName
    int32_t line;
    uint32_t offset;
    uint32_t rpnStart; // see patchProgram
    uint32_t rpnLength;
    PatchKind kind;
};

const std::string& patchFileName(const Patch& patch);
// The translated program; valid until the next patch is made.
const uint8_t* patchProgramData(const Patch& patch);
std::vector<uint8_t> patchProgram(const Patch& patch);

// The object file's symbol list in index order.
extern std::vector<Symbol*>& objectSymbols;

void patchCreate(PatchKind kind, Expression& e);
uint32_t patchSymbolIndex(Symbol* symbol); // O(1)
void patchCollectExports();
void resetPatches();
