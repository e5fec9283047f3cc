// The hints that need the line's text and tokens, built only when one may be due.
#include "parser/hints.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/diag.h"
#include "base/pass.h"
#include "input/buffer.h"
#include "lexer/tokens.h"
#include "lexer/tokenvalue.h"
#include "parser/value.h"
#include "symbols/symbol.h"

// The grammar's token codes by name (it needs the value record first).
#include "grammar.hpp"

const Expression* hintParenExpr = nullptr;
int32_t hintParenLine = -1;

namespace {

// Token codes of the directives and of the instructions: the words a
// mistyped name is compared with. A directive or instruction whose code
// lies outside these ranges is never suggested.
constexpr TokenCode FirstDirective = D_EQU;
constexpr TokenCode LastDirective = D_OPT;
constexpr TokenCode FirstMnemonic = Z_ADC;
constexpr TokenCode LastMnemonic = Z_XOR;
// Suggestions named in one hint at most.
constexpr std::size_t MaxSuggestions = 3;

// Words of other assemblers that new users bring along, and what to write.
struct ForeignWord {
    const char* word;
    const char* advice;
};
constexpr ForeignWord foreignWords[] = {
    {"org", "the origin is given in the section directive, as in 'section \"main\", code[$9D93]'"},
    {"defb", "write 'db'"},
    {"defm", "write 'db'"},
    {"byte", "write 'db'"},
    {"defw", "write 'dw'"},
    {"word", "write 'dw'"},
    {"defs", "write 'ds'"},
    {"end", "a source ends with its file: leave 'end' out"},
    {"endif", "write 'endc'"},
};

// Directives that define the name written in front of them.
constexpr const char* definingWords[] = {"equ", "set", "=", "equs", "rb", "rw", "macro"};

// Instructions whose operands take "[hl]" and "[ix+d]" forms.
constexpr const char* memoryMnemonics[] = {"ld",  "jp",  "add", "adc", "sub", "sbc", "and", "or",  "xor", "cp",  "inc",
                                           "dec", "bit", "res", "set", "rl",  "rlc", "rr",  "rrc", "sla", "sra", "srl"};

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\'' || c == '@' || c == '#' ||
           c == '\\';
}

template <std::size_t N>
bool listed(const char* const (&words)[N], std::string_view word)
{
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return word == w; });
}

// Within one edit, without regard to case: both are lower case.
bool oneEditApart(std::string_view a, std::string_view b)
{
    if (a == b)
        return false;
    if (a.size() == b.size()) {
        std::size_t i = 0;
        while (a[i] == b[i])
            i++;
        if (a.substr(i + 1) == b.substr(i + 1))
            return true; // one character changed
        return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
    }
    if (a.size() + 1 == b.size())
        std::swap(a, b);
    if (b.size() + 1 != a.size())
        return false;
    std::size_t i = 0;
    while (i < b.size() && a[i] == b[i])
        i++;
    return a.substr(i + 1) == b.substr(i); // one character dropped from a
}

// A directive or an instruction, spelled out ("=" is not).
bool isWordRow(const KeywordRow& row)
{
    return ((row.token >= FirstDirective && row.token <= LastDirective) ||
            (row.token >= FirstMnemonic && row.token <= LastMnemonic)) &&
           std::strlen(row.text) > 1;
}

bool isWordKeyword(std::string_view lower)
{
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
        for (const KeywordRow* row = table; row->text; row++)
            if (isWordRow(*row) && lower == row->text)
                return true;
    return false;
}

// The keyword's text for a code ("" for none).
const char* keywordText(TokenCode code)
{
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
        for (const KeywordRow* row = table; row->text; row++)
            if (row->token == code)
                return row->text;
    return "";
}

// The look-ahead as written: the text of line that ends at the cursor.
std::string tokenAsWritten(int token, std::string_view line)
{
    if (token == tok::Identifier || token == tok::Label)
        return std::string(tokenText(tokenValue));
    if (token == tok::String) {
        std::string quoted(1, '"');
        quoted.append(tokenText(tokenValue));
        quoted += '"';
        return quoted;
    }
    if (token == tok::Number) {
        std::size_t start = line.size();
        while (start > 0 && !isBlank(line[start - 1]) && !std::strchr(",()[]{}\"+-*/|^~!<>=:", line[start - 1]))
            start--;
        if (start < line.size())
            return std::string(line.substr(start));
        return std::to_string(tokenValue.number);
    }
    if (token > 0 && token < 256) {
        if (token >= 0x20 && token < 0x7F)
            return std::string(1, static_cast<char>(token));
        char code[16];
        std::snprintf(code, sizeof code, "character $%02X", static_cast<unsigned>(token));
        return code;
    }
    const std::string keyword = keywordText(token);
    // The keyword as the source spells it, when it ends the text read.
    if (!keyword.empty() && line.size() >= keyword.size() &&
        lowerCase(line.substr(line.size() - keyword.size())) == keyword)
        return std::string(line.substr(line.size() - keyword.size()));
    return keyword;
}

