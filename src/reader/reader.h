// Object file reader: turns the bytes of a relocatable object file into
// plain records, rejecting every malformed file with the offset of the
// first bad byte and what was expected there. Holds no global state.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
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

// Bytes of a patch program held in its record itself: a symbol with a
// constant or two (5 bytes each, an operator 1) fits, which is nearly every
// program, so reading an object makes no allocation per patch.
constexpr std::size_t ObjReadInlineProgram = 23;

// A patch program: inline up to ObjReadInlineProgram bytes, on the heap
// beyond. Converts from a byte vector (records built in memory) and to a
// span (everything that reads a program).
class ObjReadProgram {
public:
    ObjReadProgram() = default;
    ObjReadProgram(const std::vector<uint8_t>& bytes) { assign(bytes.data(), bytes.size()); }
    void assign(const uint8_t* bytes, std::size_t n)
    {
        size_ = n;
        if (n <= ObjReadInlineProgram) {
            heap_.clear();
            std::copy(bytes, bytes + n, inline_);
        } else {
            heap_.assign(bytes, bytes + n);
        }
    }
    const uint8_t* data() const { return size_ <= ObjReadInlineProgram ? inline_ : heap_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t operator[](std::size_t i) const { return data()[i]; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size_; }
    operator std::span<const uint8_t>() const { return {data(), size_}; }
    friend bool operator==(const ObjReadProgram& a, const ObjReadProgram& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::size_t size_ = 0;
    uint8_t inline_[ObjReadInlineProgram] = {};
    std::vector<uint8_t> heap_;
};

struct ObjReadPatch {
    std::string fileName;
    int32_t line = 0;
    uint32_t offset = 0;
    PatchKind kind = PatchKind::Byte;
    ObjReadProgram rpn; // symbol operands are 4-byte indexes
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

// The largest object file read: far above what the assembler writes (its
// sections hold 16 KiB each), and a bound on what one file may allocate.
constexpr std::size_t ObjReadMaxFileBytes = std::size_t{1} << 30;

// Reads a whole object file of at most ObjReadMaxFileBytes, refusing a
// larger one before anything is allocated for it; false with the reason
// ("No such file or directory", "larger than 1073741824 bytes").
bool objReadFileBytes(const std::string& name, std::string& bytes, std::string& error);

// A name or file name from an object file as the dump and the linker's
// messages show it: on one line and readable whatever it holds ('\' and
// '"' after a backslash, bytes below 0x20 and from 0x7f up as \xNN).
std::string objShowName(std::string_view text);

// Parses a whole object file. Never reads outside [bytes, bytes + size).
ObjReadResult objRead(const uint8_t* bytes, std::size_t size);
ObjReadResult objRead(std::string_view bytes);
