// Patch programs: the stack machine that runs a program with the object
// format's operators (objRpnApply), and the range of each patch kind.
#include "link/link.h"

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

LinkEval linkEvaluate(std::span<const uint8_t> rpn, const std::vector<LinkValue>& symbols, std::vector<int32_t>& stack)
{
    LinkEval eval;
    stack.clear();
    auto malformed = [&](std::string problem) {
        eval.status = LinkEvalStatus::Malformed;
        eval.problem = std::move(problem);
        return eval;
    };
    RpnStep step;
    for (RpnCursor cursor(rpn); !cursor.atEnd();) {
        switch (cursor.next(step)) {
        case RpnFault::UnknownOpcode:
            return malformed(linkFormat("unknown opcode $%02X at byte %zu", step.code, step.at));
        case RpnFault::CutOperand:
            return malformed(linkFormat("operand cut short at byte %zu", step.operandAt()));
        case RpnFault::None:
            break;
        }
        const RpnOp op = step.op();
        if (op == RpnOp::Const) {
            stack.push_back(static_cast<int32_t>(step.operand));
            continue;
        }
        if (objRpnNamesSymbol(op)) {
            if (step.operand >= symbols.size())
                return malformed(linkFormat("symbol index %u past the %zu symbols", step.operand, symbols.size()));
            stack.push_back(op == RpnOp::Bank ? symbols[step.operand].bank : symbols[step.operand].value);
            continue;
        }
        const std::size_t needed = static_cast<std::size_t>(objRpnOperandCount(op));
        if (stack.size() < needed)
            return malformed(linkFormat("stack underflow at byte %zu", step.at));
        // The top of the stack is the right operand of a two-operand
        // operator and the only one of a one-operand operator.
        int32_t right = 0;
        if (needed == 2) {
            right = stack.back();
            stack.pop_back();
        }
        const int32_t left = stack.back();
        bool divisionByZero = false;
        stack.back() = objRpnApply(op, left, right, divisionByZero);
        if (divisionByZero && eval.status == LinkEvalStatus::Ok)
            eval.status = op == RpnOp::Div ? LinkEvalStatus::DivideByZero : LinkEvalStatus::RemainderByZero;
    }
    if (stack.size() != 1)
        return malformed(linkFormat("the program leaves %zu values instead of one", stack.size()));
    eval.value = stack.back();
    return eval;
}
