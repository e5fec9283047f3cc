// Hints the parser gives (base/diag.h prints them): parenthesized
// operands, the token a parse error stopped at, and names that are no macro.
// The facts are the line as the scanner read it and the tokens; nothing
// here runs unless a hint may be due.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Expression;

// The expression of the last operand written wholly in parentheses, and
// the line (linesAssembled) it stands in: set by the rule "(" expr ")".
extern const Expression* hintParenExpr;
extern int32_t hintParenLine;

// The parts of a source line: the mnemonic (lower case, after a label in
// the first column) and the operands after it, split at the commas outside
// brackets and strings, each trimmed of blanks.
struct HintOperand {
    std::size_t start; // in the line
    std::size_t end;   // one past the last character
};
struct HintLine {
    std::string mnemonic;
    std::size_t mnemonicEnd = 0; // in the line
    std::vector<HintOperand> operands;
};
HintLine hintSplitLine(std::string_view line);

// The directives and instructions within one edit (a character changed,
// added, dropped, or two neighbours swapped) of name, without regard to
// case, in the order of the keyword tables.
std::vector<std::string> hintKeywordsNear(std::string_view name);

// "ld a, (x)" and the like, where the brackets form exists: e is the
// operand. Pass 1 only, so a line gives its hint once.
inline bool hintParenthesized(const Expression* e)
{
    return e == hintParenExpr;
}
void hintParenLoad();
// After "parse error": token is the look-ahead the parser stopped at.
void hintParseError(int token);
// After "No such macro" for name; the pending arguments are the rest of
// the line.
void hintNoSuchMacro(std::string_view name);
// An indented name that is a symbol but no macro (a label, an equate): the
// call runs an empty body, so the line does nothing. At the calling line.
void hintNotAMacro(std::string_view name, uint32_t flags);
