/*
 * Keeps the dialects' facts in two constant tables, one row per dialect and one level per binary
 * operator, and answers lookups by scanning them.
 */
#include "convert/dialect.h"

#include <cstring>

namespace {
const DialectRules rules[] = {
    {"spasm", true, false, "expressions strictly left to right: 1+2*3 is 9"},
    {"tasm", true, true, "expressions strictly left to right: 1+2*3 is 9; '*' alone is the current address"},
    {"brass", false, false, "expressions with operator precedence as in C: 1+2*3 is 7"},
};

struct OpLevel {
    const char* op;
    int level;
};
const OpLevel levels[] = {
    {"*", 10}, {"/", 10}, {"%", 10}, {"+", 9},   {"-", 9},  {"<<", 8}, {">>", 8}, {"<", 7},
    {">", 7},  {"<=", 7}, {">=", 7}, {"==", 6},  {"=", 6},  {"!=", 6}, {"<>", 6}, {"&", 5},
    {"^", 4},  {"|", 3},  {"&&", 2}, {"||", 1},
};
} // namespace

const DialectRules& dialectRules(Dialect dialect)
{
    // The enum value is the row number, so the rows must stay in the order Spasm, Tasm, Brass.
    return rules[static_cast<int>(dialect)];
}

std::optional<Dialect> dialectByName(const std::string& name)
{
    for (int i = 0; i < 3; i++)
        if (name == rules[i].name)
            return static_cast<Dialect>(i);
    return std::nullopt;
}

int dialectBinaryPrecedence(const std::string& op)
{
    // The whole text is compared, so "<<" gives 8 and "<" gives 7.
    for (const OpLevel& l : levels)
        if (op == l.op)
            return l.level;
    return -1;
}
