// The keyword rows, and the building of the keyword hash table and of the
// character tables that the matchers in tokens.h search.
#include "lexer/tokens.h"

#include <algorithm>
#include <new>

#include "base/diag.h"
#include "base/options.h"
#include "lexer/scanner.h"
#include "lexer/tape.h"

// Each row pairs a spelling with its token code, and the row with a null text ends the table,
// since addKeywords has no other bound. Spellings that mean the same share a code: "set" and "="
// are both 301, "import" and "xref" both 310. Lower case here is only notation, because
// addKeywords stores the text in upper case.
const KeywordRow operatorKeywords[] = {
    // Operators.
    {"!", 259}, {"||", 260}, {"&&", 261}, {"==", 262}, {">", 263}, {"<", 264}, {">=", 265},
    {"<=", 266}, {"!=", 267}, {"+", 268}, {"-", 269}, {"|", 270}, {"^", 271}, {"&", 272},
    {"<<", 273}, {">>", 274}, {"*", 275}, {"/", 276}, {"%", 277}, {"~", 278},
    // Functions.
    {"def", 279}, {"bank", 280}, {"sin", 281}, {"cos", 282}, {"tan", 283}, {"asin", 284},
    {"acos", 285}, {"atan", 286}, {"atan2", 287}, {"div", 288}, {"mul", 289}, {"strcmp", 290},
    {"strin", 291}, {"strsub", 292}, {"strlen", 293}, {"strcat", 294}, {"strupr", 295},
    {"strlwr", 296},
    // Directives.
    {"equ", 300}, {"set", 301}, {"=", 301}, {"equs", 302}, {"include", 303}, {"printf", 304},
    {"printt", 305}, {"printv", 306}, {"if", 307}, {"else", 308}, {"endc", 309}, {"import", 310},
    {"xref", 310}, {"export", 311}, {"xdef", 311}, {"global", 312}, {"db", 313}, {"ds", 314},
    {"dw", 315}, {"section", 317}, {"rb", 318}, {"rw", 319}, {"macro", 321}, {"endm", 322},
    {"rsreset", 323}, {"rsset", 324}, {"incbin", 325}, {"rept", 326}, {"shift", 327},
    {"endr", 328}, {"fail", 329}, {"warn", 330}, {"purge", 331}, {"pops", 332}, {"pushs", 333},
    {"popo", 334}, {"pusho", 335}, {"opt", 336},
    // Section kinds.
    {"bss", 337}, {"code", 339}, {"data", 339}, {"savescreen", 340}, {"statvars", 341},
    {"textshadow", 342}, {"plotscreen", 343},
    {nullptr, 0},
};

// The bracketed operands are keywords in one piece, so "[hl]" is a single token of four
// characters; "[$ff00+c]" and "[c]" give the same code, 413.
const KeywordRow cpuKeywords[] = {
    // Mnemonics.
    {"adc", 344}, {"add", 345}, {"and", 346}, {"bit", 347}, {"call", 348}, {"ccf", 349},
    {"cp", 350}, {"cpl", 351}, {"cpd", 352}, {"cpdr", 353}, {"cpi", 354}, {"cpir", 355},
    {"daa", 356}, {"dec", 357}, {"di", 358}, {"djnz", 359}, {"ei", 360}, {"ex", 361},
    {"exx", 362}, {"halt", 363}, {"im", 364}, {"in", 365}, {"inc", 366}, {"ind", 367},
    {"indr", 368}, {"ini", 369}, {"inir", 370}, {"jp", 371}, {"jr", 372}, {"ld", 373},
    {"ldd", 374}, {"lddr", 375}, {"ldi", 376}, {"ldir", 377}, {"neg", 378}, {"nop", 379},
    {"or", 380}, {"out", 381}, {"outd", 382}, {"otdr", 383}, {"outi", 384}, {"otir", 385},
    {"pop", 386}, {"push", 387}, {"res", 388}, {"ret", 389}, {"reti", 390}, {"retn", 391},
    {"rst", 392}, {"rl", 393}, {"rla", 394}, {"rlc", 395}, {"rlca", 396}, {"rr", 397},
    {"rra", 398}, {"rrc", 399}, {"rrca", 400}, {"rld", 401}, {"rrd", 402}, {"sbc", 403},
    {"scf", 404}, {"sla", 405}, {"sra", 406}, {"srl", 407}, {"sub", 408}, {"xor", 409},
    // Registers and register operands.
    {"a", 410}, {"b", 411}, {"c", 412}, {"[$ff00+c]", 413}, {"[c]", 413}, {"d", 414},
    {"e", 415}, {"h", 416}, {"l", 417}, {"af", 418}, {"af'", 419}, {"i", 420}, {"ix", 421},
    {"iy", 422}, {"bc", 423}, {"[bc]", 424}, {"de", 425}, {"[de]", 426}, {"sp", 427},
    {"[sp]", 428}, {"hl", 429}, {"[hl]", 430},
    // Conditions.
    {"nz", 431}, {"z", 432}, {"nc", 433}, {"po", 434}, {"pe", 435}, {"p", 436}, {"m", 437},
    {nullptr, 0},
};

