// The hints that need the line's text and tokens, built only when one may be due.
#include "parser/hints.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/diag.h"
#include "base/onepass.h"
#include "base/pass.h"
#include "expr/expr.h"
#include "input/buffer.h"
#include "input/context.h"
#include "input/shipped.h"
#include "lexer/tokens.h"
#include "lexer/tokenvalue.h"
#include "parser/incnames.h"
#include "parser/value.h"
#include "symbols/symbol.h"

// The grammar's token codes by name (the value record comes first).
#include "grammar.hpp"

// hintParenLoad compares this with linesAssembled, so a mark left by an earlier line gives no hint
// for a later one.
int32_t hintParenLine = -1;

namespace {

// Suggestions named in one hint at most.
constexpr std::size_t MaxSuggestions = 3;

// Words of other assemblers and of the TI dialect that new users bring
// along: the hint that answers each, and the keyword to write instead (0
// for none). A dot and a directive (".db") is answered as DotDirective
// without a row.
struct ForeignWord {
    const char* word;
    Hint hint;
    TokenCode instead;
};
constexpr ForeignWord foreignWords[] = {
    {"org", Hint::ForeignOrg, 0},       {".org", Hint::ForeignOrg, 0},         {"defb", Hint::ForeignWrite, D_DB},
    {"defm", Hint::ForeignWrite, D_DB}, {"byte", Hint::ForeignWrite, D_DB},    {".byte", Hint::DotDirective, D_DB},
    {"defw", Hint::ForeignWrite, D_DW}, {"word", Hint::ForeignWrite, D_DW},    {".word", Hint::DotDirective, D_DW},
    {"defs", Hint::ForeignWrite, D_DS}, {".fill", Hint::DotFill, 0},           {".block", Hint::DotFill, 0},
    {".nolist", Hint::DotList, 0},      {".list", Hint::DotList, 0},           {"end", Hint::ForeignEnd, 0},
    {".end", Hint::DotEnd, 0},          {"endif", Hint::ForeignWrite, D_ENDC},
};

// The C preprocessor's lines of the TI dialect that have their own hint.
struct HashWord {
    const char* word;
    Hint hint;
};
constexpr HashWord hashWords[] = {
    {"define", Hint::HashDefine},
    {"ifdef", Hint::HashIfdef},
    {"ifndef", Hint::HashIfndef},
    {"endif", Hint::HashEndif},
};

// Directives that define the name written in front of them.
constexpr TokenCode definingTokens[] = {D_EQU, D_SET, D_EQUS, D_RB, D_RW, D_MACRO};

// Instructions whose operands take "[hl]" and "[ix+d]" forms (the bit-set
// instruction is written with the keyword of the SET directive).
constexpr TokenCode memoryMnemonics[] = {Z_LD,  Z_JP,  Z_ADD, Z_ADC, Z_SUB, Z_SBC, Z_AND, Z_OR,  Z_XOR, Z_CP,  Z_INC,
                                         Z_DEC, Z_BIT, Z_RES, D_SET, Z_RL,  Z_RLC, Z_RR,  Z_RRC, Z_SLA, Z_SRA, Z_SRL};

// The registers whose value "ld r,(n)" loads and "ld r,[n]" reads from memory.
constexpr TokenCode memoryLoadTargets[] = {R_A, R_HL, R_BC, R_DE, R_SP, R_IX, R_IY};

template <std::size_t N>
bool listed(const TokenCode (&codes)[N], TokenCode code)
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which plain char can hold for bytes above 0x7F.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Within one edit, without regard to case: both are lower case.
bool oneEditApart(std::string_view a, std::string_view b)
{
    // An exact match is not a typo. Ruling it out also guarantees that the loop below meets a
    // difference before the end of two words of equal length.
    if (a == b)
        return false;
    if (a.size() == b.size()) {
        std::size_t i = 0;
        while (a[i] == b[i])
            i++;
        if (a.substr(i + 1) == b.substr(i + 1))
            return true; // one character changed
        // Two neighbours swapped also count as one edit: "clal" and "call" differ at index 1, the
        // characters cross over, and the rest "l" agrees.
        return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
    }
    // After the swap a is the longer word, so one test covers both a missing and an extra
    // character.
    if (a.size() + 1 == b.size())
        std::swap(a, b);
    if (b.size() + 1 != a.size())
        return false;
    std::size_t i = 0;
    // For "pussh" and "push" the loop stops at 3, and dropping a[3] leaves "h" on both sides. If b
    // runs out first, the extra character is a's last and both rests are empty.
    while (i < b.size() && a[i] == b[i])
        i++;
    return a.substr(i + 1) == b.substr(i); // one character dropped from a
}

// A directive or an instruction, spelled out ("=" is not).
bool isWordRow(const KeywordRow& row)
{
    return (row.cls == KeywordClass::Directive || row.cls == KeywordClass::Mnemonic) && std::strlen(row.text) > 1;
}

bool isWordKeyword(std::string_view lower)
{
    // Each keyword table ends with a row whose text is null.
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
        for (const KeywordRow* row = table; row->text; row++)
            if (isWordRow(*row) && lower == row->text)
                return true;
    return false;
}

// The keyword's text for a code ("" for none).
const char* keywordText(TokenCode code)
{
    const KeywordRow* row = keywordRowFor(code);
    return row ? row->text : "";
}

std::string_view spanText(std::string_view line, const LineToken& token)
{
    return line.substr(token.start, token.length);
}

// The text of the tokens first to end (exclusive) as the line has it.
std::string_view rangeText(const HintLine& parts, std::string_view line, std::size_t first, std::size_t end)
{
    if (first >= end)
        return {};
    const std::size_t from = parts.tokens[first].start;
    const LineToken& last = parts.tokens[end - 1];
    return line.substr(from, last.start + last.length - from);
}

// The look-ahead as written: the token of the line that ends at the cursor
// when the line is the source's own, else what its value tells.
std::string tokenAsWritten(int token, const LineView& view)
{
    if (view.exact) {
        const std::vector<LineToken> tokens = lineTokens(view.text);
        for (auto t = tokens.rbegin(); t != tokens.rend(); ++t)
            if (t->start + t->length <= view.cursor) {
                if (t->start + t->length == view.cursor)
                    return std::string(spanText(view.text, *t));
                break;
            }
    }
    if (token == tok::Identifier || token == tok::Label)
        return std::string(tokenText(tokenValue));
    if (token == tok::String) {
        std::string quoted(1, '"');
        quoted.append(tokenText(tokenValue));
        quoted += '"';
        return quoted;
    }
    if (token == tok::Number)
        return std::to_string(tokenValue.number);
    if (token > 0 && token < 256) {
        if (token >= 0x20 && token < 0x7F)
            return std::string(1, static_cast<char>(token));
        char code[16];
        std::snprintf(code, sizeof code, "character $%02X", static_cast<unsigned>(token));
        return code;
    }
    return keywordText(token);
}

// Whether the operand's tokens are "(" ... ")" with the two brackets a pair.
bool whollyParenthesized(const HintLine& parts, const HintOperand& operand)
{
    if (operand.end - operand.first < 2 || parts.tokens[operand.first].code != '(' ||
        parts.tokens[operand.end - 1].code != ')')
        return false;
    int depth = 0;
    for (std::size_t i = operand.first; i < operand.end; i++) {
        const TokenCode code = parts.tokens[i].code;
        if (code == '(')
            depth++;
        else if (code == ')' && --depth == 0 && i + 1 != operand.end)
            return false; // "(a)+(b)"
    }
    return true;
}

// Whether the instruction has a brackets form for the operand tokens first
// to end: registers where the processor has them, else an address or port.
bool bracketsFormExists(TokenCode mnemonic, const HintLine& parts, std::size_t first, std::size_t end)
{
    if (first >= end)
        return false;
    const TokenCode head = parts.tokens[first].code;
    const bool alone = end - first == 1;
    const bool indexed = head == R_IX || head == R_IY;
    const bool indexedForm =
        indexed && (alone || parts.tokens[first + 1].code == OP_ADD || parts.tokens[first + 1].code == OP_SUB);
    if (mnemonic == Z_JP)
        return alone && (head == R_HL || indexed); // no displacement
    if ((alone && head == R_HL) || indexedForm)
        return listed(memoryMnemonics, mnemonic);
    if (alone && head == R_C)
        return mnemonic == Z_IN || mnemonic == Z_OUT;
    if (alone && head == R_SP)
        return mnemonic == Z_EX;
    if (alone && (head == R_BC || head == R_DE))
        return mnemonic == Z_LD;
    if (alone && parts.tokens[first].keyword && parts.tokens[first].keyword->cls == KeywordClass::Register)
        return false;
    return mnemonic == Z_LD || mnemonic == Z_IN || mnemonic == Z_OUT;
}

TokenCode mnemonicCode(const HintLine& parts)
{
    return parts.mnemonic < parts.tokens.size() ? parts.tokens[parts.mnemonic].code : 0;
}

// The paren operand the parse error stopped in, with its hint; false when
// the line has none.
bool hintParenOperandAt(std::string_view line, std::size_t errorAt)
{
    const HintLine parts = hintSplitLine(line);
    for (const HintOperand& operand : parts.operands) {
        if (operand.first == operand.end)
            continue;
        const std::size_t start = parts.tokens[operand.first].start;
        const LineToken& last = parts.tokens[operand.end - 1];
        if (start >= errorAt || errorAt > last.start + last.length || !whollyParenthesized(parts, operand))
            continue;
        const TokenCode mnemonic = mnemonicCode(parts);
        if (!bracketsFormExists(mnemonic, parts, operand.first + 1, operand.end - 1))
            return false;
        const std::string_view inner = rangeText(parts, line, operand.first + 1, operand.end - 1);
        const std::string_view text = rangeText(parts, line, operand.first, operand.end);
        // "[iy]" alone is no operand: the displacement is written out.
        const TokenCode head = parts.tokens[operand.first + 1].code;
        const bool bareIndex = operand.end - operand.first == 3 && (head == R_IX || head == R_IY) && mnemonic != Z_JP;
        std::string bracketed = "[" + std::string(inner) + (bareIndex ? "+0]" : "]");
        reportHint(Hint::ParenMemory, bracketed.c_str(), std::string(text).c_str());
        return true;
    }
    return false;
}

// "lbl set 3, a": after a label without colon "set" is the SET directive.
bool hintLabelSet(int token, const HintLine& parts, std::string_view line)
{
    if (token != ',' || parts.tokens.size() < 2 || parts.tokens[0].code != tok::Label ||
        parts.tokens[1].code != D_SET || spanText(line, parts.tokens[1]) == "=")
        return false;
    const std::string label(spanText(line, parts.tokens[0]));
    reportHint(Hint::ParseLabelSet, label.c_str(), label.c_str());
    return true;
}

// "count - 1" in a constant expression: the name before "-" and the number
// the parse error stopped at, the last of the tokens read.
bool hintNameMinus(int token, const std::vector<LineToken>& read, std::string_view line)
{
    const std::size_t n = read.size();
    if (token != tok::Number || n < 3 || read[n - 1].code != tok::Number || read[n - 2].code != OP_SUB ||
        read[n - 3].code != tok::Identifier)
        return false;
    reportHint(Hint::ParseNameMinus, std::string(spanText(line, read[n - 3])).c_str(),
               std::string(spanText(line, read[n - 1])).c_str());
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
    const HintLine parts = hintSplitLine(view.text);
    const std::size_t m = parts.mnemonic;
    if (m >= parts.tokens.size() || lowerCase(spanText(view.text, parts.tokens[m])) != lowerCase(name) ||
        m + 1 >= parts.tokens.size())
        return false;
    const LineToken& next = parts.tokens[m + 1];
    if (next.code == ':') {
        reportHint(Hint::LabelColumn, std::string(name).c_str());
        return true;
    }
    if (!listed(definingTokens, next.code))
        return false;
    reportHint(Hint::DefinitionColumn, lowerCase(spanText(view.text, next)).c_str());
    return true;
}

// The hint for a word of another dialect written where a directive or an
// instruction stands (indented, or in the first column where it is read as
// a local label); false when name is none.
bool hintForeignWord(std::string_view name)
{
    const std::string shown(name);
    const std::string lower = lowerCase(name);
    for (const ForeignWord& foreign : foreignWords)
        if (lower == foreign.word) {
            const char* instead = keywordText(foreign.instead);
            reportHint(foreign.hint, shown.c_str(), instead, shown.c_str());
            return true;
        }
    // ".db": a directive with a dot in front.
    if (lower.size() > 1 && lower[0] == '.' && isWordKeyword(lower.substr(1))) {
        reportHint(Hint::DotDirective, shown.c_str(), lower.substr(1).c_str(), shown.c_str());
        return true;
    }
    return false;
}

bool isHexDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// "28h", "0FFh", "0xFF", "10101010b": a number and the word after it,
// written together; the hint names this notation's form.
bool hintNumberNotation(std::string_view written)
{
    const char last = static_cast<char>(std::tolower(static_cast<unsigned char>(written.back())));
    std::string_view digits;
    Hint hint = Hint::NumberHex;
    if (written.size() > 2 && written[0] == '0' && (written[1] == 'x' || written[1] == 'X') &&
        isHexDigits(written.substr(2))) {
        digits = written.substr(2);
    } else if (last == 'b' && written.size() > 1 &&
               written.substr(0, written.size() - 1).find_first_not_of("01") == std::string_view::npos) {
        digits = written.substr(0, written.size() - 1);
        hint = Hint::NumberBinary;
    } else if (last == 'h' && isHexDigits(written.substr(0, written.size() - 1))) {
        digits = written.substr(0, written.size() - 1);
    } else {
        return false;
    }
    // "0FFh": the leading zero only keeps the number from reading as a name.
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    reportHint(hint, std::string(written).c_str(), std::string(digits).c_str());
    return true;
}

// The forms of the TI dialect in a line up to errorAt, where a parse error
// stopped: the first one found gets its hint. False when there is none.
bool hintDialectLine(const HintLine& parts, std::string_view line, std::size_t errorAt)
{
    const std::vector<LineToken>& tokens = parts.tokens;
    for (std::size_t i = 0; i < tokens.size() && tokens[i].start < errorAt; i++) {
        const LineToken& t = tokens[i];
        const std::string_view text = spanText(line, t);
        const bool joined = i + 1 < tokens.size() && tokens[i + 1].start == t.start + t.length;
        if (t.code == '#' && joined) {
            const LineToken& word = tokens[i + 1];
            const std::string lower = lowerCase(spanText(line, word));
            for (const HashWord& hash : hashWords)
                if (lower == hash.word) {
                    reportHint(hash.hint);
                    return true;
                }
            if (word.keyword && word.keyword->cls == KeywordClass::Directive) {
                reportHint(Hint::HashDirective, lower.c_str(), lower.c_str());
                return true;
            }
        }
        if (t.code == tok::Number && joined && std::isdigit(static_cast<unsigned char>(text[0])) &&
            (tokens[i + 1].code == tok::Identifier || tokens[i + 1].keyword)) {
            const LineToken& next = tokens[i + 1];
            if (hintNumberNotation(line.substr(t.start, next.start + next.length - t.start)))
                return true;
        }
        if (t.code == '\'') {
            const std::size_t close = line.find('\'', t.start + 1);
            if (close != std::string_view::npos && close > t.start + 1) {
                reportHint(Hint::CharConstant, std::string(line.substr(t.start, close + 1 - t.start)).c_str(),
                           std::string(line.substr(t.start + 1, close - t.start - 1)).c_str());
                return true;
            }
        }
        if ((t.code == tok::Label || t.code == tok::Identifier) && text[0] == '.' && (i == 0 || i == parts.mnemonic) &&
            hintForeignWord(text))
            return true;
    }
    if (mnemonicCode(parts) == D_DS && parts.operands.size() == 2) {
        const std::string count(rangeText(parts, line, parts.operands[0].first, parts.operands[0].end));
        const std::string value(rangeText(parts, line, parts.operands[1].first, parts.operands[1].end));
        reportHint(Hint::DsFill, value.c_str(), count.c_str(), value.c_str());
        return true;
    }
    return false;
}

// Whether INCLUDE failed for this file name (as written, in any folder).
bool includeMissing(std::string_view file)
{
    return std::any_of(missingIncludes.begin(), missingIncludes.end(), [&](const std::string& written) {
        const std::size_t slash = written.find_last_of("/\\");
        return std::string_view(written).substr(slash == std::string::npos ? 0 : slash + 1) == file;
    });
}

// The folder to pass with -i for a missing file: the shipped one for the
// shipped include.
std::string folderFor(std::string_view file)
{
    if (file != ShippedIncludeFile)
        return "<folder>/";
    const std::string& folder = shippedIncludeFolder();
    return folder.empty() ? installedIncludeFolder() : folder;
}

// A macro of the shipped include: written before it is included, or after
// its INCLUDE failed; or a spelling of one ("b_call" for "bcall"). Else,
// after an INCLUDE failed whose names are not known, the name may be one of
// its macros.
bool hintIncludeMacro(std::string_view name)
{
    const std::string shown(name);
    const IncludeName* entry = findShippedName(name);
    if (!entry || !entry->macro) {
        std::string plain = lowerCase(name);
        plain.erase(std::remove(plain.begin(), plain.end(), '_'), plain.end());
        entry = nullptr;
        for (const IncludeName& candidate : shippedIncludeNames())
            if (candidate.macro && candidate.name == plain)
                entry = &candidate;
        if (entry) {
            reportHint(Hint::IncludeMacroSpelling, shown.c_str(), entry->name.c_str(), ShippedIncludeFile);
            return true;
        }
        for (const std::string& written : missingIncludes) {
            const std::size_t slash = written.find_last_of("/\\");
            const std::string file = written.substr(slash == std::string::npos ? 0 : slash + 1);
            if (file == ShippedIncludeFile && !shippedIncludeNames().empty())
                continue; // its names are known, and this is none of them
            reportHint(Hint::IncludeMacroMaybe, shown.c_str(), file.c_str(), folderFor(file).c_str());
            return true;
        }
        return false;
    }
    if (includeMissing(ShippedIncludeFile))
        reportHint(Hint::IncludeMacroMissing, shown.c_str(), ShippedIncludeFile, folderFor(ShippedIncludeFile).c_str());
    else
        reportHint(Hint::IncludeMacro, shown.c_str(), ShippedIncludeFile, ShippedIncludeFile);
    return true;
}

// Directives whose definition counts from its line on in both passes.
constexpr TokenCode passLocalDefinitions[] = {D_EQU, D_SET, D_RB, D_RW, D_EQUS};

// The list "'a', 'b' or 'c'" of at most MaxSuggestions names.
std::string suggestionList(const std::vector<std::string>& names)
{
    std::string list;
    const std::size_t count = std::min(names.size(), MaxSuggestions);
    for (std::size_t i = 0; i < count; i++) {
        if (i > 0)
            list += i + 1 == count ? " or " : ", ";
        list += "'" + names[i] + "'";
    }
    return list;
}

// The line further down the current file that defines name with an
// equate (or SET, RB, RW, EQUS), and its line number; false when none does.
bool definedFurtherDown(std::string_view name, std::string& directive, long& line)
{
    if (currentKind != ContextKind::FileContext)
        return false;
    const LineView view = currentLineText();
    if (view.text.data() == nullptr)
        return false;
    const char* end = currentBuffer->text + currentBuffer->length;
    const char* p = view.text.data() + view.text.size();
    if (p < currentBuffer->text || p > end)
        return false;
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    // Only lines that start with the name are read as tokens.
    for (std::size_t at = rest.find(name); at != std::string_view::npos; at = rest.find(name, at + 1)) {
        if (at == 0 || rest[at - 1] != '\n')
            continue;
        const std::size_t lineEnd = rest.find('\n', at);
        const std::string_view text =
            rest.substr(at, lineEnd == std::string_view::npos ? rest.size() - at : lineEnd - at);
        const std::vector<LineToken> tokens = lineTokens(text);
        if (tokens.empty() || tokens[0].code != tok::Label || spanText(text, tokens[0]) != name)
            continue;
        if (tokens.size() < 2 || !listed(passLocalDefinitions, tokens[1].code))
            continue;
        directive = lowerCase(spanText(text, tokens[1]));
        line = static_cast<long>(currentLine) +
               static_cast<long>(std::count(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        return true;
    }
    return false;
}

// Names that differ from name only in case, else by one edit, without
// regard to case.
struct NearNames {
    std::vector<std::string> sameButCase, oneEdit;
    void consider(std::string_view candidate, std::string_view name, const std::string& lower)
    {
        if (candidate == name)
            return;
        const std::string candidateLower = lowerCase(candidate);
        std::vector<std::string>& list = candidateLower == lower ? sameButCase : oneEdit;
        if (&list == &oneEdit && !oneEditApart(lower, candidateLower))
            return;
        if (std::find(list.begin(), list.end(), candidate) == list.end())
            list.emplace_back(candidate);
    }
};

void hintUndefinedName(std::string_view name)
{
    if (!hintsEnabled || name.empty())
        return;
    std::string directive;
    long line = 0;
    const std::string shown(name);
    if (definedFurtherDown(name, directive, line)) {
        reportHint(Hint::NameLater, shown.c_str(), directive.c_str(), line);
        return;
    }
    if (const IncludeName* entry = findShippedName(name); entry && !entry->macro) {
        reportHint(Hint::NameInclude, shown.c_str(), ShippedIncludeFile, ShippedIncludeFile);
        return;
    }
    const std::string lower = lowerCase(name);
    NearNames defined;
    forEachSymbol([&](const Symbol* s) {
        if ((s->flags & SymbolFlags::Defined) && !(s->flags & (SymbolFlags::Macro | SymbolFlags::Equs)))
            defined.consider(s->name, name, lower);
    });
    if (!defined.sameButCase.empty()) {
        reportHint(Hint::NameCase, suggestionList(defined.sameButCase).c_str());
        return;
    }
    if (!defined.oneEdit.empty()) {
        reportHint(Hint::NameNear, suggestionList(defined.oneEdit).c_str());
        return;
    }
    NearNames shipped;
    for (const IncludeName& entry : shippedIncludeNames())
        if (!entry.macro)
            shipped.consider(entry.name, name, lower);
    const std::vector<std::string>& near = shipped.sameButCase.empty() ? shipped.oneEdit : shipped.sameButCase;
    if (!near.empty()) {
        reportHint(Hint::NameNearInclude, suggestionList(near).c_str(), ShippedIncludeFile, ShippedIncludeFile);
        return;
    }
    // Pass 2 has seen the whole file: the name is defined nowhere in it.
    if (pass == 2 && name[0] != '.')
        reportHint(Hint::NameImport, shown.c_str(), shown.c_str(), shown.c_str());
}

// "section \"x\", ram": the kind the parse error stopped at is none.
bool hintSectionKind(const HintLine& parts, std::string_view line, std::size_t errorAt)
{
    if (mnemonicCode(parts) != D_SECTION || parts.operands.size() < 2)
        return false;
    const HintOperand& kind = parts.operands[1];
    if (kind.first == kind.end)
        return false;
    const LineToken& word = parts.tokens[kind.first];
    if (word.start + word.length != errorAt || (word.keyword && word.keyword->cls == KeywordClass::SectionKind))
        return false;
    std::vector<std::string> kinds;
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
        for (const KeywordRow* row = table; row->text; row++)
            if (row->cls == KeywordClass::SectionKind)
                kinds.emplace_back(row->text);
    std::string list;
    for (std::size_t i = 0; i < kinds.size(); i++)
        list += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
    reportHint(Hint::SectionKinds, std::string(spanText(line, word)).c_str(), list.c_str());
    return true;
}

// "ld hl, textShadow": a section kind where a name was meant.
bool hintSectionKindName(int token, const HintLine& parts, std::string_view line, std::size_t errorAt)
{
    const KeywordRow* row = keywordRowFor(token);
    if (!row || row->cls != KeywordClass::SectionKind || mnemonicCode(parts) == D_SECTION)
        return false;
    std::string written = row->text;
    for (const LineToken& t : parts.tokens)
        if (t.code == token && t.start + t.length == errorAt)
            written = spanText(line, t);
    // The include's name for the address: the shortest that starts with it.
    const std::string lower = lowerCase(written);
    const IncludeName* spelled = nullptr;
    for (const IncludeName& entry : shippedIncludeNames())
        if (!entry.macro && entry.name.size() > lower.size() && lowerCase(entry.name).rfind(lower, 0) == 0 &&
            (!spelled || entry.name.size() < spelled->name.size()))
            spelled = &entry;
    if (spelled)
        reportHint(Hint::SectionKindInclude, written.c_str(), ShippedIncludeFile, spelled->name.c_str());
    else
        reportHint(Hint::SectionKindName, written.c_str());
    return true;
}

} // namespace

void installUndefinedNameHint()
{
    undefinedNameHook = hintUndefinedName;
}

HintLine hintSplitLine(std::string_view line)
{
    HintLine parts;
    parts.tokens = lineTokens(line);
    const std::vector<LineToken>& tokens = parts.tokens;
    std::size_t i = 0;
    if (!tokens.empty() && tokens[0].code == tok::Label)
        for (i = 1; i < tokens.size() && tokens[i].code == ':';)
            i++;
    parts.mnemonic = i;
    if (i >= tokens.size())
        return parts;
    int depth = 0;
    std::size_t start = ++i;
    if (start == tokens.size())
        return parts;
    for (;; i++) {
        if (i == tokens.size() || (tokens[i].code == ',' && depth == 0)) {
            parts.operands.push_back({start, i});
            if (i == tokens.size())
                break;
            start = i + 1;
        } else if (tokens[i].code == '(' || tokens[i].code == '[') {
            depth++;
        } else if ((tokens[i].code == ')' || tokens[i].code == ']') && depth > 0) {
            depth--;
        }
    }
    return parts;
}

std::vector<std::string> hintKeywordsNear(std::string_view name)
{
    const std::string lower = lowerCase(name);
    std::vector<std::string> near;
    // Matches keep table order, with operatorKeywords first, which decides the names that survive
    // the cut in hintNoSuchMacro.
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
    // An expansion changed the line's text, but the instruction in front of
    // the operand is still what was read.
    const LineView view = currentLineText();
    const HintLine parts = hintSplitLine(view.text);
    if (mnemonicCode(parts) != Z_LD || parts.operands.size() != 2)
        return;
    const HintOperand& target = parts.operands[0];
    const HintOperand& source = parts.operands[1];
    if (target.end - target.first != 1 || !listed(memoryLoadTargets, parts.tokens[target.first].code))
        return;
    if (!view.exact) {
        reportHint(Hint::ParenValueUnquoted);
        return;
    }
    if (!whollyParenthesized(parts, source))
        return;
    const std::string text(rangeText(parts, view.text, source.first, source.end));
    const std::string bracketed =
        "[" + std::string(rangeText(parts, view.text, source.first + 1, source.end - 1)) + "]";
    reportHint(Hint::ParenValue, text.c_str(), bracketed.c_str());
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
    if (view.exact) {
        const HintLine parts = hintSplitLine(view.text);
        if (hintDialectLine(parts, view.text, view.cursor) ||
            hintSectionKindName(token, parts, view.text, view.cursor) ||
            hintSectionKind(parts, view.text, view.cursor) || hintParenOperandAt(view.text, view.cursor))
            return;
    }
    if (token == '\n') {
        reportHint(Hint::ParseLineEnd);
        return;
    }
    const std::string written = tokenAsWritten(token, view);
    if (view.exact) {
        // The tokens read so far, the look-ahead last.
        const std::string_view read = view.text.substr(0, view.cursor);
        const HintLine parts = hintSplitLine(read);
        if (hintNameMinus(token, parts.tokens, read) || hintLabelSet(token, parts, read))
            return;
    }
    reportHint(Hint::ParseToken, written.c_str());
}

void hintNoSuchMacro(std::string_view name)
{
    if (!hintsEnabled)
        return;
    if (hintColumn(name) || hintForeignWord(name) || hintIncludeMacro(name))
        return;
    const std::string shown(name);
    const std::vector<std::string> near = hintKeywordsNear(name);
    if (!near.empty())
        reportHint(Hint::KeywordTypo, shown.c_str(), suggestionList(near).c_str());
}

void hintNotAMacro(std::string_view name, uint32_t flags)
{
    // hintsEnabled and the pass are not tested here, so callers must do it, as parserInvokeMacro
    // does.
    if (hintColumn(name))
        return;
    // The first matching flag decides, so a symbol carrying both Label and Import is described as
    // a label.
    const char* what = (flags & SymbolFlags::Label)    ? "a label"
                       : (flags & SymbolFlags::Equ)    ? "an equate"
                       : (flags & SymbolFlags::Set)    ? "a variable"
                       : (flags & SymbolFlags::Import) ? "an imported name"
                                                       : "a name without a value yet";
    reportHint(Hint::NotAMacro, std::string(name).c_str(), what);
}

bool hintIsDialectDirective(std::string_view name)
{
    // A dot and at most the longest keyword: a copy with its NUL for the
    // keyword matcher.
    char word[tokenTables::MaxKeywordLength + 2];
    if (name.size() < 2 || name[0] != '.' || name.size() >= sizeof word)
        return false;
    for (const ForeignWord& foreign : foreignWords)
        if (foreign.word[0] == '.' && name.size() == std::strlen(foreign.word) &&
            std::equal(name.begin(), name.end(), foreign.word,
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return true;
    name.copy(word, name.size() - 1, 1);
    word[name.size() - 1] = '\0';
    const KeywordEntry* keyword = matchKeyword(word);
    return keyword && keyword->length == name.size() - 1 &&
           (keyword->cls == KeywordClass::Directive || keyword->cls == KeywordClass::Mnemonic) && keyword->length > 1;
}

void hintLocalLabel(std::string_view name, bool refused)
{
    if (!hintsEnabled || pass != 1)
        return;
    // The directive stands alone, without a colon: ".end:" is a label.
    const LineView view = currentLineText();
    if (refused || (view.exact && lineTokens(view.text).size() == 1))
        hintForeignWord(name);
}

void hintOsRoutineJump(int op, const Expression& target)
{
    // The OS routines lie below the RAM a program runs in.
    constexpr int32_t OsRoutineEnd = 0x8000;
    if ((pass != 2 && !onePassActive) || exprIsRelocatable(target) || target.value <= 0 || target.value >= OsRoutineEnd)
        return;
    const IncludeName* routine = nullptr;
    for (const IncludeName& entry : shippedIncludeNames())
        if (isShippedRoutine(entry) && entry.value == target.value) {
            routine = &entry;
            break;
        }
    if (!routine)
        return;
    if (pass != 2) {
        // Pass 2 gives this hint, after every hint of pass 1: a pass 1
        // standing in for it cannot.
        if (hintsEnabled)
            needPassTwo(PassTwoReason::PassTwoHint);
        return;
    }
    const bool call = op == 0xCD || (op & 0xC7) == 0xC4;
    const IncludeName* macro = findShippedName(call ? "bcall" : "bjump");
    char address[16];
    std::snprintf(address, sizeof address, "$%04X", static_cast<unsigned>(target.value));
    reportHint(Hint::OsRoutineJump, address, routine->name.c_str(), ShippedIncludeFile, call ? "call" : "jp",
               macro ? macro->name.c_str() : (call ? "bcall" : "bjump"), routine->name.c_str());
}
