// Object file reader: turns the bytes of a relocatable object file into
// plain records, rejecting every malformed file with the offset of the
// first bad byte and what was expected there. Holds no global state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/objformat.h"

struct ObjReadSymbol {
    std::string name;
    ObjSymbolType type = ObjSymbolType::LocalSymbol;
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

