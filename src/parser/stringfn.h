// The string functions of expressions and the text-to-number rule.
#pragma once
#include <cstddef>
#include <cstdint>

struct TokenValue;

// Each character shifted in from the right; only the last four count.
int32_t stringToNumber(const char* text, std::size_t length);
// -1, 0 or 1, characters compared as unsigned bytes.
int32_t stringCompare(const char* left, const char* right);
// 1-based position of needle in text, 0 when absent, 1 for an empty needle.
int32_t stringFind(const char* text, const char* needle);
// Substring from a 1-based position, at most length characters. A
// position below 1 counts as 1, one past the end or a length below 1
// gives the empty text: nothing outside the text is ever read.
void stringSub(TokenValue& result, const TokenValue& source, int32_t position, int32_t length);
void stringConcat(TokenValue& result, const TokenValue& left, const TokenValue& right);
void stringUpper(TokenValue& result, const TokenValue& source);
void stringLower(TokenValue& result, const TokenValue& source);
