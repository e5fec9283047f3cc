// The scanner works in the current buffer without copying lines: the
// longest keyword competes with the longest pattern at the cursor, and
// expansions (macro arguments, the unique suffix, string equates) push
// their text back in front of the cursor to be scanned again.
#include "lexer/scanner.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/diag.h"
#include "base/options.h"
#include "input/buffer.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "lexer/tape.h"
#include "lexer/tokenvalue.h"
#include "symbols/symbol.h"

bool noStringExpansion = false;

namespace {

// "$" and up to eight hex digits of a 32-bit value, and the NUL.
constexpr std::size_t HexTextSize = 12;
// Fixed-point literals: value × 65536, given as 0 from this magnitude on.
constexpr double FixedPointLimit = 9223372036854775808.0; // 2^63
constexpr double FixedPointScale = 65536.0;

ScannerMode mode = ScannerMode::Normal;

// Collecting areas for texts that need escapes or insertions; reused from
// token to token so steady scanning allocates nothing.
std::string textScratch;
std::string nameScratch;

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Appends the text of macro argument d or of the suffix ('@'); false when
// that slot is absent.
bool appendArgument(std::string& dest, char which)
{
    const std::string* text = getMacroArg(which == '@' ? -1 : which - '0');
    if (!text)
        return false;
    dest += *text;
    return true;
}

// The name between braces, from p (just after "{"); stops at "}", at a
// newline or NUL, and at a double quote when quoteEnds. Backslash with a
// digit or "@" inserts that argument (nothing when absent); a backslash with
// any other character drops both. Returns where the name ended.
const char* collectInterpolationName(const char* p, bool quoteEnds)
{
    nameScratch.clear();
    for (;;) {
        const char c = *p;
        if (c == '}' || c == '\n' || c == '\0' || (quoteEnds && c == '"'))
            return p;
        if (c == '\\') {
            const char e = p[1];
            if (e == '\0')
                return p + 1;
            if (isDigit(e) || e == '@')
                appendArgument(nameScratch, e);
            p += 2;
            continue;
        }
        nameScratch += c;
        p++;
    }
}

// Interpolation at p (just after "{") into dest; returns where scanning
// goes on.
const char* interpolate(std::string& dest, const char* p, bool quoteEnds)
{
    p = collectInterpolationName(p, quoteEnds);
    interpolateSymbol(dest, nameScratch.c_str());
    if (*p == '}')
        return p + 1;
    reportError("Missing }");
    return p;
}

// A backslash escape of a string or an argument, e being the character
// after the backslash (never NUL). An absent argument or suffix gives its
// own character.
void appendEscape(std::string& dest, char e)
{
    if (isDigit(e) || e == '@') {
        if (!appendArgument(dest, e))
            dest += e;
        return;
    }
    switch (e) {
    case 'n':
        dest += '\n';
        break;
    case 't':
        dest += '\t';
        break;
    default:
        dest += e;
        break;
    }
}

// A string literal; the cursor stands on its opening quote.
TokenCode scanString()
{
    const char* start = currentBuffer->cursor + 1;
    const char* p = plainStringEnd(start);
    if (*p == '"') {
        setTokenText(start, static_cast<std::size_t>(p - start));
        currentBuffer->cursor += p + 1 - currentBuffer->cursor;
        return tok::String;
    }
    // Nothing below pushes text back, so the buffer does not move.
    textScratch.assign(start, static_cast<std::size_t>(p - start));
    for (;;) {
        const char c = *p;
        if (c == '"') {
            p++;
            break;
        }
        if (c == '\n' || c == '\0') {
            reportError("Unterminated string");
            break;
        }
        if (c == '\\') {
            const char e = p[1];
            if (e == '\0') {
                p++;
                reportError("Unterminated string");
                break;
            }
            appendEscape(textScratch, e);
            p += 2;
        } else if (c == '{') {
            p = interpolate(textScratch, p + 1, true);
        } else {
            textScratch += c;
            p++;
        }
    }
    setTokenText(textScratch.data(), textScratch.size());
    currentBuffer->cursor += p - currentBuffer->cursor;
    return tok::String;
}

// "{name}" outside a string; the cursor stands on the brace.
TokenCode scanInterpolation()
{
    textScratch.clear();
    const char* p = interpolate(textScratch, currentBuffer->cursor + 1, false);
    setTokenText(textScratch.data(), textScratch.size());
    currentBuffer->cursor += p - currentBuffer->cursor;
    return tok::String;
}

[[gnu::noinline]] TokenCode nextArgumentToken()
{
    for (;;) {
        char* p = currentBuffer->cursor;
        while (isBlank(*p))
            p++;
        currentBuffer->cursor = p;
        switch (*p) {
        case '\0':
            if (endOfBuffer())
                return tok::End;
            continue;
        case ',':
            currentBuffer->cursor = p + 1;
            return ',';
        case '\n':
            currentBuffer->cursor = p + 1;
            currentBuffer->atLineStart = 1;
            return '\n';
        default:
            break;
        }

        const char* q = p;
        while (*q && *q != ',' && *q != '\n' && *q != '\\' && *q != '{')
            q++;
        if (*q != '\\' && *q != '{') {
            // Plain text: taken straight from the buffer. It starts with a
            // character that is not blank, so it is never empty.
            std::size_t length = static_cast<std::size_t>(q - p);
            if (*q == '\n')
                while (length && p[length - 1] == ' ')
                    length--;
            setTokenText(p, length);
            currentBuffer->cursor += q - p;
            return tok::String;
        }

        textScratch.assign(p, static_cast<std::size_t>(q - p));
        for (;;) {
            const char c = *q;
            if (c == ',' || c == '\n' || c == '\0')
                break;
            if (c == '\\') {
                const char e = q[1];
                if (e == '\0') {
                    q++;
                    break;
                }
                appendEscape(textScratch, e);
                q += 2;
            } else if (c == '{') {
                q = interpolate(textScratch, q + 1, true);
            } else {
                textScratch += c;
                q++;
            }
        }
        currentBuffer->cursor += q - p;
        if (textScratch.empty())
            continue; // every insertion was empty: no argument here
        std::size_t length = textScratch.size();
        if (*q == '\n')
            while (length && textScratch[length - 1] == ' ')
                length--;
        setTokenText(textScratch.data(), length);
        return tok::String;
    }
}

std::size_t distanceToEnd(const LexBuffer* buffer, const char* p)
{
    return buffer->blockSize - static_cast<std::size_t>(p - buffer->block.get());
}

// Records an expansion of the name between the distances nameStart and
// nameEnd from the end of the buffer. Its text is read before what followed
// the name, so an expansion met inside it nests in it: a chain that keeps
// expanding within its own text (XX EQUS "1+XX", or one that yields a
// newline on every round) gets deeper without end even though each token
// needs few expansions. False when the chain is too deep.
bool nestExpansion(LexBuffer* buffer, std::size_t nameStart, std::size_t nameEnd)
{
    std::vector<std::size_t>& ends = buffer->expansionEnds;
    while (!ends.empty() && ends.back() >= nameStart)
        ends.pop_back(); // read to its end: that expansion is over
    if (ends.size() >= static_cast<std::size_t>(MaxStringExpansions))
        return false;
    ends.push_back(nameEnd);
    return true;
}

// Kept out of nextToken, so that the taped path does not pay for saving
// the registers this one needs.
[[gnu::noinline]] TokenCode nextNormalToken()
{
    bool lineStart = currentBuffer->atLineStart != 0;
    currentBuffer->atLineStart = 0;
    int expansions = 0;
    for (;;) {
        // Re-read on every round: a push-back may have moved the storage.
        char* p = currentBuffer->cursor;
        if (isBlank(*p)) {
            lineStart = false;
            do
                p++;
            while (isBlank(*p));
            currentBuffer->cursor = p;
        }
        if (*p == '\0') {
            if (endOfBuffer())
                return tok::End;
            lineStart = currentBuffer->atLineStart != 0;
            currentBuffer->atLineStart = 0;
            expansions = 0;
            continue;
        }

        const TokenDecision decision = decideTokenIn(firstChars, secondChars, laterChars, p);
        switch (decision.start) {
        case TokenStart::Keyword:
            currentBuffer->cursor = p + decision.length;
            return decision.keyword->token;
        case TokenStart::Quote:
            return scanString();
        case TokenStart::Brace:
            return scanInterpolation();
        case TokenStart::Char:
            if (*p == '\n')
                currentBuffer->atLineStart = 1;
            currentBuffer->cursor = p + 1;
            return static_cast<unsigned char>(*p);
        case TokenStart::Pattern:
            break;
        }

        const uint32_t patternLength = decision.length;
        const PatternDescriptor* pattern = decision.pattern;
        LexBuffer* buffer = currentBuffer;
        const std::size_t nameStart = distanceToEnd(buffer, p);
        if (pattern->callback(p, patternLength) == 0) {
            // The text was replaced: scan again, forgetting the keyword.
            if (++expansions > MaxStringExpansions || !nestExpansion(buffer, nameStart, nameStart - patternLength))
                reportFatal("String equate expansion too deep");
            continue;
        }
        currentBuffer->cursor += patternLength;
        if (pattern->token == tok::Identifier && lineStart)
            return tok::Label;
        return pattern->token;
    }
}

} // namespace