// The heads of the hash chains. The chains own their entries, which addKeywords allocates and
// clearTokenTables deletes.
KeywordEntry* keywordBuckets[KeywordBuckets];
int maxKeywordLength = 0;
// Indexed by character code, with one bit per pattern: bit n set means that patterns[n] accepts
// the character as its first, its second or a later one.
uint32_t firstChars[256], secondChars[256], laterChars[256];
// All bits set means that the pattern is not registered yet; changeDigits tests for this value.
// Once built, each mask holds the single bit addPattern returned.
uint32_t binaryPatternMask = ~0u;
uint32_t graphicsPatternMask = ~0u;

namespace tokenTables {
PatternDescriptor patterns[MaxPatterns];
int patternCount = 0;
// For each bucket, the set of keyword lengths in its chain, as bits made by lengthBit.
uint32_t bucketLengths[KeywordBuckets];
KeywordChar keywordChars[CharCodes];
} // namespace tokenTables

using namespace tokenTables;

namespace {

// Lengths of LengthBits - 1 and above share the top bit, which keeps the shift in range. That bit
// therefore stands for a group of lengths, not for one exact length.
inline uint32_t lengthBit(uint32_t length)
{
    return 1u << (length < LengthBits ? length : LengthBits - 1);
}

inline unsigned char upperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Sets or clears the mask's bits for the characters lowest to highest, both included. Other
// patterns' bits in the same slots are left as they are.
void changeChars(uint32_t* table, uint32_t mask, int lowest, int highest, bool add)
{
    // Tokens read ahead were matched with the tables as they were. This stops the reader and
    // raises tapeGeneration, so that kept body tapes no longer match either.
    tapeTablesChanged();
    // The NUL that ends every text belongs to no pattern, so a match can
    // never run past the end.
    if (lowest < 1)
        lowest = 1;
    // Keeps the index inside the table. A range that the two limits leave empty changes nothing: 0
    // to 0 becomes 1 to 0, and the loop does not run.
    if (highest > CharCodes - 1)
        highest = CharCodes - 1;
    for (int c = lowest; c <= highest; c++) {
        if (add)
            table[c] |= mask;
        else
            table[c] &= ~mask;
    }
}

// Adds one character through one of the range functions. The cast matters where char is signed:
// byte 0xE9 would otherwise arrive as -23, and changeChars would drop it as an empty range instead
// of setting slot 233.
void addChar(void (*add)(uint32_t, int, int), uint32_t mask, char c)
{
    const int code = static_cast<unsigned char>(c);
    add(mask, code, code);
}

} // namespace

// Frees the keywords and puts the tables back in their unbuilt state. Descriptors stay in
// patterns, but with the count at 0 addPattern overwrites them from the start.
void clearTokenTables()
{
    // Needed here as well, because the loops below write the tables without going through
    // changeChars.
    tapeTablesChanged();
    for (KeywordEntry*& head : keywordBuckets) {
        while (head) {
            // The link is read before its entry is deleted; when the loop ends, head is null and
            // the bucket is empty.
            KeywordEntry* next = head->next;
            delete head;
            head = next;
        }
    }
    maxKeywordLength = 0;
    for (uint32_t& lengths : bucketLengths)
        lengths = 0;
    // Building only adds bits and raises maxima in these tables, so anything left over would
    // survive into the next build.
    for (int c = 0; c < CharCodes; c++) {
        firstChars[c] = secondChars[c] = laterChars[c] = 0;
        keywordChars[c] = KeywordChar{};
    }
    patternCount = 0;
    // From here until initTokenTables has finished, a change of the digit options leaves the
    // tables alone.
    binaryPatternMask = ~0u;
    graphicsPatternMask = ~0u;
}

int keywordHash(const char* text)
{
    unsigned h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
        h = (upperAscii(*p) + 2 * h) % KeywordBuckets;
    return static_cast<int>(h);
}

