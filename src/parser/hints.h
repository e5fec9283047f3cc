// Hints the parser gives (base/diag.h prints them): parenthesized
// operands, the token a parse error stopped at, and names that are no macro.
// The facts are the line's tokens as the scanner decides them
// (lineTokens) and the keyword rows; nothing here runs unless a hint may be
// due.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/diag.h"
#include "base/pass.h"
#include "lexer/scanner.h"

struct Expression;

// The line (linesAssembled) of the last expression in parentheses: set by
// the rule "(" expr ")".
extern int32_t hintParenLine;

// The parts of a source line by its tokens: the mnemonic (the first token
// after a label in the first column and its colons) and the operands after
// it, split at the commas outside parentheses and brackets. Token indexes.
struct HintOperand {
    std::size_t first; // the operand's first token
    std::size_t end;   // one past its last (first == end: empty)
};
struct HintLine {
    std::vector<LineToken> tokens;
    std::size_t mnemonic = 0; // == tokens.size(): none
    std::vector<HintOperand> operands;
};
HintLine hintSplitLine(std::string_view line);

// The directives and instructions within one edit (a character changed,
// added, dropped, or two neighbours swapped) of name, without regard to
// case, in the order of the keyword tables.
std::vector<std::string> hintKeywordsNear(std::string_view name);

// "ld a, (x)" and the like, where the brackets form exists, at the end of
// a line that held an expression in parentheses. Pass 1 only, so a line
// gives its hint once.
[[gnu::cold, gnu::noinline]] void hintParenLoad();
inline void hintParenLineDone()
{
    if (hintParenLine == linesAssembled) [[unlikely]]
        hintParenLoad();
}
// After "parse error": token is the look-ahead the parser stopped at.
void hintParseError(int token);
// After "No such macro" for name; the pending arguments are the rest of
// the line.
void hintNoSuchMacro(std::string_view name);
// An indented name that is a symbol but no macro (a label, an equate): the
// call runs an empty body, so the line does nothing. At the calling line.
void hintNotAMacro(std::string_view name, uint32_t flags);
// A local label in the first column whose name is a directive of the TI
// dialect (".end", ".nolist"), alone on its line: read as a label, or
// refused as one before any global label (refused, the line cannot be a
// label the user meant, so operands after it do not matter:
// ".org userMem-2"). After the report, if any.
void hintLocalLabel(std::string_view name, bool refused = false);
// Whether the name is one that hintLocalLabel answers (checked first, at
// every local label without a colon in pass 1, so it allocates nothing).
bool hintIsDialectDirective(std::string_view name);
// Installs the hint after "'name' not defined" (symbols/symbol.h): a
// definition further down, a name of the shipped include, a name that
// differs in case or by one edit, or the import that a name of another
// file needs.
void installUndefinedNameHint();
// "call _PutS" or "jp $4540" with the include's OS routine as a constant
// address: the routine is reached through bcall (bjump). op is the opcode
// of call nn, call cc,nn, jp nn or jp cc,nn; checked in pass 2.
void hintOsRoutineJump(int op, const Expression& target);