void setScannerMode(ScannerMode newMode)
{
    mode = newMode;
}

ScannerMode scannerMode()
{
    return mode;
}

namespace {

// The value of a taped name or string into tokenValue and its token code,
// or -1 for a name that is a string equate now. Apart from the hot path:
// copying a text needs registers that the keywords do not.
[[gnu::noinline]] TokenCode takeTapedText(const TapeEntry& entry, char* p, bool lineStart)
{
    const uint32_t length = entry.length;
    if (entry.kind == TapeKind::String) {
        setTokenText(p + 1, length - 2);
        return entry.code;
    }
    if (expandsAsStringEquate(std::string_view(p, length)))
        return -1;
    setTokenText(p, length);
    return entry.code == tok::Identifier && lineStart ? tok::Label : entry.code;
}

// The next token from the main file's tape (Ring) or the buffer's own, or
// -1 when the scanner must read it (no entry at the cursor, or a name that
// is a string equate now). Changes nothing before it knows: nextNormalToken
// then starts from the same state.
template <bool Ring>
[[gnu::always_inline]] inline TokenCode nextTapedToken(LexBuffer* buffer)
{
    char* p = buffer->cursor;
    bool lineStart = buffer->atLineStart != 0;
    const TapeEntry* entry = nullptr;
    if (const char* start = nullptr; Ring && (entry = tapeFindChained(p, &start)) != nullptr) {
        // Straight after the last taped token: its gap says where this
        // one starts.
        lineStart = lineStart && start == p;
        p = const_cast<char*>(start);
    } else {
        if (isBlank(*p)) {
            lineStart = false;
            do
                p++;
            while (isBlank(*p));
        }
        entry = Ring ? tapeFind(p) : tapeFindIn(buffer, p);
        if (!entry)
            return -1;
    }
    TokenCode code = entry->code;
    if (entry->kind >= TapeKind::Name) {
        code = takeTapedText(*entry, p, lineStart);
        if (code < 0)
            return -1;
    } else if (entry->kind == TapeKind::Number) {
        tokenValue.number = entry->number;
    }
    const uint32_t length = entry->length;
    if (Ring)
        tapeConsume(p + length);
    else
        buffer->tape.next++;
    buffer->atLineStart = code == '\n';
    buffer->cursor = p + length;
    return code;
}

// A token of a buffer other than the main file: from its own tape when it
// has one (looked for on its first token), else scanned.
[[gnu::noinline]] TokenCode nextBodyToken(LexBuffer* buffer)
{
    if (!buffer->tape.looked)
        tapeAttachBody(buffer);
    if (buffer->tape.body) {
        const TokenCode code = nextTapedToken<false>(buffer);
        if (code >= 0)
            return code;
    }
    return nextNormalToken();
}

} // namespace