// Copies each row into an entry of its own and records it in the tables that narrow a search.
// Duplicates are not looked for: a text added twice gives two entries, the earlier one first in
// the chain.
void addKeywords(const KeywordRow* table)
{
    for (const KeywordRow* row = table; row->text; row++) {
        KeywordEntry* entry = nullptr;
        try {
            entry = new KeywordEntry{row->text, row->token, 0, nullptr};
        } catch (const std::bad_alloc&) {
            // The code below relies on this call not returning, as entry is still null.
            reportFatal("Out of memory!");
        }
        entry->length = static_cast<uint32_t>(entry->text.size());
        // Checked before the loop, which shifts a bit by each character's index, and before the
        // length is narrowed to an unsigned char for reach.
        if (entry->length > MaxKeywordLength)
            reportFatal("INTERNAL: Keyword too long");
        for (uint32_t i = 0; i < entry->length; i++) {
            const unsigned char u = upperAscii(static_cast<unsigned char>(entry->text[i]));
            const unsigned char l = lowerAscii(u);
            entry->text[i] = static_cast<char>(u);
            // Both cases get the same data, so a lookup needs no case folding first. Bit i of
            // positions says that some keyword has the character at index i: "ld" sets bit 0 for L
            // and l, bit 1 for D and d. For a character without case, the same slot is simply
            // written twice.
            for (unsigned char c : {u, l}) {
                keywordChars[c].upper = u;
                keywordChars[c].positions |= 1u << i;
            }
        }
        // reach is the length of the longest keyword starting with the character. For "[" it is 9,
        // from "[$ff00+c]", although "[c]" has only 3 characters.
        if (entry->length) {
            const unsigned char first = static_cast<unsigned char>(entry->text[0]);
            const auto reach = static_cast<unsigned char>(entry->length);
            for (unsigned char c : {first, lowerAscii(first)})
                keywordChars[c].reach = std::max(keywordChars[c].reach, reach);
        }
        const int bucket = keywordHash(row->text);
        // Appended at the end, so a chain keeps the order in which the rows were added.
        KeywordEntry** tail = &keywordBuckets[bucket];
        while (*tail)
            tail = &(*tail)->next;
        *tail = entry;
        bucketLengths[bucket] |= lengthBit(entry->length);
        if (static_cast<int>(entry->length) > maxKeywordLength)
            maxKeywordLength = static_cast<int>(entry->length);
    }
}

// Stores the descriptor and returns its bit, which the character tables use to refer to it: the
// third pattern goes to patterns[2] and gets mask 4. The position in patterns and the bit number
// must stay the same.
uint32_t addPattern(const PatternDescriptor& descriptor)
{
    if (patternCount >= MaxPatterns)
        reportFatal("INTERNAL: Too many pattern tokens");
    patterns[patternCount] = descriptor;
    return 1u << patternCount++;
}

void addFirstChars(uint32_t mask, int lowest, int highest)
{
    changeChars(firstChars, mask, lowest, highest, true);
}

void addSecondChars(uint32_t mask, int lowest, int highest)
{
    changeChars(secondChars, mask, lowest, highest, true);
}

void addLaterChars(uint32_t mask, int lowest, int highest)
{
    changeChars(laterChars, mask, lowest, highest, true);
}

void removeSecondChars(uint32_t mask, int lowest, int highest)
{
    changeChars(secondChars, mask, lowest, highest, false);
}

void removeLaterChars(uint32_t mask, int lowest, int highest)
{
    changeChars(laterChars, mask, lowest, highest, false);
}

namespace {

// Adds or removes a pattern's digits as second and later characters. Its first character, the
// prefix, is not an option and stays.
void changeDigits(uint32_t mask, const char* digits, std::size_t count, bool add)
{
    // With this mask, an addition would set the bits of all patterns at once, and a removal would
    // clear them.
    if (mask == ~0u)
        return; // the tables are not built yet
    for (std::size_t i = 0; i < count; i++) {
        const int c = static_cast<unsigned char>(digits[i]);
        if (add)
            addLaterChars(mask, c, c);
        else
            removeLaterChars(mask, c, c);
    }
    for (std::size_t i = 0; i < count; i++) {
        const int c = static_cast<unsigned char>(digits[i]);
        if (add)
            addSecondChars(mask, c, c);
        else
            removeSecondChars(mask, c, c);
    }
}

// The binary and graphics patterns follow the options' digit characters.
// The old digits go before the new ones come, so a digit in both sets stays.
void followDigitOptions(const OptionSet& old, const OptionSet& now)
{
    // Going from binary digits 0 and 1 to 0 and X, for example, clears 0 and 1, then sets 0 and X.
    // In the opposite order the 0 just added would be cleared again.
    changeDigits(graphicsPatternMask, old.graphicsDigits, OptionGraphicsDigits, false);
    changeDigits(binaryPatternMask, old.binaryDigits, OptionBinaryDigits, false);
    changeDigits(graphicsPatternMask, now.graphicsDigits, OptionGraphicsDigits, true);
    changeDigits(binaryPatternMask, now.binaryDigits, OptionBinaryDigits, true);
}

} // namespace

