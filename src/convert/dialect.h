// The three source dialects the converter reads, and the rules in which
// they differ. One table owns those facts; the expression reader and the
// documentation's per-dialect list follow it.
#pragma once
#include <optional>
#include <string>

enum class Dialect { Spasm, Tasm, Brass };

struct DialectRules {
    const char* name;     // as given to --dialect
    bool leftToRight;     // every binary operator on one level, grouped left to right
    bool starIsPc;        // a '*' where an operand is expected is the current address
    const char* summary;  // one line for --help and the report
};

const DialectRules& dialectRules(Dialect dialect);
std::optional<Dialect> dialectByName(const std::string& name);

// The binary operators of the dialects with precedence, highest binds
// tightest (the C order); -1 when text is no binary operator.
int dialectBinaryPrecedence(const std::string& op);
