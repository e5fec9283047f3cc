// Expressions of the TI dialects: read with the dialect's grouping, written
// back in Quorvex's notation with every binary operation in parentheses, so
// Quorvex's own precedence never decides a value; and evaluated where the
// converter must know a value (conditions, the program's origin).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/dialect.h"

struct CxNode {
    enum Kind { Number, Name, Pc, String, Unary, Binary, Paren } kind = Number;
    int64_t value = 0;  // Number (String: its number value)
    std::string text;   // Number: as written; Name; String: its bytes; Unary/Binary: the operator
    std::unique_ptr<CxNode> left, right; // Unary and Paren use left
};
using CxPtr = std::unique_ptr<CxNode>;

struct CxToken {
    enum Kind { Number, Name, String, Pc, Op, End } kind = End;
    std::string text;
    int64_t value = 0;
};

// Splits an expression into tokens; false (and a reason) when a character
// fits no token.
bool cxTokenize(const std::string& text, Dialect dialect, std::vector<CxToken>& out, std::string& error);

// Reads the whole text as one expression; null and a reason on any error.
CxPtr cxParse(const std::string& text, Dialect dialect, std::string& error);

// How names are written, for cxEmit; it is asked for "$" too (the
// current address, '@' unless the caller knows better).
using CxNameWriter = std::function<std::string(const std::string& name)>;

// The Quorvex text of an expression: binary operations parenthesised
// (not the outermost), numbers in Quorvex notation, '$' as '@'.
std::string cxEmit(const CxNode& node, const CxNameWriter& names);

// The value, with names looked up; nullopt when a name has no known value,
// '$' is used, or an operation is undefined. Arithmetic in signed 32 bits
// that wrap around, as Quorvex computes the converted program.
using CxNameValue = std::function<std::optional<int64_t>(const std::string& name)>;
std::optional<int64_t> cxEvaluate(const CxNode& node, const CxNameValue& names);

// Every name the expression refers to, in order.
void cxNames(const CxNode& node, std::vector<std::string>& out);

// The value of a number token of the dialects ($FF, 0FFh, %01, 01b, 0x1F,
// 12, 12d, 'A'); nullopt when the text is none.
std::optional<int64_t> cxNumberValue(const std::string& text);

// A byte of a dialect string or character constant after a backslash.
int cxEscape(char c);
