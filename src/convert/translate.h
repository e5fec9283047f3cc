// The converter's second stage: one statement of the dialect (after the
// preprocessor) as Quorvex lines. What a statement means is decided here;
// which names exist and what they are called is asked of the caller.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/cexpr.h"
#include "convert/dialect.h"

// A statement split into its label, an equate, or an operation.
struct TxStatement {
    std::string label;    // defined here (empty: none)
    bool equate = false;  // label equ/= expression
    bool redefinable = false; // '=' (spasm and TASM treat it as an equate too)
    std::string op;       // lower-case mnemonic or directive ("" when none)
    std::string opText;   // as written
    std::string args;     // the operands as written
    bool firstColumnOp = false; // an instruction's name in the first column, where the dialects read a label
};

// col0: the statement starts a line in its first column, where a word
// without a colon is a label.
TxStatement txSplit(const std::string& text, bool col0);

struct TxContext {
    Dialect dialect = Dialect::Spasm;
    std::function<std::string(const std::string&)> name;             // a name as Quorvex writes it
    std::function<std::optional<int64_t>(const std::string&)> value; // a constant's value, if known
    bool bcallMacro = false;  // the project's include is in use: its bcall/bjump macros
};

struct TxResult {
    std::vector<std::string> lines; // Quorvex lines, indented as needed
    std::string marker;             // non-empty: cannot be converted, why
    bool usesCompat = false;        // uses a macro of the compatibility include
};

// An operation (instruction or data directive) as Quorvex lines; an
// operation the converter does not know gives a marker. skipTokenBytes
// drops the program's first two bytes (the tokens $BB $6D, or the word
// $6DBB) from a .db or .dw.
TxResult txOperation(const TxStatement& st, const TxContext& cx, int skipTokenBytes = 0);

// An expression of the dialect as Quorvex text; nullopt and a reason on
// error.
std::optional<std::string> txExpression(const std::string& text, const TxContext& cx, std::string& error);

bool txIsMnemonic(const std::string& lowerWord);
bool txIsDirective(const std::string& lowerWord); // data and assembler directives of the dialects
