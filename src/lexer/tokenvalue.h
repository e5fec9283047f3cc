// The value record that travels with every token and grammar symbol: the
// scanner fills it, the parser copies it on every shift and reduction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "expr/arena.h"

struct Expression;

// Texts of tokens and string expressions of the statement being parsed.
extern Arena textArena;

// 16 bytes, copied on every shift and reduction of the parser: the
// expression of a grammar symbol lives in the statement's expression pool
// and the record only points at it. A symbol is either a text (names,
// strings) or an expression, never both, so the two pointers share their
// place; an action that makes an expression from a text reads the text
// from the symbol's own record, not from the result's.
struct TokenValue {
    union {
        const char* text; // NUL-terminated, in textArena
        Expression* ex;   // set by the rule that makes the expression
    };
    int32_t number; // also the prefix of an indexed operand: 0xDD (ix) or 0xFD (iy)
    uint32_t textLength;
};

// The parser's stacks are moved with memcpy and copy records whole.
static_assert(std::is_trivially_copyable_v<TokenValue>);
static_assert(sizeof(TokenValue) <= 16, "keep the parser's value record small: it is copied on every reduction");

// The text of a value as a view, its length known without a search.
inline std::string_view tokenText(const TokenValue& v)
{
    return std::string_view(v.text, v.textLength);
}

// Filled by the scanner; defined by the parser as its look-ahead value.
extern TokenValue tokenValue;

// The longest text a token or a string function may make (a string
// literal, a macro argument, a strcat result): longer is the fatal error
// "String too long". Far beyond any real source, it stops a macro that
// doubles its argument on every call, or a doubling string equate, before
// it eats the machine's memory, and keeps every length within 32 bits.
constexpr std::size_t MaxTextLength = std::size_t{16} << 20;
// The fatal error when a text of the given length is over MaxTextLength.
void parserCheckTextLength(std::size_t length);

// Sets tokenValue's text to a copy of the characters in textArena; inline,
// as the scanner does it for every name and string.
inline void setTokenText(const char* text, std::size_t length)
{
    parserCheckTextLength(length);
    tokenValue.text = textArena.copyText(text, length);
    tokenValue.textLength = static_cast<uint32_t>(length);
}
