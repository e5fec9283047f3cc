// Token codes, keyword hash table and the pattern character tables.
#pragma once
#include <cstdint>
#include <string>

using TokenCode = int32_t;

namespace tok {
enum : TokenCode {
    End = 0,
    Number = 257,
    String = 258,
    Label = 298,
    Identifier = 299,
    MacroArgRef = 3000,
    UniqueSuffixRef = 3001,
};
}

struct KeywordRow {
    const char* text; // null closes the table
    TokenCode token;
};
extern const KeywordRow operatorKeywords[]; // 83 rows + closing row
extern const KeywordRow cpuKeywords[];      // 95 rows + closing row

struct KeywordEntry {
    std::string text; // upper case
    TokenCode token;
    uint32_t length;
    KeywordEntry* next;
};

constexpr int KeywordBuckets = 512;
constexpr int MaxPatterns = 32;

// Called with the read position and the matched length; returns 1 when the
// token is complete, 0 when the text was replaced and scanning restarts.
using PatternCallback = int (*)(char* position, uint32_t length);

struct PatternDescriptor {
    PatternCallback callback;
    TokenCode token;
};

extern KeywordEntry* keywordBuckets[KeywordBuckets];
extern int maxKeywordLength;
extern uint32_t firstChars[256], secondChars[256], laterChars[256];
extern uint32_t binaryPatternMask;   // all ones until the tables are built
extern uint32_t graphicsPatternMask; // all ones until the tables are built

void initTokenTables();
void clearTokenTables(); // also releases the entries
void addKeywords(const KeywordRow* table);
uint32_t addPattern(const PatternDescriptor& descriptor);
void addFirstChars(uint32_t mask, int lowest, int highest);
void addSecondChars(uint32_t mask, int lowest, int highest);
void addLaterChars(uint32_t mask, int lowest, int highest);
void removeSecondChars(uint32_t mask, int lowest, int highest);
void removeLaterChars(uint32_t mask, int lowest, int highest);
const PatternDescriptor* patternForMask(uint32_t mask);
int keywordHash(const char* text);
// Longest keyword that prefixes the text at position, or null.
const KeywordEntry* matchKeyword(const char* position);
// The same, but only keywords of at least minLength characters count (the
// scanner needs a keyword only when it is as long as the pattern match).
const KeywordEntry* matchKeywordFrom(const char* position, uint32_t minLength);
// Longest pattern prefix P (0: none); mask gets the patterns accepting it.
uint32_t matchPatterns(const char* position, uint32_t& mask);