bool whollyParenthesized(std::string_view operand)
{
    if (operand.size() < 2 || operand.front() != '(' || operand.back() != ')')
        return false;
    int depth = 0;
    for (std::size_t i = 0; i < operand.size(); i++) {
        if (operand[i] == '(')
            depth++;
        else if (operand[i] == ')' && --depth == 0 && i + 1 != operand.size())
            return false; // "(a)+(b)"
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Whether the instruction has a brackets form for an operand that holds
// inner: registers where the processor has them, else an address or port.
bool bracketsFormExists(const std::string& mnemonic, std::string_view inner)
{
    const std::string lower = lowerCase(trimmed(inner));
    const bool indexed = lower.rfind("ix", 0) == 0 || lower.rfind("iy", 0) == 0;
    const bool indexedForm =
        indexed && (lower.size() == 2 || trimmed(std::string_view(lower).substr(2)).find_first_of("+-") == 0);
    if (mnemonic == "jp")
        return lower == "hl" || lower == "ix" || lower == "iy"; // no displacement
    if (lower == "hl" || indexedForm)
        return listed(memoryMnemonics, mnemonic);
    if (lower == "c")
        return mnemonic == "in" || mnemonic == "out";
    if (lower == "sp")
        return mnemonic == "ex";
    if (lower == "bc" || lower == "de")
        return mnemonic == "ld";
    if (lower == "af" || lower == "a" || lower == "b" || lower == "d" || lower == "e" || lower == "h" || lower == "l" ||
        lower == "i")
        return false;
    return mnemonic == "ld" || mnemonic == "in" || mnemonic == "out";
}

// The paren operand the parse error stopped in, with its hint; false when
// the line has none.
bool hintParenOperand(std::string_view line, std::size_t errorAt)
{
    const HintLine parts = hintSplitLine(line);
    for (const HintOperand& operand : parts.operands) {
        const std::string_view text = line.substr(operand.start, operand.end - operand.start);
        if (operand.start >= errorAt || errorAt > operand.end || !whollyParenthesized(text))
            continue;
        const std::string_view inner = text.substr(1, text.size() - 2);
        if (!bracketsFormExists(parts.mnemonic, inner))
            return false;
        const std::string bracketed = "[" + std::string(inner) + "]";
        reportHint(Hint::ParenMemory, bracketed.c_str(), std::string(text).c_str());
        return true;
    }
    return false;
}

// "lbl set 3, a": after a label without colon "set" is the SET directive.
bool hintLabelSet(int token, std::string_view line)
{
    if (token != ',' || line.empty() || isBlank(line[0]))
        return false;
    std::size_t i = 0;
    while (i < line.size() && isWordChar(line[i]))
        i++;
    const std::string label(line.substr(0, i));
    const std::string_view rest = trimmed(line.substr(i));
    if (label.empty() || rest.size() < 4 || lowerCase(rest.substr(0, 3)) != "set" || !isBlank(rest[3]))
        return false;
    reportHint(Hint::ParseLabelSet, label.c_str(), label.c_str());
    return true;
}

// "count - 1" in a constant expression: the name before "-" and the number.
bool hintNameMinus(int token, std::string_view line, const std::string& written)
{
    if (token != tok::Number || written.size() > line.size())
        return false;
    std::string_view before = trimmed(line.substr(0, line.size() - written.size()));
    if (before.empty() || before.back() != '-')
        return false;
    before = trimmed(before.substr(0, before.size() - 1));
    std::size_t start = before.size();
    while (start > 0 && isWordChar(before[start - 1]))
        start--;
    if (start == before.size() || std::isdigit(static_cast<unsigned char>(before[start])))
        return false;
    reportHint(Hint::ParseNameMinus, std::string(before.substr(start)).c_str(), written.c_str());
    return true;
}

// What follows name on the current line: a colon, or a directive that
// defines the name in front of it, means a label or a definition meant for
// the first column. True when that hint was given.
bool hintColumn(std::string_view name)
{
    const LineView view = currentLineText();
    if (!view.exact)
        return false;
    // The name is the line's first word after a label in the first column.
    const std::string_view line = view.text;
    const HintLine parts = hintSplitLine(line);
    if (parts.mnemonic != lowerCase(name))
        return false;
    const std::string_view rest = trimmed(line.substr(parts.mnemonicEnd));
    if (!rest.empty() && rest.front() == ':') {
        reportHint(Hint::LabelColumn, std::string(name).c_str());
        return true;
    }
    std::size_t wordEnd = 0;
    while (wordEnd < rest.size() && (isWordChar(rest[wordEnd]) || rest[wordEnd] == '='))
        wordEnd++;
    const std::string word = lowerCase(rest.substr(0, wordEnd));
    if (!listed(definingWords, word))
        return false;
    reportHint(Hint::DefinitionColumn, word.c_str());
    return true;
}

} // namespace

HintLine hintSplitLine(std::string_view line)
{
    HintLine parts;
    std::size_t i = 0;
    if (!line.empty() && !isBlank(line[0])) {
        while (i < line.size() && !isBlank(line[i]) && line[i] != ':')
            i++;
        while (i < line.size() && line[i] == ':')
            i++;
    }
    while (i < line.size() && isBlank(line[i]))
        i++;
    const std::size_t mnemonicStart = i;
    while (i < line.size() && isWordChar(line[i]))
        i++;
    parts.mnemonic = lowerCase(line.substr(mnemonicStart, i - mnemonicStart));
    parts.mnemonicEnd = i;
    if (trimmed(line.substr(i)).empty())
        return parts;
    int depth = 0;
    std::size_t start = i;
    for (;; i++) {
        if (i == line.size() || (line[i] == ',' && depth == 0)) {
            std::size_t from = start;
            std::size_t to = i;
            while (from < to && isBlank(line[from]))
                from++;
            while (to > from && isBlank(line[to - 1]))
                to--;
            parts.operands.push_back({from, to});
            if (i == line.size())
                break;
            start = i + 1;
        } else if (line[i] == '(' || line[i] == '[') {
            depth++;
        } else if ((line[i] == ')' || line[i] == ']') && depth > 0) {
            depth--;
        } else if (line[i] == '"') {
            while (i + 1 < line.size() && line[i + 1] != '"')
                i += line[i + 1] == '\\' && i + 2 < line.size() ? 2 : 1;
            if (i + 1 < line.size())
                i++;
        }
    }
    return parts;
}

std::vector<std::string> hintKeywordsNear(std::string_view name)
{
    const std::string lower = lowerCase(name);
    std::vector<std::string> near;
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
        for (const KeywordRow* row = table; row->text; row++)
            if (isWordRow(*row) && oneEditApart(lower, row->text))
                near.emplace_back(row->text);
    return near;
}

void hintParenLoad()
{
    if (!hintsEnabled || pass != 1 || hintParenLine != linesAssembled)
        return;
    const LineView view = currentLineText();
    if (!view.exact) {
        reportHint(Hint::ParenValueUnquoted);
        return;
    }
    const std::string_view line = view.text;
    const HintLine parts = hintSplitLine(line);
    if (parts.mnemonic != "ld" || parts.operands.size() != 2)
        return;
    const HintOperand& source = parts.operands[1];
    const std::string_view text = line.substr(source.start, source.end - source.start);
    if (!whollyParenthesized(text))
        return;
    const std::string bracketed = "[" + std::string(text.substr(1, text.size() - 2)) + "]";
    reportHint(Hint::ParenValue, std::string(text).c_str(), bracketed.c_str());
}

void hintParseError(int token)
{
    if (!hintsEnabled)
        return;
    if (token == 0) {
        reportHint(Hint::ParseInputEnd);
        return;
    }
    const LineView view = currentLineText();
    if (view.exact && hintParenOperand(view.text, view.cursor))
        return;
    if (token == '\n') {
        reportHint(Hint::ParseLineEnd);
        return;
    }
    // Without the line's own text only the token's value tells what it was.
    const std::string_view read = view.exact ? view.text.substr(0, view.cursor) : std::string_view();
    const std::string written = tokenAsWritten(token, read);
    if (hintNameMinus(token, read, written) || hintLabelSet(token, read))
        return;
    reportHint(Hint::ParseToken, written.c_str());
}

void hintNoSuchMacro(std::string_view name)
{
    if (!hintsEnabled)
        return;
    if (hintColumn(name))
        return;
    const std::string shown(name);
    const std::string lower = lowerCase(name);
    for (const ForeignWord& foreign : foreignWords)
        if (lower == foreign.word) {
            reportHint(Hint::ForeignWord, shown.c_str(), foreign.advice);
            return;
        }
    // ".db": a directive with a dot in front.
    if (lower.size() > 1 && lower[0] == '.' && isWordKeyword(lower.substr(1))) {
        const std::string advice = "write '" + lower.substr(1) + "'";
        reportHint(Hint::ForeignWord, shown.c_str(), advice.c_str());
        return;
    }
    const std::vector<std::string> near = hintKeywordsNear(name);
    if (near.empty())
        return;
    std::string list;
    const std::size_t count = std::min(near.size(), MaxSuggestions);
    for (std::size_t i = 0; i < count; i++) {
        if (i > 0)
            list += i + 1 == count ? " or " : ", ";
        list += "'" + near[i] + "'";
    }
    reportHint(Hint::KeywordTypo, shown.c_str(), list.c_str());
}

void hintNotAMacro(std::string_view name, uint32_t flags)
{
    if (hintColumn(name))
        return;
    const char* what = (flags & SymbolFlags::Label)    ? "a label"
                       : (flags & SymbolFlags::Equ)    ? "an equate"
                       : (flags & SymbolFlags::Set)    ? "a variable"
                       : (flags & SymbolFlags::Import) ? "an imported name"
                                                       : "a name without a value yet";
    reportHint(Hint::NotAMacro, std::string(name).c_str(), what);
}
