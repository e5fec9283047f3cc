// The relocatable object file format, written down once: the writer, the
// reader, quorvex-dump and the linker all take its facts from here. It
// includes nothing of the project, so any layer may include it.
//
// All integers are 4 bytes, least significant first; strings are their
// bytes and one 0 byte; records follow one another without padding.
//
//   file     magic "VRX2", symbol count, section count, symbols, sections
//   symbol   name, type (ObjSymbolType); unless imported: section index
//            (-1 for an exported constant), value
//   section  size, kind (one byte, SectionKind), org (-1: none), bank
//            (-1: none); when the kind carries data: size bytes of data,
//            patch count, patches
//   patch    file name, line, offset, kind (one byte, PatchKind), program
//            length, program (RPN; Bank, Const and SymRef are followed by a
//            4-byte operand, a symbol index or the constant)
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

constexpr char ObjMagic[] = "VRX2";
constexpr std::size_t ObjMagicSize = sizeof ObjMagic - 1;
constexpr std::size_t ObjIntSize = 4;
constexpr std::size_t ObjHeaderSize = ObjMagicSize + 2 * ObjIntSize; // magic, two counts

// The integer whose ObjIntSize bytes start at `at`.
constexpr uint32_t objGetLong(const uint8_t* at)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < ObjIntSize; ++i)
        v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}
