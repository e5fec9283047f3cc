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

struct Patch {
    std::string fileName;
    int32_t line;
    uint32_t offset;
    PatchKind kind;
    std::vector<uint8_t> rpn; // translated program; rpnLength = rpn.size()
};

// The object file's symbol list in index order.
extern std::vector<Symbol*>& objectSymbols;

void patchCreate(PatchKind kind, Expression& e);
uint32_t patchSymbolIndex(Symbol* symbol); // O(1)
void patchCollectExports();
void resetPatches();
