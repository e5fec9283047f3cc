// Keyword tables, the keyword hash and the pattern character tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/options.h"
#include "driver/driver.h"
#include "lexer/scanner.h"
#include "lexer/tokens.h"

namespace {

// Gives each test the full keyword and pattern tables. These tables and the options are global,
// and several tests below clear the tables or change the binary digits, so the state is reset
// before and after each test and the tables are filled again in SetUp.
class TokensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAssembler();
        initTokenTables();
    }
    void TearDown() override { resetAssembler(); }
};

// Counts the rows before the closing row, whose null text ends a table.
int rowCount(const KeywordRow* table)
{
    int n = 0;
    while (table[n].text)
        n++;
    return n;
}

// Changes ASCII letters only, so the digits, signs and brackets inside keywords such as
// "[$FF00+C]" stay as they are.
std::string upper(const char* text)
{
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TEST_F(TokensTest, TablesHoldTheKeywordRows)
{
    EXPECT_EQ(rowCount(operatorKeywords), 83);
    EXPECT_EQ(rowCount(cpuKeywords), 95);

    // Every code from 259 to 437 except the four unassigned ones occurs.
    std::set<TokenCode> codes;
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
        for (const KeywordRow* row = table; row->text; row++)
            codes.insert(row->token);
    // The two tables have 83 + 95 = 178 rows but fewer distinct codes, because spellings such as
    // "=" and "set" share one. That is why the codes go into a set and are checked for presence,
    // not counted.
    for (TokenCode code = 259; code <= 437; code++) {
        const bool unassigned = code == 297 || code == 298 || code == 299 || code == 316 || code == 320 || code == 338;
        EXPECT_EQ(codes.count(code), unassigned ? 0u : 1u) << code;
    }
}

TEST_F(TokensTest, EveryKeywordIsFoundInAnyCase)
{
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords}) {
        for (const KeywordRow* row = table; row->text; row++) {
            for (const std::string& text : {std::string(row->text), upper(row->text)}) {
                const KeywordEntry* e = matchKeyword(text.c_str());
                ASSERT_NE(e, nullptr) << text;
                EXPECT_EQ(e->token, row->token) << text;
                // The match is the longest keyword that starts the text, so the length shows that
                // the whole word was matched and not a shorter keyword at its front.
                EXPECT_EQ(e->length, std::strlen(row->text)) << text;
            }
        }
    }
}

TEST_F(TokensTest, SampleCodes)
{
    // Pairs worth keeping: "=" and "set" are one token, "Ld" ignores case, and "af'" must win over
    // its own prefix "af".
    const std::pair<const char*, TokenCode> cases[] = {
        {"ld", 373},         {"Ld", 373},    {"[$FF00+C]", 413}, {"af'", 419},  {"af", 418}, {"[hl]", 430},
        {"=", 301},          {"set", 301},   {"xref", 310},      {"data", 339}, {"m", 437},  {"c", 412},
        {"savescreen", 340}, {"atan2", 287}, {"!=", 267},        {"~", 278},
    };
    for (const auto& [text, code] : cases) {
        const KeywordEntry* e = matchKeyword(text);
        ASSERT_NE(e, nullptr) << text;
        EXPECT_EQ(e->token, code) << text;
    }
}

TEST_F(TokensTest, HashSpreadsKeywords)
{
    // With 'D' = 68 and 'L' = 76 the sum is 68 + 2 * 76 = 220, so the order of the letters counts.
    // The lower case text must give the same value, since lookups are not case-sensitive.
    EXPECT_EQ(keywordHash("ld"), ('D' + 2 * 'L') % 512);
    EXPECT_EQ(keywordHash("ld"), keywordHash("LD"));
    // The length of "savescreen".
    EXPECT_EQ(maxKeywordLength, 10);
    int used = 0;
    int longest = 0;
    int total = 0;
    for (int bucket = 0; bucket < KeywordBuckets; bucket++) {
        int chain = 0;
        for (KeywordEntry* e = keywordBuckets[bucket]; e; e = e->next) {
            chain++;
            // An entry in the wrong bucket could never be found by its hash. The stored text is
            // upper case, whatever the case in the table.
            EXPECT_EQ(keywordHash(e->text.c_str()), bucket) << e->text;
            EXPECT_EQ(e->text, upper(e->text.c_str()));
        }
        used += chain > 0;
        longest = std::max(longest, chain);
        total += chain;
    }
    // These three figures pin the present hash and keyword set: 178 entries in 136 buckets leave
    // 42 that stand behind another entry. Adding a keyword or changing the hash means working them
    // out again.
    EXPECT_EQ(total, 178);
    EXPECT_EQ(used, 136);
    EXPECT_EQ(longest, 4);
}

