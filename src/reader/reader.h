// Object file reader: turns the bytes of a relocatable object file into
// plain records, rejecting every malformed file with the offset of the
// first bad byte and what was expected there. Holds no global state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr.h"
#include "output/patch.h"
#include "output/section.h"

// The four bytes every object file starts with.
constexpr char ObjReadMagic[] = "VRX2";
constexpr std::size_t ObjReadMagicSize = 4;
constexpr std::size_t ObjReadHeaderSize = 12; // magic, symbol count, section count

// Smallest possible records, used to check counts before reserving room.
constexpr std::size_t ObjReadMinSymbolBytes = 2;   // empty name, type
constexpr std::size_t ObjReadMinSectionBytes = 13; // size, kind, org, bank
constexpr std::size_t ObjReadMinPatchBytes = 14;   // empty name, line, offset, kind, length

// Section kind 3 has no source keyword but carries data like "code"; the
// reader accepts it so that such files can still be inspected.
constexpr uint8_t ObjReadReservedDataKind = 3;

enum class ObjReadSymbolType : uint8_t {
    LocalSymbol = 0,
    ImportedSymbol = 1,
    ExportedSymbol = 2,
};

struct ObjReadSymbol {
    std::string name;
    ObjReadSymbolType type = ObjReadSymbolType::LocalSymbol;
    int32_t section = -1; // -1: an exported constant (and every imported symbol)
    int32_t value = 0;    // offset in its section, or the constant; 0 when imported
};

struct ObjReadPatch {
    std::string fileName;
    int32_t line = 0;
    uint32_t offset = 0;
    PatchKind kind = PatchKind::Byte;
    std::vector<uint8_t> rpn; // symbol operands are 4-byte indexes
};

struct ObjReadSection {
    uint32_t size = 0;
    SectionKind kind = SectionKind::Bss; // may also hold the reserved code 3
    int32_t org = -1;
    int32_t bank = -1;
    std::vector<uint8_t> data; // exactly size bytes when the kind carries data
    std::vector<ObjReadPatch> patches;
};

struct ObjReadFile {
    std::vector<ObjReadSymbol> symbols;   // index order
    std::vector<ObjReadSection> sections; // index order
};

struct ObjReadResult {
    bool ok = false;
    ObjReadFile object;
    std::string error; // "offset N: ..." when !ok
};

// Parses a whole object file. Never reads outside [bytes, bytes + size).
ObjReadResult objRead(const uint8_t* bytes, std::size_t size);
ObjReadResult objRead(std::string_view bytes);

// True for the section kinds whose records carry data and patches (2, 3).
bool objReadKindCarriesData(SectionKind kind);
// Bytes patched by a patch kind: 1, 2 or 4.
uint32_t objReadPatchWidth(PatchKind kind);
// Bytes of the inline operand that follows an RPN opcode (0 or 4), or -1
// for a byte that is no opcode.
int objReadRpnOperandSize(uint8_t opcode);
