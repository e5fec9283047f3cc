// Patches: relocation records whose RPN programs refer to object symbols by index.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/objformat.h"

struct Expression;
struct Symbol;

// Programs of at most this many bytes are held in the patch itself: one
// SymRef or Const is 5 bytes, so most patches need no other storage.
constexpr std::size_t PatchInlineProgram = 10;
// The `shortLength` of a patch whose program is in the shared store.
constexpr uint8_t PatchStoredProgram = 0xFF;

// A patch stays small: its file name is an index into the interned names,
// and its translated program is held inline or, when longer, is a range of
// the shared program bytes (start and length in `program`).
struct Patch {
    uint32_t file; // see patchFileName
    int32_t line;
    uint32_t offset;
    PatchKind kind;
    uint8_t shortLength;                 // the inline program's length, or PatchStoredProgram
    uint8_t program[PatchInlineProgram]; // see patchProgramData
};
static_assert(sizeof(Patch) <= 24, "a relocated operand costs one patch record: keep it small");

const std::string& patchFileName(const Patch& patch);
// The translated program and its length.
const uint8_t* patchProgramData(const Patch& patch);
uint32_t patchProgramLength(const Patch& patch);
std::vector<uint8_t> patchProgram(const Patch& patch);

// The object file's symbol list in index order.
extern std::vector<Symbol*>& objectSymbols;

void patchCreate(PatchKind kind, Expression& e);
// Translates e's program into the patch (names to symbol indexes, the
// constants folded): at once in pass 2, at the end of a one-pass pass 1.
void patchFill(Patch& patch, Expression& e);
uint32_t patchSymbolIndex(Symbol* symbol); // O(1)
void patchCollectExports();
// Appends every label not yet in the list that the object can carry: defined
// in a section, neither imported nor a constant; in the order the labels
// were made, which is the source's for all but forward references.
void patchCollectLabels();
void resetPatches();