// A keyword need not end at a word boundary here: "ldx" still yields "ld" with length 2. It is the
// token decision, tested further down, that lets the longer name win.
TEST_F(TokensTest, LongestKeywordPrefix)
{
    EXPECT_EQ(matchKeyword("ldir")->token, 377);
    const KeywordEntry* e = matchKeyword("ldx");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->token, 373);
    EXPECT_EQ(e->length, 2u);
    EXPECT_EQ(matchKeyword(">>=")->token, 274);
    EXPECT_EQ(matchKeyword("xyz"), nullptr);
    // A byte above 0x7F is negative where char is signed, so this also covers how such a byte is
    // looked up.
    EXPECT_EQ(matchKeyword("\x80"), nullptr);
    EXPECT_EQ(matchKeyword(""), nullptr);
    // Only keywords of at least the given length count.
    EXPECT_EQ(matchKeywordFrom("ldx", 3), nullptr);
    EXPECT_EQ(matchKeywordFrom("ldir", 3)->token, 377);
    // The minimum of 11 is more than the longest keyword's 10 characters, so nothing can match.
    EXPECT_EQ(matchKeywordFrom("ld", 11), nullptr);
}

// One search and its result. When token is 0 the length is not compared.
struct KeywordCase {
    const char* text;
    uint32_t minLength;
    TokenCode token; // 0: no keyword
    uint32_t length;
};

