// The scanner: turns the current buffer into tokens for the parser.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "lexer/tokens.h"

enum class ScannerMode { Normal = 0, Arguments = 1 };

// Deepest chain of string equates expanding into one another before the
// scanner gives up (A EQUS "A" would otherwise never end).
constexpr int MaxStringExpansions = 10000;

extern bool noStringExpansion;

// Where the plain part of a string literal's text (from p, after the
// opening quote) ends: at the closing quote when the text needs no escape
// or interpolation, else at the first backslash, "{", line feed or NUL.
inline const char* plainStringEnd(const char* p)
{
    while (*p && *p != '"' && *p != '\n' && *p != '\\' && *p != '{')
        p++;
    return p;
}

// True when the scanner replaces the name by its string equate's text.
bool expandsAsStringEquate(std::string_view name);

void setScannerMode(ScannerMode mode);
ScannerMode scannerMode();
// Next token; fills tokenValue (parser/value.h). 0 at the end of input.
TokenCode nextToken();
void resetScanner();

// The tokens of one line as the scanner decides them (decideTokenIn),
// without expanding anything: what the hints read of the line they
// explain. Made from the line's text when a hint asks for them, so the
// token path pays nothing for hints.
struct LineToken {
    uint32_t start;  // in the line
    uint32_t length; // characters as written
    // A keyword's code, NUMBER, STRING (a string or an interpolation),
    // IDENTIFIER (LABEL in the first column), or the character itself.
    TokenCode code;
    const KeywordEntry* keyword; // a keyword's entry, else null
};
std::vector<LineToken> lineTokens(std::string_view line);

// Constant formats and pattern callbacks.
int hexDigitValue(int c);
int binaryDigitValue(int c);
int graphicsDigitValue(int c);
int32_t numberFromText(const char* text, std::size_t length);
// The same with the two binary and the four graphics digit characters given.
int32_t numberFromDigits(const char* text, std::size_t length, const char* binaryDigits, const char* graphicsDigits);
int convertNumber(char* position, uint32_t length);
int convertFixedPoint(char* position, uint32_t length);
int scanIdentifier(char* position, uint32_t length);
int expandMacroArg(char* position, uint32_t length);
int expandUniqueSuffix(char* position, uint32_t length);
// Appends the symbol's text form to dest; returns the characters written.
std::size_t interpolateSymbol(std::string& dest, const char* name);