TokenCode nextToken()
{
    LexBuffer* buffer = currentBuffer;
    if (!buffer)
        return tok::End;
    switch (mode) {
    case ScannerMode::Normal:
        if (buffer != tapeBuffer)
            return nextBodyToken(buffer);
        if (const TokenCode code = nextTapedToken<true>(buffer); code >= 0)
            return code;
        return nextNormalToken();
    case ScannerMode::Arguments:
        return nextArgumentToken();
    }
    reportError("INTERNAL ERROR IN YYLEX");
    return tok::End;
}

void resetScanner()
{
    mode = ScannerMode::Normal;
    noStringExpansion = false;
    textScratch = std::string();
    nameScratch = std::string();
}

int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

namespace {

int digitIn(const char* digits, int count, int c)
{
    for (int i = 0; i < count; i++)
        if (c == digits[i])
            return i;
    return 0;
}

} // namespace

int binaryDigitValue(int c)
{
    return digitIn(currentOptions.binaryDigits, 2, c);
}

int graphicsDigitValue(int c)
{
    return digitIn(currentOptions.graphicsDigits, 4, c);
}

int32_t numberFromText(const char* text, std::size_t length)
{
    return numberFromDigits(text, length, currentOptions.binaryDigits, currentOptions.graphicsDigits);
}

