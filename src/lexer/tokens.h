// Token codes, keyword hash table and the pattern character tables. One
// pass over the characters at the read position finds the longest keyword
// prefix; one table look-up and one AND per character find the longest
// prefix that any pattern accepts, for all patterns at once.
#pragma once
#include <bit>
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

// What a keyword is, for those who name keywords back to the user (the
// hints): which words are instructions, directives, registers and so on.
enum class KeywordClass : uint8_t {
    Operator,
    Function,
    Directive,
    SectionKind,
    Mnemonic,
    Register, // also the register operands "[hl]", "[c]" and the like
    Condition,
};

struct KeywordRow {
    const char* text; // null closes the table
    TokenCode token;
    KeywordClass cls;
};
extern const KeywordRow operatorKeywords[]; // 83 rows + closing row
extern const KeywordRow cpuKeywords[];      // 95 rows + closing row

struct KeywordEntry {
    std::string text; // upper case
    TokenCode token;
    uint32_t length;
    KeywordEntry* next;
    KeywordClass cls;
};

// The row of the keyword with this code (the first, for codes that two
// spellings share), or null.
const KeywordRow* keywordRowFor(TokenCode code);

constexpr int KeywordBuckets = 512;
constexpr int MaxPatterns = 32;

// Called with the read position and the matched length; returns 1 when the
// token is complete, 0 when the text was replaced and scanning restarts.
using PatternCallback = int (*)(char* position, uint32_t length);

// What a pattern's token is, for those who must know without calling the
// callback (the read-ahead tapes a number or a name, never the others).
enum class PatternKind : uint8_t {
    Number,       // a constant in one of the integer notations
    Name,         // a symbol name, a local name or "@"
    MacroArg,     // \1..\9: replaced by the argument's text
    UniqueSuffix, // \@: replaced by the suffix
    FixedPoint,   // a constant with a fraction
};

