// RPN to infix: the program is first turned into a tree (one node per
// opcode), then written out with an explicit stack, so that neither a long
// program nor a deep one costs more than linear time or any recursion.
#include "reader/rpnprint.h"

#include <cstdio>

#include "format/objformat.h"

namespace {

constexpr std::size_t RpnPrintMessageSize = 128;
constexpr uint32_t RpnPrintNoChild = UINT32_MAX;

struct RpnPrintOperator {
    const char* text; // " + " for binary operators, "-" for prefix ones
    RpnPrintLevel level;
    int operands; // 1 or 2
};

// Indexed by opcode 0x00..0x14.
constexpr RpnPrintOperator RpnPrintOperators[] = {
    {" + ", RpnPrintLevel::Additive, 2}, {" - ", RpnPrintLevel::Additive, 2}, {" * ", RpnPrintLevel::Multiply, 2},
    {" / ", RpnPrintLevel::Multiply, 2}, {" % ", RpnPrintLevel::Multiply, 2}, {"-", RpnPrintLevel::Prefix, 1},
    {" | ", RpnPrintLevel::Bitwise, 2},  {" & ", RpnPrintLevel::Bitwise, 2},  {" ^ ", RpnPrintLevel::Bitwise, 2},
    {"~", RpnPrintLevel::Prefix, 1},     {" && ", RpnPrintLevel::LogicEq, 2}, {" || ", RpnPrintLevel::LogicEq, 2},
    {"!", RpnPrintLevel::Prefix, 1},     {" == ", RpnPrintLevel::LogicEq, 2}, {" != ", RpnPrintLevel::Compare, 2},
    {" > ", RpnPrintLevel::Compare, 2},  {" < ", RpnPrintLevel::Compare, 2},  {" >= ", RpnPrintLevel::Compare, 2},
    {" <= ", RpnPrintLevel::Compare, 2}, {" << ", RpnPrintLevel::Shift, 2},   {" >> ", RpnPrintLevel::Shift, 2},
};
constexpr std::size_t RpnPrintOperatorCount = sizeof RpnPrintOperators / sizeof RpnPrintOperators[0];
// Stops the build when the table and the opcodes up to Shr differ in number; the order of the rows
// is not checked.
static_assert(RpnPrintOperatorCount == static_cast<std::size_t>(RpnOp::Shr) + 1);

// Children are indexes and not pointers, because the node vector moves as it grows. A prefix
// operator keeps its operand in right and leaves left without a child, which is how the printing
// loop recognizes it.
struct RpnPrintNode {
    uint8_t op;
    uint32_t operand; // constant or symbol index of a leaf
    uint32_t left = RpnPrintNoChild;
    uint32_t right = RpnPrintNoChild;
    RpnPrintLevel level;
};

// One pending piece of output: a fixed text, or a node (in parentheses
// when `paren`).
struct RpnPrintWork {
    // Null marks a node entry; when set, node and paren are ignored.
    const char* literal;
    uint32_t node;
    bool paren;
};

template <typename... Args>
bool rpnPrintFail(std::string& out, const char* format, Args... args)
{
    char text[RpnPrintMessageSize];
    std::snprintf(text, sizeof text, format, args...);
    out = text;
    // Always false, so a caller can report and leave in one return statement.
    return false;
}

} // namespace

bool rpnFormat(std::span<const uint8_t> program, const std::vector<std::string>& names, std::string& out)
{
    std::vector<RpnPrintNode> nodes;
    std::vector<uint32_t> stack;
    RpnStep step;
    for (RpnCursor cursor(program); !cursor.atEnd();) {
        switch (cursor.next(step)) {
        case RpnFault::UnknownOpcode:
            return rpnPrintFail(out, "unknown opcode 0x%02x at byte %zu", static_cast<unsigned>(step.code), step.at);
        case RpnFault::CutOperand:
            return rpnPrintFail(out, "operand truncated at byte %zu", step.operandAt());
        case RpnFault::None:
            break;
        }
        const uint8_t op = step.code;
        if (op < RpnPrintOperatorCount) {
            const RpnPrintOperator& info = RpnPrintOperators[op];
            if (stack.size() < static_cast<std::size_t>(info.operands))
                return rpnPrintFail(out, "stack underflow at byte %zu", step.at);
            RpnPrintNode node{op, 0, RpnPrintNoChild, stack.back(), info.level};
            stack.pop_back();
            if (info.operands == 2) {
                node.left = stack.back();
                stack.pop_back();
            }
            stack.push_back(static_cast<uint32_t>(nodes.size()));
            nodes.push_back(node);
            continue;
        }
        // A leaf: a constant or a symbol.
        const uint32_t operand = step.operand;
        RpnPrintLevel level = RpnPrintLevel::Atom;
        if (step.op() == RpnOp::Const) {
            if (static_cast<int32_t>(operand) < 0)
                level = RpnPrintLevel::Prefix;
        } else if (operand >= names.size()) {
            return rpnPrintFail(out, "symbol index %u past the %zu symbols at byte %zu", operand, names.size(),
                                step.operandAt());
        }
        stack.push_back(static_cast<uint32_t>(nodes.size()));
        nodes.push_back(RpnPrintNode{op, operand, RpnPrintNoChild, RpnPrintNoChild, level});
    }
    if (stack.size() != 1)
        return rpnPrintFail(out, "%zu values left on the stack", stack.size());

    out.clear();
    std::vector<RpnPrintWork> work{{nullptr, stack.back(), false}};
    while (!work.empty()) {
        RpnPrintWork item = work.back();
        work.pop_back();
        if (item.literal) {
            out += item.literal;
            continue;
        }
        const RpnPrintNode& node = nodes[item.node];
        if (item.paren) {
            out += '(';
            work.push_back({")", 0, false});
        }
        if (node.op == static_cast<uint8_t>(RpnOp::Const)) {
            out += std::to_string(static_cast<int32_t>(node.operand));
        } else if (node.op == static_cast<uint8_t>(RpnOp::SymRef)) {
            out += names[node.operand];
        } else if (node.op == static_cast<uint8_t>(RpnOp::Bank)) {
            out += "bank(";
            out += names[node.operand];
            out += ')';
        } else if (node.left == RpnPrintNoChild) {
            out += RpnPrintOperators[node.op].text;
            work.push_back({nullptr, node.right, nodes[node.right].level < RpnPrintLevel::Prefix});
        } else {
            // Left-associative: a right operand of equal strength needs parentheses.
            work.push_back({nullptr, node.right, nodes[node.right].level <= node.level});
            work.push_back({RpnPrintOperators[node.op].text, 0, false});
            work.push_back({nullptr, node.left, nodes[node.left].level < node.level});
        }
    }
    return true;
}

std::string rpnFormatBytes(std::span<const uint8_t> program)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Two digits and a blank for each byte, one character more than a non-empty program needs.
    text.reserve(program.size() * 3);
    for (uint8_t b : program) {
        // The text is empty only before the first byte, so blanks stand between pairs and never at
        // the ends.
        if (!text.empty())
            text += ' ';
        // High half first: 0x3c gives "3c".
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}
