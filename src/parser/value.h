// The value record that travels with every token and grammar symbol.
#pragma once
#include <cstdint>
#include <type_traits>

#include "expr/arena.h"
#include "expr/expr.h"

// Texts of tokens and string expressions of the statement being parsed.
extern Arena textArena;

// Laid out without padding between members: 64 bytes, copied on every
// shift and reduction of the parser.
struct TokenValue {
    const char* text; // NUL-terminated, in textArena
    int32_t number;
    uint32_t textLength;
    Expression expr;
    uint8_t indexPrefix; // 0xDD (ix) or 0xFD (iy)
};

// The parser's stacks are moved with memcpy and copy records whole.
static_assert(std::is_trivially_copyable_v<TokenValue>);
static_assert(sizeof(TokenValue) <= 64, "keep the parser's value record small: it is copied on every reduction");

extern TokenValue tokenValue; // filled by the scanner

// Sets tokenValue's text to a copy of the characters in textArena.
void setTokenText(const char* text, std::size_t length);
