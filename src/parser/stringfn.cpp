// The string functions of expressions (STRSUB, STRCAT, STRUPR...) and text to number.
#include "parser/stringfn.h"

#include <cstring>
#include <string_view>

#include "parser/value.h"

// The first character ends up in the highest byte used: "AB" gives 0x41 * 256 + 0x42 = 16706, and
// an empty text gives 0.
int32_t stringToNumber(const char* text, std::size_t length)
{
    // Unsigned, so a fifth character pushes the oldest bits out without signed overflow.
    uint32_t n = 0;
    for (std::size_t i = 0; i < length; i++)
        n = (n << 8) + static_cast<unsigned char>(text[i]);
    return static_cast<int32_t>(n);
}

// Both texts end at their first zero byte; anything after it is not compared.
int32_t stringCompare(const char* left, const char* right)
{
    const int c = std::strcmp(left, right); // compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t stringFind(const char* text, const char* needle)
{
    const std::size_t at = std::string_view(text).find(needle);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

void stringSub(TokenValue& result, const TokenValue& source, int32_t position, int32_t length)
{
    // Tested before subtracting, so a zero or negative position cannot wrap to a huge offset.
    const std::size_t start = position < 1 ? 0 : static_cast<std::size_t>(position) - 1;
    std::size_t count = 0;
    // The start test also keeps the subtraction from wrapping. "HELLO" from 4 for 10: start 3,
    // count min(10, 2) = 2, "LO".
    if (start < source.textLength && length > 0)
        count = std::min<std::size_t>(static_cast<std::size_t>(length), source.textLength - start);
    // An empty result copies from offset 0, as start may lie past the text.
    result.text = textArena.copyText(source.text + (count ? start : 0), count);
    result.textLength = static_cast<uint32_t>(count);
}

void stringConcat(TokenValue& result, const TokenValue& left, const TokenValue& right)
{
    const std::size_t length = std::size_t(left.textLength) + right.textLength;
    parserCheckTextLength(length);
    // One byte more for the closing zero.
    char* text = textArena.alloc(length + 1);
    std::memcpy(text, left.text, left.textLength);
    std::memcpy(text + left.textLength, right.text, right.textLength);
    text[length] = 0;
    result.text = text;
    result.textLength = static_cast<uint32_t>(length);
}

namespace {
void mapCase(TokenValue& result, const TokenValue& source, char from, char to)
{
    // Changes a copy, so the source operand keeps its text.
    char* text = textArena.copyText(source.text, source.textLength);
    for (uint32_t i = 0; i < source.textLength; i++)
        if (text[i] >= from && text[i] <= static_cast<char>(from + 25))
            text[i] = static_cast<char>(text[i] - from + to);
    result.text = text;
    result.textLength = source.textLength;
}
} // namespace

void stringUpper(TokenValue& result, const TokenValue& source)
{
    mapCase(result, source, 'a', 'A');
}

void stringLower(TokenValue& result, const TokenValue& source)
{
    mapCase(result, source, 'A', 'a');
}
