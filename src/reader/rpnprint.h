// Shows a translated RPN program (symbol operands as 4-byte indexes) as an
// infix expression in the assembler's own syntax, with parentheses only
// where the operator precedence needs them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Binding strength of a printed operand, weakest first. Every two-operand
// operator is left-associative; the prefix operators bind tighter than all.
enum class RpnPrintLevel : uint8_t {
    LogicEq = 1,  // || && ==
    Compare = 2,  // > < >= <= !=
    Additive = 3, // + -
    Bitwise = 4,  // | ^ &
    Shift = 5,    // << >>
    Multiply = 6, // * / %
    Prefix = 7,   // ! - ~ (and negative constants)
    Atom = 8,     // constants, symbols, bank(...)
};

// Formats the program with names[i] for symbol index i. On success returns
// true with the expression in out, e.g. "table + 1" or "bank(label)". A
// program that is not one well-formed expression (unknown opcode, cut
// operand, index past names, stack underflow, not exactly one result)
// returns false with a description such as "stack underflow at byte 5".
bool rpnFormat(std::span<const uint8_t> program, const std::vector<std::string>& names, std::string& out);

// The program's bytes as lower-case hex pairs separated by one blank.
std::string rpnFormatBytes(std::span<const uint8_t> program);