int32_t numberFromDigits(const char* text, std::size_t length, const char* binaryDigits, const char* graphicsDigits)
{
    if (length == 0)
        return 0;
    // Unsigned arithmetic wraps modulo 2^32 as the notations require.
    uint32_t value = 0;
    std::size_t i = 0;
    switch (text[0]) {
    case '$':
        for (i = 1; i < length; i++)
            value = value * 16 + static_cast<uint32_t>(hexDigitValue(text[i]));
        break;
    case '%':
        for (i = 1; i < length; i++)
            value = value * 2 + static_cast<uint32_t>(digitIn(binaryDigits, 2, text[i]));
        break;
    case '&':
        for (i = 1; i < length; i++)
            value = value * 8 + static_cast<uint32_t>(hexDigitValue(text[i]));
        break;
    case '`':
        // Two bit planes: bit 0 of each pixel into the high byte, bit 1
        // into the low byte, leftmost pixel most significant.
        for (i = 1; i < length; i++) {
            const uint32_t d = static_cast<uint32_t>(digitIn(graphicsDigits, 4, text[i]));
            value = 2 * value + 256 * (d & 1) + ((d >> 1) & 1);
        }
        break;
    default:
        for (; i < length; i++)
            value = value * 10 + static_cast<uint32_t>(hexDigitValue(text[i]));
        break;
    }
    return static_cast<int32_t>(value);
}

int convertNumber(char* position, uint32_t length)
{
    tokenValue.number = numberFromText(position, length);
    return 1;
}

int convertFixedPoint(char* position, uint32_t length)
{
    // Only up to the second "." belongs to this literal.
    std::size_t kept = length;
    if (const void* first = std::memchr(position, '.', length)) {
        const char* afterFirst = static_cast<const char*>(first) + 1;
        const std::size_t rest = length - static_cast<std::size_t>(afterFirst - position);
        if (const void* second = std::memchr(afterFirst, '.', rest))
            kept = static_cast<std::size_t>(static_cast<const char*>(second) - position);
    }
    double number = 0.0;
    // Locale-independent; an out-of-range literal leaves 0.
    std::from_chars(position, position + kept, number);
    const double scaled = number * FixedPointScale;
    int64_t whole = 0;
    if (std::fabs(scaled) < FixedPointLimit)
        whole = static_cast<int64_t>(scaled);
    // Last: stepping back may move the buffer's storage.
    if (kept < length)
        stepBackInput(length - kept);
    tokenValue.number = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
    return 1;
}

