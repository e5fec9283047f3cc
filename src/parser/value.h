// The value record that travels with every token and grammar symbol.
#pragma once
#include <cstdint>
#include <type_traits>

#include "expr/arena.h"
#include "expr/expr.h"

// Texts of tokens and string expressions of the statement being parsed.
extern Arena textArena;

struct TokenValue {
    int32_t number;
    const char* text; // NUL-terminated, in textArena
    uint32_t textLength;
    Expression expr;
    uint8_t indexPrefix; // 0xDD (ix) or 0xFD (iy)
};

// The parser's stacks are moved with memcpy and copy records whole.
static_assert(std::is_trivially_copyable_v<TokenValue>);

extern TokenValue tokenValue; // filled by the scanner

// Sets tokenValue's text to a copy of the characters in textArena.
void setTokenText(const char* text, std::size_t length);
