// Image builder: placement, symbol resolution and patch evaluation.
#include "reader/image.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

namespace {

// Bytes of the operand that follows an opcode in an RPN program.
constexpr std::size_t ImageIntSize = 4;
constexpr std::size_t ImageMessageSize = 512;
// The limits join the signed and unsigned ranges, so a byte patch takes both -1 and 255, and both
// store 0xFF.
constexpr int32_t ImageByteMin = -128;
constexpr int32_t ImageByteMax = 255;
constexpr int32_t ImageWordMin = -32768;
constexpr int32_t ImageWordMax = 65535;

// Cuts the text at ImageMessageSize - 1 characters, so a very long symbol or file name shortens a
// message but cannot overrun the buffer.
std::string imageFormat(const char* format, ...) {
    char text[ImageMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// What a symbol stands for once the sections are placed.
struct ImageSymbol {
    std::optional<int32_t> value; // none: imported and not supplied
    std::optional<int32_t> bank;  // none: a constant or an imported symbol
};

// Builds one image in three steps that share result_, fits_ and symbols_. The first two vectors of
// facts, placements and fits_, are indexed by section, symbols_ by symbol. Problems are collected
// in result_.errors and the work goes on, so one run can report several.
class ImageBuilder {
public:
    // The object and the imports are held by reference and must outlive the builder.
    ImageBuilder(const ObjReadFile& object, uint32_t base, const ImageImports& imports)
        : object_(object), base_(base), imports_(imports) {
        result_.memory.assign(ImageSize, 0);
    }

    // The order matters: symbols need the section addresses, and a patch may refer to a symbol of
    // a later section, so no patch is applied before all are placed and resolved. The result is
    // moved out at the end, so a builder serves for one run.
    ImageResult run() {
        place();
        resolve();
        for (std::size_t s = 0; s < object_.sections.size(); ++s) {
            if (!fits_[s]) continue;
            for (const ObjReadPatch& patch : object_.sections[s].patches) apply(s, patch);
        }
        return std::move(result_);
    }

private:
    // Sections without an origin advance the running address; those with one leave it alone. With
    // base 0x100 and sizes 0x10, 0x40 (origin 0x4000) and 0x20, the addresses are 0x100, 0x4000
    // and 0x110.
    void place() {
        // 64 bits wide, so adding up 32-bit sizes does not wrap round and make a section seem to
        // fit.
        uint64_t next = base_;
        for (std::size_t s = 0; s < object_.sections.size(); ++s) {
            const ObjReadSection& section = object_.sections[s];
            ImagePlacement placement;
            uint64_t address = section.org >= 0 ? static_cast<uint64_t>(section.org) : next;
            if (section.org < 0) next += section.size;
            placement.address = static_cast<uint32_t>(address);
            placement.size = section.size;
            placement.bank = section.bank >= 0 ? section.bank : 0;
            // Recorded even when the section does not fit, so that indexes stay aligned and its
            // symbols still get an address.
            result_.placements.push_back(placement);
            // The end may equal ImageSize: 16 bytes at 0xFFF0 fit, 17 do not.
            bool fits = address + section.size <= ImageSize;
            fits_.push_back(fits);
            if (!fits) {
                result_.errors.push_back(imageFormat("section %zu: %u bytes at 0x%llx do not fit the 64 KiB image",
                                                     s, section.size, static_cast<unsigned long long>(address)));
                continue;
            }
            // A section may carry less data than its size; the remainder keeps the zeros set by
            // the constructor.
            std::size_t count = section.data.size() < section.size ? section.data.size() : section.size;
            for (std::size_t i = 0; i < count; ++i) result_.memory[address + i] = section.data[i];
        }
    }

    // Adds one entry for each symbol, resolved or not, since programs address symbols by index. A
    // missing import or a section index out of range is no error here; evaluate reports it only if
    // a patch uses the symbol.
    void resolve() {
        for (const ObjReadSymbol& symbol : object_.symbols) {
            ImageSymbol resolved;
            if (symbol.type == ObjSymbolType::ImportedSymbol) {
                if (auto found = imports_.find(symbol.name); found != imports_.end()) resolved.value = found->second;
            } else if (symbol.section < 0) {
                resolved.value = symbol.value;
            } else if (static_cast<std::size_t>(symbol.section) < result_.placements.size()) {
                const ImagePlacement& placement = result_.placements[symbol.section];
                // Added as unsigned, so a negative offset wraps correctly: 0x4000 and -1 give
                // 0x3FFF.
                resolved.value = static_cast<int32_t>(placement.address + static_cast<uint32_t>(symbol.value));
                resolved.bank = placement.bank;
            }
            symbols_.push_back(resolved);
        }
    }

    // Runs one program; returns its value or sets `problem`.
    std::optional<int32_t> evaluate(const std::vector<uint8_t>& rpn, std::string& problem) {
        std::vector<int32_t> stack;
        std::size_t i = 0;
        while (i < rpn.size()) {
            std::size_t at = i;
            uint8_t op = rpn[i++];
            // Negative marks an unknown opcode, zero an operator working on the stack; anything
            // else is followed by a four-byte operand.
            int operandSize = objRpnOperandSize(op);
            if (operandSize < 0) {
                problem = imageFormat("unknown RPN opcode 0x%02x at byte %zu", op, at);
                return std::nullopt;
            }
            if (operandSize == 0) {
                bool unary = op == static_cast<uint8_t>(RpnOp::Neg) || op == static_cast<uint8_t>(RpnOp::Cpl) ||
                             op == static_cast<uint8_t>(RpnOp::LogNot);
                std::size_t needed = unary ? 1 : 2;
                if (stack.size() < needed) {
                    problem = imageFormat("RPN stack underflow at byte %zu", at);
                    return std::nullopt;
                }
                // The right operand was pushed last and comes off first. A unary operator has its
                // only argument here, and left stays 0.
                int32_t right = stack.back();
                stack.pop_back();
                int32_t left = 0;
                if (!unary) {
                    left = stack.back();
                    stack.pop_back();
                }
                stack.push_back(imageApply(static_cast<RpnOp>(op), left, right));
                continue;
            }
            // i never exceeds the size, so the subtraction cannot wrap.
            if (rpn.size() - i < ImageIntSize) {
                problem = imageFormat("RPN operand truncated at byte %zu", i);
                return std::nullopt;
            }
            uint32_t operand = 0;
            // Lowest byte first: 34 12 00 00 gives 0x1234.
            for (std::size_t k = 0; k < ImageIntSize; ++k) operand |= static_cast<uint32_t>(rpn[i + k]) << (8 * k);
            i += ImageIntSize;
            if (op == static_cast<uint8_t>(RpnOp::Const)) {
                stack.push_back(static_cast<int32_t>(operand));
                continue;
            }
            // Anything but a constant has a symbol index as its operand. This check covers both
            // object_.symbols and symbols_, which have the same length.
            if (operand >= symbols_.size()) {
                problem = imageFormat("symbol index %u past the %zu symbols", operand, symbols_.size());
                return std::nullopt;
            }
            const std::string& name = object_.symbols[operand].name;
            const ImageSymbol& symbol = symbols_[operand];
            if (!symbol.value) {
                problem = imageFormat("symbol '%s' has no definition", name.c_str());
                return std::nullopt;
            }
            // SymRef pushes the address or constant; the remaining case pushes the bank, which
            // only a symbol placed in a section has.
            if (op == static_cast<uint8_t>(RpnOp::SymRef)) {
                stack.push_back(*symbol.value);
            } else if (!symbol.bank) {
                problem = imageFormat("bank of '%s' is not known: it lies in no section of this object", name.c_str());
                return std::nullopt;
            } else {
                stack.push_back(*symbol.bank);
            }
        }
        // Rejects an empty program as well as one that leaves values over.
        if (stack.size() != 1) {
            problem = imageFormat("RPN program leaves %zu values instead of one", stack.size());
            return std::nullopt;
        }
        return stack.back();
    }

    // Checks the patch's place, then its value, and writes only when both hold; a failed patch
    // leaves the bytes in memory as they were.
    void apply(std::size_t s, const ObjReadPatch& patch) {
        const ObjReadSection& section = object_.sections[s];
        std::string where = imageFormat("%s:%d: section %zu offset 0x%04x: ", patch.fileName.c_str(), patch.line, s,
                                        patch.offset);
        uint32_t width = objPatchWidth(patch.kind);
        // The offset is compared first so the subtraction cannot wrap, as offset + width could.
        // With 4 bytes of data, a word at offset 3 is refused because only 1 byte remains.
        if (width == 0 || patch.offset > section.data.size() || section.data.size() - patch.offset < width) {
            result_.errors.push_back(where + "patch lies outside the section's data");
            return;
        }
        std::string problem;
        std::optional<int32_t> value = evaluate(patch.rpn, problem);
        if (!value) {
            result_.errors.push_back(where + problem);
            return;
        }
        int32_t v = *value;
        // Only widths 1 and 2 are checked; a long takes any 32-bit value.
        if (width == 1 && (v < ImageByteMin || v > ImageByteMax)) {
            result_.errors.push_back(where + imageFormat("value %d does not fit a byte (-128 to 255)", v));
            return;
        }
        if (width == 2 && (v < ImageWordMin || v > ImageWordMax)) {
            result_.errors.push_back(where + imageFormat("value %d does not fit a word (-32768 to 65535)", v));
            return;
        }
        bool bigEndian = patch.kind == PatchKind::WordBig || patch.kind == PatchKind::LongBig;
        uint32_t bits = static_cast<uint32_t>(v);
        uint32_t address = result_.placements[s].address + patch.offset;
        for (uint32_t k = 0; k < width; ++k) {
            // For the word 0x1234, big endian shifts by 8 and then 0, storing 12 34; little endian
            // shifts by 0 and then 8, storing 34 12.
            uint32_t shift = 8 * (bigEndian ? width - 1 - k : k);
            result_.memory[address + k] = static_cast<uint8_t>(bits >> shift);
        }
    }

    const ObjReadFile& object_;
    uint32_t base_;
    const ImageImports& imports_;
    ImageResult result_;
    std::vector<bool> fits_;
    std::vector<ImageSymbol> symbols_;
};

} // namespace

int32_t imageApply(RpnOp op, int32_t left, int32_t right) {
    // Unsigned copies let Add, Sub, Mul, Neg and Shl wrap, where signed overflow would be
    // undefined.
    uint32_t l = static_cast<uint32_t>(left);
    uint32_t r = static_cast<uint32_t>(right);
    switch (op) {
    case RpnOp::Add: return static_cast<int32_t>(l + r);
    case RpnOp::Sub: return static_cast<int32_t>(l - r);
    case RpnOp::Mul: return static_cast<int32_t>(l * r);
    case RpnOp::Div:
        if (right == 0) return 0;
        // The true quotient, 2147483648, does not fit, and the division would be undefined
        // behaviour.
        if (left == INT32_MIN && right == -1) return INT32_MIN;
        return left / right;
    case RpnOp::Mod:
        // Any remainder by -1 is 0; answering directly avoids the same overflow for INT32_MIN.
        // Otherwise the sign follows the left operand: -7 % 2 is -1.
        if (right == 0 || right == -1) return 0;
        return left % right;
    case RpnOp::Neg: return static_cast<int32_t>(0u - r);
    case RpnOp::Or: return left | right;
    case RpnOp::And: return left & right;
    case RpnOp::Xor: return left ^ right;
    case RpnOp::Cpl: return ~right;
    case RpnOp::LogAnd: return left != 0 && right != 0;
    case RpnOp::LogOr: return left != 0 || right != 0;
    case RpnOp::LogNot: return right == 0;
    case RpnOp::Eq: return left == right;
    case RpnOp::Ne: return left != right;
    case RpnOp::Gt: return left > right;
    case RpnOp::Lt: return left < right;
    case RpnOp::Ge: return left >= right;
    case RpnOp::Le: return left <= right;
    // Shifting by 32 or more is undefined in C++, so the count is masked: 33 shifts by 1.
    case RpnOp::Shl: return static_cast<int32_t>(l << (r & 31));
    case RpnOp::Shr: return left >> (r & 31);
    // These push values rather than combine them; evaluate deals with them before it gets to
    // imageApply.
    case RpnOp::Bank:
    case RpnOp::Const:
    case RpnOp::SymRef: break;
    }
    return 0;
}

ImageResult imageBuild(const ObjReadFile& object, uint32_t base, const ImageImports& imports) {
    return ImageBuilder(object, base, imports).run();
}