// Builds everything from nothing, so it can be called again without doubling keywords or patterns.
// Each pattern is described by three character sets: for its first, its second and its later
// characters.
void initTokenTables()
{
    clearTokenTables();
    optionsChangeHook = followDigitOptions;
    addKeywords(operatorKeywords);
    addKeywords(cpuKeywords);

    const PatternDescriptor number{convertNumber, tok::Number, PatternKind::Number};
    const PatternDescriptor identifier{scanIdentifier, tok::Identifier, PatternKind::Name};

    const uint32_t macroArg = addPattern({expandMacroArg, tok::MacroArgRef, PatternKind::MacroArg});
    addFirstChars(macroArg, '\\', '\\');
    // No later characters are added, so a reference covers at most one digit: in \12 the 2 is not
    // part of it.
    addSecondChars(macroArg, '0', '9');

    const uint32_t uniqueSuffix = addPattern({expandUniqueSuffix, tok::UniqueSuffixRef, PatternKind::UniqueSuffix});
    addFirstChars(uniqueSuffix, '\\', '\\');
    addSecondChars(uniqueSuffix, '@', '@');

    // The five number patterns share one descriptor and differ only in their character sets, so
    // convertNumber has to tell the formats apart from the text itself.
    const uint32_t decimal = addPattern(number);
    addFirstChars(decimal, '0', '9');
    addSecondChars(decimal, '0', '9');
    addLaterChars(decimal, '0', '9');

    const uint32_t binary = addPattern(number);
    addFirstChars(binary, '%', '%');
    // Takes the digits in force now; later changes arrive through followDigitOptions.
    for (char c : currentOptions.binaryDigits) {
        addChar(addSecondChars, binary, c);
        addChar(addLaterChars, binary, c);
    }

    const uint32_t octal = addPattern(number);
    addFirstChars(octal, '&', '&');
    // 8 and 9 are in neither set, so &18 matches only as far as &1.
    addSecondChars(octal, '0', '7');
    addLaterChars(octal, '0', '7');

    const uint32_t graphics = addPattern(number);
    addFirstChars(graphics, '`', '`');
    for (char c : currentOptions.graphicsDigits) {
        addChar(addSecondChars, graphics, c);
        addChar(addLaterChars, graphics, c);
    }

    const uint32_t hex = addPattern(number);
    addFirstChars(hex, '$', '$');
    // Both cases are listed because, unlike the keywords, these tables do no case folding.
    for (auto add : {addSecondChars, addLaterChars}) {
        add(hex, '0', '9');
        add(hex, 'A', 'F');
        add(hex, 'a', 'f');
    }

    // The characters after the first one of an identifier.
    auto addNameChars = [](void (*add)(uint32_t, int, int), uint32_t mask) {
        add(mask, 'a', 'z');
        add(mask, 'A', 'Z');
        add(mask, '0', '9');
        add(mask, '_', '_');
        // Lets a name hold macro arguments and the unique suffix, so that label\@ is matched as
        // one name. The read-ahead finds the backslash and leaves such a name to the scanner.
        add(mask, '\\', '\\');
        add(mask, '@', '@');
        add(mask, '#', '#');
    };

    const uint32_t global = addPattern(identifier);
    addFirstChars(global, 'a', 'z');
    addFirstChars(global, 'A', 'Z');
    addFirstChars(global, '_', '_');
    addNameChars(addSecondChars, global);
    addNameChars(addLaterChars, global);

    const uint32_t local = addPattern(identifier);
    addFirstChars(local, '.', '.');
    // Digits are missing here on purpose of the match: .a1 can be a local name, while .5 cannot
    // and is left to the fixed-point pattern.
    addSecondChars(local, 'a', 'z');
    addSecondChars(local, 'A', 'Z');
    addSecondChars(local, '_', '_');
    addNameChars(addLaterChars, local);

    const uint32_t programCounter = addPattern(identifier);
    // With no second or later characters, this name is always the single character @.
    addFirstChars(programCounter, '@', '@');

    // These sets overlap with the decimal pattern's: 15 fits both, while 1.5 fits only this one as
    // a whole.
    const uint32_t fixedPoint = addPattern({convertFixedPoint, tok::Number, PatternKind::FixedPoint});
    for (auto add : {addFirstChars, addSecondChars, addLaterChars}) {
        add(fixedPoint, '.', '.');
        add(fixedPoint, '0', '9');
    }

    // Set last, once both patterns are complete; from here on changeDigits acts on them.
    binaryPatternMask = binary;
    graphicsPatternMask = graphics;
}
