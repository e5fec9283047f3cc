// A minimal linker for tests: places the sections of one parsed object in
// a 64 KiB address space, resolves its symbols and applies its patches.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "reader/reader.h"

constexpr uint32_t ImageSize = 0x10000;

// Values of imported symbols, by name.
using ImageImports = std::map<std::string, int32_t>;

struct ImagePlacement {
    uint32_t address = 0; // first byte of the section in the image
    uint32_t size = 0;
    int32_t bank = 0; // what BANK gives for its symbols; 0 when the section has none
};

struct ImageResult {
    std::vector<uint8_t> memory;           // ImageSize bytes, 0 where nothing was placed
    std::vector<ImagePlacement> placements; // by section index
    std::vector<std::string> errors;        // empty when the image is complete
    bool ok() const { return errors.empty(); }
};

// Sections with an origin go there; the others follow one another from
// `base` in section order (overlaps are not detected). A symbol's address
// is its section's address plus its value; an exported constant is its
// value; an imported symbol takes its value from `imports`. Every patch
// program is evaluated in 32-bit two's complement and written in the
// patch's width and byte order. Problems (a section outside the 64 KiB, a
// symbol without a definition, a value that does not fit, a broken
// program) are collected as texts naming the patch's file and line.
ImageResult imageBuild(const ObjReadFile& object, uint32_t base, const ImageImports& imports = {});

// One RPN operator applied as the object format defines it: wrapping
// arithmetic, division truncating toward zero with x/0 = x%0 = 0 and
// INT32_MIN / -1 = INT32_MIN, shifts by (right AND 31), comparisons 1 or 0.
// For the one-operand opcodes `left` is ignored.
int32_t imageApply(RpnOp op, int32_t left, int32_t right);