int scanIdentifier(char* position, uint32_t length)
{
    const char* name = position;
    std::size_t nameLength = length;
    if (std::memchr(position, '\\', length)) {
        nameScratch.clear();
        for (uint32_t i = 0; i < length;) {
            const char c = position[i];
            if (c == '\\') {
                const char e = i + 1 < length ? position[i + 1] : '\0';
                if (!isDigit(e) && e != '@')
                    reportFatal("Malformed ID");
                appendArgument(nameScratch, e);
                i += 2;
            } else {
                nameScratch += c;
                i++;
            }
            if (nameScratch.size() > MaxSymbolNameLength)
                reportFatal("Symbol too long");
        }
        name = nameScratch.data();
        nameLength = nameScratch.size();
    } else if (nameLength > MaxSymbolNameLength) {
        reportFatal("Symbol too long");
    }

    const std::string_view symbolName(name, nameLength);
    if (expandsAsStringEquate(symbolName)) {
        const std::string* text = stringSymbolText(symbolName);
        skipInput(length);
        if (text) {
            // The parser counts these newlines again when it reads them.
            for (char c : *text)
                if (c == '\n')
                    currentLine--;
            unreadText(text->data(), text->size());
        }
        return 0;
    }
    setTokenText(name, nameLength);
    return 1;
}

std::vector<LineToken> lineTokens(std::string_view line)
{
    // The matchers read up to a NUL; the line's own end may be none.
    const std::string text(line);
    const char* const first = text.c_str();
    std::vector<LineToken> tokens;
    for (const char* p = first; *p;) {
        if (isBlank(*p)) {
            p++;
            continue;
        }
        const TokenDecision decision = decideTokenIn(firstChars, secondChars, laterChars, p);
        const auto start = static_cast<uint32_t>(p - first);
        LineToken token{start, decision.length, 0, nullptr};
        switch (decision.start) {
        case TokenStart::Keyword:
            token.code = decision.keyword->token;
            token.keyword = decision.keyword;
            break;
        case TokenStart::Pattern:
            token.code = decision.pattern->token;
            if (token.code == tok::Identifier && start == 0)
                token.code = tok::Label;
            break;
        case TokenStart::Quote:
        case TokenStart::Brace: {
            const char close = decision.start == TokenStart::Quote ? '"' : '}';
            const char* q = p + 1;
            while (*q && *q != close)
                q += q[0] == '\\' && q[1] ? 2 : 1;
            token.code = tok::String;
            token.length = static_cast<uint32_t>(q - p) + (*q ? 1 : 0);
            break;
        }
        case TokenStart::Char:
            token.code = static_cast<unsigned char>(*p);
            break;
        }
        tokens.push_back(token);
        p += token.length;
    }
    return tokens;
}

bool expandsAsStringEquate(std::string_view name)
{
    return !noStringExpansion && isStringSymbol(name);
}

int expandMacroArg(char* position, uint32_t length)
{
    if (length < 2) {
        // A backslash followed by neither a digit nor "@".
        skipInput(1);
        reportError("Macro argument not defined");
        return 0;
    }
    const std::string* text = getMacroArg(position[1] - '0');
    skipInput(2);
    if (text)
        unreadText(text->data(), text->size());
    else
        reportError("Macro argument not defined");
    return 0;
}

int expandUniqueSuffix(char*, uint32_t)
{
    const std::string* suffix = getMacroArg(-1);
    skipInput(2);
    if (suffix)
        unreadText(suffix->data(), suffix->size());
    else
        reportError("Macro argument not defined");
    return 0;
}

std::size_t interpolateSymbol(std::string& dest, const char* name)
{
    const std::size_t before = dest.size();
    if (isStringSymbol(name)) {
        if (const std::string* text = stringSymbolText(name))
            dest += *text;
    } else {
        char hex[HexTextSize];
        const auto value = static_cast<uint32_t>(constantSymbolValue(name));
        std::snprintf(hex, sizeof hex, "$%lX", static_cast<unsigned long>(value));
        dest += hex;
    }
    return dest.size() - before;
}