// Writes v as ObjIntSize bytes from `at`.
constexpr void objStoreLong(uint8_t* at, uint32_t v)
{
    for (std::size_t i = 0; i < ObjIntSize; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Smallest possible records, so that a count can be checked against the
// bytes left before anything is reserved for it.
constexpr std::size_t ObjMinSymbolBytes = 2;                     // empty name, type
constexpr std::size_t ObjMinSectionBytes = 3 * ObjIntSize + 1;   // size, kind, org, bank
constexpr std::size_t ObjMinPatchBytes = 1 + 3 * ObjIntSize + 1; // empty name, line, offset, kind, length

enum class ObjSymbolType : uint8_t {
    LocalSymbol = 0,    // defined here, not exported; present for a patch
    ImportedSymbol = 1, // defined in another object; no section, no value
    ExportedSymbol = 2, // defined here and global to the link
};

enum class SectionKind : uint8_t {
    Bss = 0,
    Code = 2,
    SaveScreen = 5,
    StatVars = 6,
    TextShadow = 7,
    PlotScreen = 8,
};

// Code 3 has no source keyword but carries data like "code"; codes 1 and 4
// are reserved and occur in no valid file.
constexpr uint8_t ObjReservedDataKind = 3;

// The kinds whose records carry data and patches: codes 2 and 3.
constexpr bool objKindCarriesData(uint8_t code)
{
    return code == static_cast<uint8_t>(SectionKind::Code) || code == ObjReservedDataKind;
}
constexpr bool objKindCarriesData(SectionKind kind)
{
    return objKindCarriesData(static_cast<uint8_t>(kind));
}

// The codes a section record may carry.
constexpr bool objKnownSectionKind(uint8_t code)
{
    return code == static_cast<uint8_t>(SectionKind::Bss) || code == static_cast<uint8_t>(SectionKind::Code) ||
           code == ObjReservedDataKind ||
           (code >= static_cast<uint8_t>(SectionKind::SaveScreen) &&
            code <= static_cast<uint8_t>(SectionKind::PlotScreen));
}

// A kind by its source keyword; "kind 3" for the reserved data kind, which
// has none, and "?" for a code that is no kind.
constexpr const char* objKindName(SectionKind kind)
{
    switch (kind) {
    case SectionKind::Bss:
        return "bss";
    case SectionKind::Code:
        return "code";
    case SectionKind::SaveScreen:
        return "savescreen";
    case SectionKind::StatVars:
        return "statvars";
    case SectionKind::TextShadow:
        return "textshadow";
    case SectionKind::PlotScreen:
        return "plotscreen";
    }
    return static_cast<uint8_t>(kind) == ObjReservedDataKind ? "kind 3" : "?";
}

enum class PatchKind : uint8_t {
    Byte = 0,
    WordLittle = 1,
    LongLittle = 2,
    WordBig = 3,
    LongBig = 4,
};
constexpr uint8_t ObjLastPatchKind = static_cast<uint8_t>(PatchKind::LongBig);

// Bytes a patch kind covers: 1, 2 or 4 (0 for a code that is no kind).
constexpr uint32_t objPatchWidth(PatchKind kind)
{
    switch (kind) {
    case PatchKind::Byte:
        return 1;
    case PatchKind::WordLittle:
    case PatchKind::WordBig:
        return 2;
    case PatchKind::LongLittle:
    case PatchKind::LongBig:
        return 4;
    }
    return 0;
}
constexpr bool objPatchBigEndian(PatchKind kind)
{
    return kind == PatchKind::WordBig || kind == PatchKind::LongBig;
}

// The opcodes of patch programs. Operators take their operands from a stack
// of 32-bit values and push their result.
enum class RpnOp : uint8_t {
    Add = 0x00,
    Sub = 0x01,
    Mul = 0x02,
    Div = 0x03,
    Mod = 0x04,
    Neg = 0x05,
    Or = 0x06,
    And = 0x07,
    Xor = 0x08,
    Cpl = 0x09,
    LogAnd = 0x0A,
    LogOr = 0x0B,
    LogNot = 0x0C,
    Eq = 0x0D,
    Ne = 0x0E,
    Gt = 0x0F,
    Lt = 0x10,
    Ge = 0x11,
    Le = 0x12,
    Shl = 0x13,
    Shr = 0x14,
    Bank = 0x15,   // operand: a symbol (a name in memory, an index in a file)
    Const = 0x80,  // operand: the constant
    SymRef = 0x81, // operand: a symbol (a name in memory, an index in a file)
};

// Bytes of the inline operand that follows an opcode in an object file's
// program (0 or 4), or -1 for a byte that is no opcode.
constexpr int objRpnOperandSize(uint8_t opcode)
{
    if (opcode <= static_cast<uint8_t>(RpnOp::Shr))
        return 0;
    if (opcode == static_cast<uint8_t>(RpnOp::Bank) || opcode == static_cast<uint8_t>(RpnOp::Const) ||
        opcode == static_cast<uint8_t>(RpnOp::SymRef))
        return static_cast<int>(ObjIntSize);
    return -1;
}

// The opcodes whose operand is a symbol.
constexpr bool objRpnNamesSymbol(RpnOp op)
{
    return op == RpnOp::SymRef || op == RpnOp::Bank;
}

// How many values an operator takes from the stack (leaves take none).
constexpr int objRpnOperandCount(RpnOp op)
{
    switch (op) {
    case RpnOp::Neg:
    case RpnOp::Cpl:
    case RpnOp::LogNot:
        return 1;
    case RpnOp::Bank:
    case RpnOp::Const:
    case RpnOp::SymRef:
        return 0;
    default:
        return 2;
    }
}

// An operator applied as the format defines it: 32-bit two's complement
// wrapping, division and remainder truncating toward zero (INT32_MIN / -1
// is INT32_MIN, and INT32_MIN % -1 is 0), shifts by (right AND 31), the
// right shift arithmetic, comparisons and logic 1 or 0. A one-operand
// operator (Neg, Cpl, LogNot) takes `left` and ignores `right`: the value
// on top of the stack is `right` of a two-operand operator and `left` of a
// one-operand one. Division or remainder by zero has no value: it gives 0
// and sets `divisionByZero`.
constexpr int32_t objRpnApply(RpnOp op, int32_t left, int32_t right, bool& divisionByZero)
{
    const uint32_t l = static_cast<uint32_t>(left);
    const uint32_t r = static_cast<uint32_t>(right);
    switch (op) {
    case RpnOp::Add:
        return static_cast<int32_t>(l + r);
    case RpnOp::Sub:
        return static_cast<int32_t>(l - r);
    case RpnOp::Mul:
        return static_cast<int32_t>(l * r);
    case RpnOp::Div:
    case RpnOp::Mod:
        if (right == 0) {
            divisionByZero = true;
            return 0;
        }
        if (right == -1) // INT32_MIN / -1 and INT32_MIN % -1 would trap
            return op == RpnOp::Div ? static_cast<int32_t>(0u - l) : 0;
        return op == RpnOp::Div ? left / right : left % right;
    case RpnOp::Neg:
        return static_cast<int32_t>(0u - l);
    case RpnOp::Or:
        return left | right;
    case RpnOp::And:
        return left & right;
    case RpnOp::Xor:
        return left ^ right;
    case RpnOp::Cpl:
        return ~left;
    case RpnOp::LogAnd:
        return left != 0 && right != 0;
    case RpnOp::LogOr:
        return left != 0 || right != 0;
    case RpnOp::LogNot:
        return left == 0;
    case RpnOp::Eq:
        return left == right;
    case RpnOp::Ne:
        return left != right;
    case RpnOp::Gt:
        return left > right;
    case RpnOp::Lt:
        return left < right;
    case RpnOp::Ge:
        return left >= right;
    case RpnOp::Le:
        return left <= right;
    case RpnOp::Shl:
        return static_cast<int32_t>(l << (r & 31));
    case RpnOp::Shr:
        return left >> (r & 31);
    case RpnOp::Bank:
    case RpnOp::Const:
    case RpnOp::SymRef:
        break;
    }
    return 0;
}

// One step of a program in an object file: an opcode, and for the leaves
// (Const, SymRef, Bank) the operand after it.
struct RpnStep {
    std::size_t at = 0; // the opcode's offset in the program
    uint8_t code = 0;   // the opcode byte, known or not
    uint32_t operand = 0;

    constexpr RpnOp op() const { return static_cast<RpnOp>(code); }
    // Where the operand starts (or would start).
    constexpr std::size_t operandAt() const { return at + 1; }
};

enum class RpnFault : uint8_t {
    None,
    UnknownOpcode, // the byte at step.at is no opcode
    CutOperand,    // the program ends inside the operand of step.code
};

// Reads a program in an object file one step at a time: the one walk that
// the reader's checks, the dump's printer and the linker share. Each words
// a fault in its own texts. After a fault the cursor is at the end.
class RpnCursor {
public:
    constexpr explicit RpnCursor(std::span<const uint8_t> program) : program_(program) {}

    constexpr bool atEnd() const { return pos_ >= program_.size(); }

    // The step at the cursor, then past it; call only before the end.
    constexpr RpnFault next(RpnStep& step)
    {
        step = RpnStep{pos_, program_[pos_], 0};
        const int size = objRpnOperandSize(step.code);
        if (size < 0)
            return fail(RpnFault::UnknownOpcode);
        if (program_.size() - step.operandAt() < static_cast<std::size_t>(size))
            return fail(RpnFault::CutOperand);
        if (size > 0)
            step.operand = objGetLong(program_.data() + step.operandAt());
        pos_ = step.operandAt() + static_cast<std::size_t>(size);
        return RpnFault::None;
    }

private:
    constexpr RpnFault fail(RpnFault fault)
    {
        pos_ = program_.size();
        return fault;
    }

    std::span<const uint8_t> program_;
    std::size_t pos_ = 0;
};