// A failed ASSERT_NE leaves only this helper: the remaining cases of the list are skipped, while
// the calling test goes on.
void expectKeywords(const std::vector<KeywordCase>& cases)
{
    for (const KeywordCase& c : cases) {
        const KeywordEntry* e = matchKeywordFrom(c.text, c.minLength);
        if (c.token == 0) {
            EXPECT_EQ(e, nullptr) << c.text << " from " << c.minLength;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.text << " from " << c.minLength;
        EXPECT_EQ(e->token, c.token) << c.text << " from " << c.minLength;
        EXPECT_EQ(e->length, c.length) << c.text << " from " << c.minLength;
    }
}

// Tries texts that leave a keyword at different points, with different minimum lengths. "[$ff00+c"
// lacks its bracket and has no shorter keyword to fall back on, so it gives nothing, while "l0"
// falls back to "l" unless two characters are asked for.
TEST_F(TokensTest, KeywordSearchEndsOnlyWhereNoKeywordGoesOn)
{
    expectKeywords({
        // Digits and signs far into the longest keywords.
        {"[$FF00+C]x", 1, 413, 9},
        {"[$ff00+c", 1, 0, 0},
        {"[c]", 3, 413, 3},
        {"[C", 1, 0, 0},
        {"af'", 3, 419, 3},
        {"AF'x", 2, 419, 3},
        {"af'", 4, 0, 0},
        // "0" is in a keyword, but never second.
        {"l0", 1, 417, 1},
        {"l0", 2, 0, 0},
        // The longest keyword that starts with the character bounds the search.
        {"SaveScreen", 1, 340, 10},
        {"savescreen", 10, 340, 10},
        {"savescreens", 11, 0, 0},
        {"LDDR", 4, 375, 4},
        {"lddrx", 5, 0, 0},
        {"equs", 4, 302, 4},
        {"equ", 4, 0, 0},
        {"xdef", 1, 311, 4},
        // Characters that start no keyword.
        {"0ld", 1, 0, 0},
        {"_ld", 1, 0, 0},
        {"\1", 1, 0, 0},
        {"a", 2, 0, 0},
        {"a", 0, 410, 1},
    });
}

// Uses tiny tables whose answers can be worked out by hand. For "aba" the search can follow "abba"
// for two characters, fails at the third and must still return "ab".
TEST_F(TokensTest, KeywordFiltersFollowTheTables)
{
    // SetUp has already loaded the real keywords, which would otherwise take part in the matches
    // and in the maximum length.
    clearTokenTables();
    const KeywordRow rows[] = {{"ab", 1, {}}, {"Ba", 2, {}}, {"abba", 3, {}}, {nullptr, 0, {}}};
    addKeywords(rows);
    EXPECT_EQ(maxKeywordLength, 4);
    expectKeywords({
        {"aba", 1, 1, 2}, // no keyword has "a" third
        {"ABBA", 1, 3, 4},
        {"abbab", 3, 3, 4},
        {"bA", 1, 2, 2},
        {"bab", 3, 0, 0}, // "b" starts no keyword longer than 2
        {"bb", 1, 0, 0},
    });
    // Clearing forgets every keyword's characters.
    clearTokenTables();
    const KeywordRow other[] = {{"x", 4, {}}, {nullptr, 0, {}}};
    addKeywords(other);
    // "ab" and "ba" were keywords until the clear and must now give nothing. "xa" fails from
    // length 2 because "x" has only one character.
    expectKeywords({{"ab", 1, 0, 0}, {"ba", 1, 0, 0}, {"X", 1, 4, 1}, {"xa", 2, 0, 0}});
}

// The longest prefix that a pattern accepts, and the set of patterns that accept exactly that
// prefix, one bit for each.
struct PatternCase {
    const char* text;
    uint32_t length;
    uint32_t mask;
};

constexpr uint32_t Bit(int i)
{
    return 1u << i;
}

// Several patterns can tie on the same length: "12" is both a decimal and a fixed-point number, so
// two bits are set. In "1.5" only the fixed-point pattern gets past the dot, and its bit alone
// remains. A prefix sign such as "$" or "%" matches without digits too.
TEST_F(TokensTest, LongestPatternPrefix)
{
    const PatternCase cases[] = {
        {"ldx", 3, Bit(7)},
        {"$", 1, Bit(6)},
        {"$fF0g", 4, Bit(6)},
        {"% ", 1, Bit(3)},
        {"%0102", 4, Bit(3)},
        {"&178", 3, Bit(4)},
        {"`01234", 5, Bit(5)},
        {"12", 2, Bit(2) | Bit(10)},
        {".", 1, Bit(8) | Bit(10)},
        {".5", 2, Bit(10)},
        {".x", 2, Bit(8)},
        {"1.5", 3, Bit(10)},
        {"1.2.3", 5, Bit(10)},
        {"\\1x", 2, Bit(0)},
        {"\\@", 2, Bit(1)},
        {"\\", 1, Bit(0) | Bit(1)},
        {"@x", 1, Bit(9)},
        {"a\\1@#_9", 7, Bit(7)},
        {"\x80", 0, 0},
        {"", 0, 0},
        {"+", 0, 0},
    };
    for (const PatternCase& c : cases) {
        // Starts as a value no case expects, so a match of length 0 must really write 0 to the
        // mask.
        uint32_t mask = 0xDEAD;
        EXPECT_EQ(matchPatterns(c.text, mask), c.length) << c.text;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
}

// When patterns tie, the one with the lower bit decides: bits 2 and 10 together convert as a plain
// number, and bits 8 and 10 give an identifier. A mask that names no pattern gives null.
TEST_F(TokensTest, PatternDescriptors)
{
    EXPECT_EQ(patternForMask(0), nullptr);
    EXPECT_EQ(patternForMask(Bit(2) | Bit(10))->callback, &convertNumber);
    EXPECT_EQ(patternForMask(Bit(10))->callback, &convertFixedPoint);
    EXPECT_EQ(patternForMask(Bit(8) | Bit(10))->token, tok::Identifier);
    EXPECT_EQ(patternForMask(Bit(0))->token, tok::MacroArgRef);
    EXPECT_EQ(patternForMask(Bit(1))->token, tok::UniqueSuffixRef);
    EXPECT_EQ(patternForMask(Bit(11)), nullptr);
    EXPECT_EQ(binaryPatternMask, Bit(3));
    EXPECT_EQ(graphicsPatternMask, Bit(5));
    EXPECT_EQ(patternForMask(Bit(6))->kind, PatternKind::Number);
    EXPECT_EQ(patternForMask(Bit(9))->kind, PatternKind::Name);
    EXPECT_EQ(patternForMask(Bit(0))->kind, PatternKind::MacroArg);
    EXPECT_EQ(patternForMask(Bit(1))->kind, PatternKind::UniqueSuffix);
    EXPECT_EQ(patternForMask(Bit(10))->kind, PatternKind::FixedPoint);
}

// The decision the scanner and the read-ahead share.
TEST_F(TokensTest, TokenDecisions)
{
    struct DecisionCase {
        const char* text;
        TokenStart start;
        uint32_t length;
        PatternKind kind; // of a Pattern
    };
    // On equal length the keyword wins: "hl" is also a name of two characters. A pattern wins only
    // when it is longer, as in "ldx" with 3 against 2.
    const DecisionCase cases[] = {
        {"ld a", TokenStart::Keyword, 2, {}},
        {"ldir\n", TokenStart::Keyword, 4, {}},
        {"ldx", TokenStart::Pattern, 3, PatternKind::Name}, // a longer name beats the keyword
        {"hl,", TokenStart::Keyword, 2, {}},
        {"$1F+", TokenStart::Pattern, 3, PatternKind::Number},
        {"1.5", TokenStart::Pattern, 3, PatternKind::FixedPoint},
        {"\\2x", TokenStart::Pattern, 2, PatternKind::MacroArg},
        {"\\@", TokenStart::Pattern, 2, PatternKind::UniqueSuffix},
        {".loop:", TokenStart::Pattern, 5, PatternKind::Name},
        {"\"s\"", TokenStart::Quote, 1, {}},
        {"{x}", TokenStart::Brace, 1, {}},
        {",", TokenStart::Char, 1, {}},
        {"\n", TokenStart::Char, 1, {}},
        {"<=", TokenStart::Keyword, 2, {}},
    };
    for (const DecisionCase& c : cases) {
        const TokenDecision d = decideTokenIn(firstChars, secondChars, laterChars, c.text);
        EXPECT_EQ(d.start, c.start) << c.text;
        EXPECT_EQ(d.length, c.length) << c.text;
        EXPECT_EQ(d.keyword != nullptr, c.start == TokenStart::Keyword) << c.text;
        // The pattern is set only for a Pattern start, so kind is compared only then.
        ASSERT_EQ(d.pattern != nullptr, c.start == TokenStart::Pattern) << c.text;
        if (d.pattern) {
            EXPECT_EQ(d.pattern->kind, c.kind) << c.text;
        }
    }
}

TEST_F(TokensTest, CharacterRangesChangeOnlyTheirBits)
{
    // Bits 20 and 21 are not among the pattern bits tested above, so the changes can be told apart
    // from the real patterns.
    addSecondChars(Bit(20), 'b', 'a'); // empty range
    addLaterChars(Bit(20), 'x', 'z');
    EXPECT_EQ(laterChars['x'] & Bit(20), Bit(20));
    EXPECT_EQ(laterChars['z'] & Bit(20), Bit(20));
    EXPECT_EQ(laterChars['w'] & Bit(20), 0u);
    EXPECT_EQ(secondChars['a'] & Bit(20), 0u);
    removeLaterChars(Bit(20), 'x', 'y');
    EXPECT_EQ(laterChars['x'] & Bit(20), 0u);
    EXPECT_EQ(laterChars['z'] & Bit(20), Bit(20));
    EXPECT_EQ(laterChars['x'] & Bit(7), Bit(7)); // the identifier keeps x
    // The NUL never joins a pattern, whatever range is given.
    addFirstChars(Bit(21), 0, 255);
    // Bounds outside 0 to 255 are cut to the table. Entry 0 stays empty because matching has no
    // length to go by: the NUL at the end of the text must stop it.
    addLaterChars(Bit(21), -5, 300);
    EXPECT_EQ(firstChars[0], 0u);
    EXPECT_EQ(laterChars[0], 0u);
    EXPECT_EQ(laterChars[255] & Bit(21), Bit(21));
}

TEST_F(TokensTest, BinaryDigitsReshapeOnlyTheBinaryPattern)
{
    // Makes A and B the binary digits. "%01" then matches only its "%", while "01" keeps its
    // decimal and fixed-point bits, since only the binary pattern's bit may leave the entries of 0
    // and 1.
    parseOptionString("bAB");
    uint32_t mask = 0;
    EXPECT_EQ(matchPatterns("%AB", mask), 3u);
    EXPECT_EQ(mask, Bit(3));
    EXPECT_EQ(matchPatterns("%01", mask), 1u);
    EXPECT_EQ(mask, Bit(3));
    EXPECT_EQ(matchPatterns("01", mask), 2u); // still decimal
    EXPECT_EQ(mask, Bit(2) | Bit(10));
}

TEST_F(TokensTest, ClearEmptiesEverything)
{
    clearTokenTables();
    EXPECT_EQ(maxKeywordLength, 0);
    EXPECT_EQ(matchKeyword("ld"), nullptr);
    uint32_t mask = 0;
    EXPECT_EQ(matchPatterns("abc", mask), 0u);
    for (KeywordEntry* head : keywordBuckets)
        EXPECT_EQ(head, nullptr);
    // Cleared masks are all ones, not zero. Setting digits through such a mask would mark them for
    // every pattern, which the option below must not do.
    EXPECT_EQ(binaryPatternMask, ~0u);
    EXPECT_EQ(graphicsPatternMask, ~0u);
    // Options applied before the tables exist change no table.
    parseOptionString("bXY");
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(secondChars[c] | laterChars[c], 0u) << c;
}

} // namespace
