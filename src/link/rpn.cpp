// Patch programs: the operators of the object format on 32-bit two's
// complement values, and the stack machine that runs a program.
#include "link/link.h"

namespace {

// Reads the lowest byte first: 34 12 followed by zeros is $1234. The caller must have checked that
// ObjIntSize bytes remain from at.
uint32_t linkOperand(std::span<const uint8_t> rpn, std::size_t at)
{
    uint32_t v = 0;
    for (std::size_t k = 0; k < ObjIntSize; ++k)
        v |= static_cast<uint32_t>(rpn[at + k]) << (8 * k);
    return v;
}

} // namespace

std::optional<int32_t> linkApply(RpnOp op, int32_t left, int32_t right)
{
    bool divisionByZero = false;
    // An operator with one operand finds it in right, the top of the stack, so it is passed in
    // both places and left is ignored.
    int32_t value = objRpnApply(op, objRpnOperandCount(op) == 1 ? right : left, right, divisionByZero);
    if (divisionByZero)
        return std::nullopt;
    return value;
}

bool linkFits(PatchKind kind, int32_t value)
{
    switch (objPatchWidth(kind)) {
    case 1:
        return value >= LinkByteMin && value <= LinkByteMax;
    case 2:
        return value >= LinkWordMin && value <= LinkWordMax;
    // Other widths take the full 32-bit value, so there is no range to check.
    default:
        return true;
    }
}

// Runs the whole program even after a division by zero (with 0 as its
// result), so that a malformed program is reported as such first.
LinkEval linkEvaluate(std::span<const uint8_t> rpn, const std::vector<LinkValue>& symbols)
{
    std::vector<int32_t> stack;
    return linkEvaluate(rpn, symbols, stack);
}

// The stack belongs to the caller and is cleared on entry, so one vector can serve many programs
// and keep its allocation. The value counts as a result when the status is Ok; after a division by
// zero it is merely what followed from the substituted 0.
LinkEval linkEvaluate(std::span<const uint8_t> rpn, const std::vector<LinkValue>& symbols, std::vector<int32_t>& stack)
{
    LinkEval eval;
    stack.clear();
    auto malformed = [&](std::string problem) {
        // This replaces a division status set earlier, which is how a malformed program takes
        // precedence.
        eval.status = LinkEvalStatus::Malformed;
        eval.problem = std::move(problem);
        return eval;
    };
    std::size_t i = 0;
    while (i < rpn.size()) {
        // Kept because i moves on past the opcode, while the messages name where the instruction
        // began.
        std::size_t at = i;
        uint8_t code = rpn[i++];
        int operandSize = objRpnOperandSize(code);
        if (operandSize < 0)
            return malformed(linkFormat("unknown opcode $%02X at byte %zu", code, at));
        RpnOp op = static_cast<RpnOp>(code);
        if (operandSize > 0) {
            // i never exceeds the size here, so the subtraction cannot wrap, as a test of i +
            // ObjIntSize might.
            if (rpn.size() - i < ObjIntSize)
                return malformed(linkFormat("operand cut short at byte %zu", i));
            uint32_t operand = linkOperand(rpn, i);
            i += ObjIntSize;
            if (op == RpnOp::Const) {
                stack.push_back(static_cast<int32_t>(operand));
                continue;
            }
            if (operand >= symbols.size())
                return malformed(linkFormat("symbol index %u past the %zu symbols", operand, symbols.size()));
            stack.push_back(op == RpnOp::Bank ? symbols[operand].bank : symbols[operand].value);
            continue;
        }
        std::size_t needed = static_cast<std::size_t>(objRpnOperandCount(op));
        if (stack.size() < needed)
            return malformed(linkFormat("stack underflow at byte %zu", at));
        // The right operand was pushed last and comes off first: 6, 2, Div pops 2, then 6, and
        // gives 3.
        int32_t right = stack.back();
        stack.pop_back();
        int32_t left = 0;
        if (needed == 2) {
            left = stack.back();
            stack.pop_back();
        }
        std::optional<int32_t> value = linkApply(op, left, right);
        // The first division error decides the status; later ones leave it alone.
        if (!value && eval.status == LinkEvalStatus::Ok)
            eval.status = op == RpnOp::Div ? LinkEvalStatus::DivideByZero : LinkEvalStatus::RemainderByZero;
        stack.push_back(value.value_or(0));
    }
    // An empty program ends here as well, with zero values left.
    if (stack.size() != 1)
        return malformed(linkFormat("the program leaves %zu values instead of one", stack.size()));
    eval.value = stack.back();
    return eval;
}