struct PatternDescriptor {
    PatternCallback callback;
    TokenCode token;
    PatternKind kind;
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
int keywordHash(const char* text);

// The tables behind the matchers below, filled by addKeywords and
// addPattern. The matchers are inline since the scanner runs them on every
// token.
namespace tokenTables {
constexpr int CharCodes = 256;
constexpr int LengthBits = 32;
// The longest keyword text: its length bit is the last one of LengthBits.
constexpr uint32_t MaxKeywordLength = LengthBits - 1;

extern PatternDescriptor patterns[MaxPatterns];
extern int patternCount;
// Per bucket, bit L set when the chain holds an entry of length L (longer
// keywords share the top bit), so most chain walks are skipped unread.
extern uint32_t bucketLengths[KeywordBuckets];
// Per character, in either case, what the keyword search needs of it.
struct KeywordChar {
    // Bit I set when it is character I of some keyword. A match stops at
    // the first character that fails its bit, so most names and numbers
    // are left after one or two characters.
    uint32_t positions;
    // Its upper-case form when some keyword holds it, else 0.
    unsigned char upper;
    // The length of the longest keyword that starts with it, 0 when none
    // does. Tokens that start no keyword, or are longer than every keyword
    // they could be, are turned away at once.
    unsigned char reach;
};
extern KeywordChar keywordChars[CharCodes];
static_assert(MaxKeywordLength < 32, "one bit of KeywordChar::positions per character of a keyword");
static_assert(MaxKeywordLength <= 255, "KeywordChar::reach holds a keyword length in a byte");
} // namespace tokenTables

inline const PatternDescriptor* patternForMask(uint32_t mask)
{
    using namespace tokenTables;
    if (mask == 0)
        return nullptr;
    const int index = std::countr_zero(mask);
    return index < patternCount ? &patterns[index] : nullptr;
}

// Longest keyword that prefixes the text at position, but only keywords of
// at least minLength characters count (the scanner needs a keyword only
// when it is as long as the pattern match); null when there is none.
// Always inline: the scanner's token path must not pay a call for it, also
// now that the hints call it too.
[[gnu::always_inline]] inline const KeywordEntry* matchKeywordFrom(const char* position, uint32_t minLength)
{
    using namespace tokenTables;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
    // Zero for a character that starts no keyword, the NUL included.
    const uint32_t reach = keywordChars[p[0]].reach;
    if (minLength > reach)
        return nullptr;
    const KeywordEntry* best = nullptr;
    unsigned h = 0;
    for (uint32_t length = 1; length <= reach; length++) {
        const KeywordChar& c = keywordChars[p[length - 1]];
        if (!(c.positions & (1u << (length - 1))))
            break;
        // So far every character is in some keyword, so upper is its upper case.
        h = (c.upper + 2 * h) % KeywordBuckets;
        if (length < minLength || !(bucketLengths[h] & (1u << length)))
            continue;
        for (const KeywordEntry* e = keywordBuckets[h]; e; e = e->next) {
            // Texts are distinct without regard to case: one match at most.
            if (e->length != length)
                continue;
            const char* text = e->text.data();
            uint32_t i = 0;
            while (i < length && keywordChars[p[i]].upper == static_cast<unsigned char>(text[i]))
                i++;
            if (i == length) {
                best = e;
                break;
            }
        }
    }
    return best;
}

// Longest keyword that prefixes the text at position, or null.
inline const KeywordEntry* matchKeyword(const char* position)
{
    return matchKeywordFrom(position, 1);
}

// Longest pattern prefix P (0: none) by the given first, second and later
// character tables; mask gets the patterns accepting it.
[[gnu::always_inline]] inline uint32_t matchPatternsIn(const uint32_t* first, const uint32_t* second,
                                                       const uint32_t* later, const char* position, uint32_t& mask)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
    uint32_t accepted = first[p[0]];
    mask = accepted;
    if (!accepted)
        return 0;
    uint32_t next = accepted & second[p[1]];
    if (!next)
        return 1;
    accepted = next;
    uint32_t length = 2;
    // The NUL has an empty mask in every table, so this ends at the text's end.
    while ((next = accepted & later[p[length]]) != 0) {
        accepted = next;
        length++;
    }
    mask = accepted;
    return length;
}

// The same by the lexer's tables.
inline uint32_t matchPatterns(const char* position, uint32_t& mask)
{
    return matchPatternsIn(firstChars, secondChars, laterChars, position, mask);
}

// How the token at a position (not a blank, not the NUL) begins: the one
// decision the scanner and the read-ahead both take.
enum class TokenStart : uint8_t {
    Keyword, // keyword
    Pattern, // pattern (the longest prefix any pattern accepts)
    Quote,   // a string literal's opening quote
    Brace,   // an interpolation's opening brace
    Char,    // any other character, a token of its own
};

struct TokenDecision {
    TokenStart start;
    uint32_t length;                  // of a keyword or a pattern match; 1 for a character
    const KeywordEntry* keyword;      // Keyword
    const PatternDescriptor* pattern; // Pattern
};

// Keywords win ties, so only a keyword at least as long as the pattern
// match counts.
[[gnu::always_inline]] inline TokenDecision decideTokenIn(const uint32_t* first, const uint32_t* second,
                                                          const uint32_t* later, const char* position)
{
    uint32_t mask = 0;
    const uint32_t patternLength = matchPatternsIn(first, second, later, position, mask);
    if (const KeywordEntry* keyword = matchKeywordFrom(position, patternLength ? patternLength : 1))
        return {TokenStart::Keyword, keyword->length, keyword, nullptr};
    if (patternLength == 0) {
        const TokenStart start = *position == '"'   ? TokenStart::Quote
                                 : *position == '{' ? TokenStart::Brace
                                                    : TokenStart::Char;
        return {start, 1, nullptr, nullptr};
    }
    return {TokenStart::Pattern, patternLength, nullptr, patternForMask(mask)};
}
