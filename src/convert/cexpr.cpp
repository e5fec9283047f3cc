/*
 * Turns expression text into tokens, the tokens into a tree of CxNode, and the tree into Quorvex
 * text or a 32-bit value. cxParse runs cxTokenize first and hands the token list, closed by an End
 * token, to the recursive Parser, which groups operators by the dialect's rules. Nodes keep the
 * source spelling beside the number, because cxEmit needs the first to keep the base and
 * cxEvaluate needs the second. Names stay unresolved in the tree until a caller's callback is
 * asked for them. A parse failure travels as a null tree plus a reason, an unknown value as
 * nullopt.
 */
#include "convert/cexpr.h"

#include <cctype>

namespace {
// A parenthesis costs two levels, one in expr and one in primary, while a prefix operator costs
// one. 99 nested parentheses around a number still parse (2 * 99 + 2 = 200). The limit keeps long
// nesting from exhausting the stack.
constexpr int MaxExpressionDepth = 200; // nesting of parentheses and prefix operators

bool isNameStart(char c)
{
    // The cast matters: isalpha is undefined for the negative values a plain char can hold.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' || c == '?';
}
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' || c == '?';
}
bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Expects digits already checked against the base. The low 32 bits are kept as an unsigned
// quantity, so FFFFFFFF in base 16 gives 4294967295 here and becomes -1 only when cxEvaluate wraps
// it.
int64_t digitsValue(const std::string& digits, int base)
{
    uint64_t v = 0;
    for (char c : digits) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        v = v * base + d;
    }
    return static_cast<int64_t>(static_cast<uint32_t>(v));
}

// Recursive descent: expr joins operands with binary operators, primary reads one operand and
// calls expr again inside parentheses. The tokens and the error string are borrowed and must
// outlive the parser. After a failure depth is not restored, so a parser serves one parse.
struct Parser {
    const std::vector<CxToken>& toks;
    Dialect dialect;
    std::string& error;
    size_t pos = 0;
    int depth = 0;

    // Needs no bounds check: the list ends in an End token, and no branch moves pos past it.
    const CxToken& peek() const { return toks[pos]; }
    bool isBinary(const CxToken& t) const
    {
        return t.kind == CxToken::Op && dialectBinaryPrecedence(t.text) >= 0;
    }

    CxPtr fail(const std::string& why)
    {
        // The first reason wins. The caller has to pass in an empty string, or its old text hides
        // the new reason.
        if (error.empty())
            error = why;
        return nullptr;
    }

    CxPtr primary()
    {
        if (++depth > MaxExpressionDepth)
            return fail("expression nested too deeply");
        CxPtr r = primaryInner();
        depth--;
        return r;
    }

    // Reads one operand and leaves pos on the token after it, where expr looks for an operator.
    CxPtr primaryInner()
    {
        const CxToken& t = toks[pos];
        auto node = std::make_unique<CxNode>();
        switch (t.kind) {
        case CxToken::End:
            return fail("an operand is missing");
        case CxToken::Number:
            node->kind = CxNode::Number;
            node->value = t.value;
            node->text = t.text;
            pos++;
            return node;
        case CxToken::Name:
            node->kind = CxNode::Name;
            node->text = t.text;
            pos++;
            return node;
        case CxToken::String:
            node->kind = CxNode::String;
            node->text = t.text;
            node->value = t.value;
            pos++;
            return node;
        case CxToken::Pc:
            node->kind = CxNode::Pc;
            pos++;
            return node;
        case CxToken::Op:
            break;
        }
        if (t.text == "(") {
            pos++;
            CxPtr inner = expr();
            if (!inner)
                return nullptr;
            // expr stops at the first token that is no binary operator, so the closing parenthesis
            // must be exactly here.
            if (peek().kind != CxToken::Op || peek().text != ")")
                return fail("a ')' is missing");
            pos++;
            node->kind = CxNode::Paren;
            node->left = std::move(inner);
            return node;
        }
        if (t.text == "-" || t.text == "+" || t.text == "~" || t.text == "!") {
            pos++;
            node->kind = CxNode::Unary;
            node->text = t.text;
            // Calling primary and not expr makes a prefix operator bind tighter than any binary
            // one: "-2+3" is (-2)+3 = 1. It also lets prefixes stack and counts each of them in
            // depth.
            node->left = primary();
            if (!node->left)
                return nullptr;
            return node;
        }
        // Only a star in operand position gets here; one after an operand has been taken by expr
        // as multiplication. With starIsPc, "*+3" is the current address plus 3.
        if (t.text == "*" && dialectRules(dialect).starIsPc) {
            pos++;
            node->kind = CxNode::Pc;
            return node;
        }
        return fail("'" + t.text + "' where an operand is expected");
    }

    CxPtr binary(const std::string& op, CxPtr l, CxPtr r)
    {
        auto node = std::make_unique<CxNode>();
        node->kind = CxNode::Binary;
        node->text = op;
        node->left = std::move(l);
        node->right = std::move(r);
        return node;
    }

    // minLevel is the lowest precedence this call may consume; a weaker operator is left for the
    // caller. It plays no part in dialects that group strictly left to right.
    CxPtr expr(int minLevel = 0)
    {
        if (++depth > MaxExpressionDepth)
            return fail("expression nested too deeply");
        CxPtr left = primary();
        if (!left)
            return nullptr;
        while (isBinary(peek())) {
            std::string op = peek().text;
            // Without precedence each operator takes just the next operand: 2+3*4 becomes (2+3)*4
            // = 20, where precedence climbing gives 14 if * ranks above +.
            if (dialectRules(dialect).leftToRight) {
                pos++;
                CxPtr right = primary();
                if (!right)
                    return nullptr;
                left = binary(op, std::move(left), std::move(right));
            } else {
                int level = dialectBinaryPrecedence(op);
                if (level < minLevel)
                    break;
                pos++;
                // Asking for one level more stops the right side at an operator of equal rank,
                // which makes the grouping left-associative: 10-4-3 is (10-4)-3 = 3, not 10-(4-3)
                // = 9.
                CxPtr right = expr(level + 1);
                if (!right)
                    return nullptr;
                left = binary(op, std::move(left), std::move(right));
            }
        }
        depth--;
        return left;
    }
};

void appendHexNumber(std::string& out, const std::string& digits)
{
    out += '$';
    for (char c : digits)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A number as Quorvex writes it, keeping the base of the source.
std::string numberText(const CxNode& n)
{
    const std::string& t = n.text;
    uint32_t v = static_cast<uint32_t>(n.value);
    std::string out;
    // Without a spelling there is no base to keep, so the value is written in decimal.
    if (t.empty())
        return std::to_string(v);
    if (t[0] == '\'') {
        char c = static_cast<char>(v);
        // A printable character stays a quoted character; the excluded ones and control codes fall
        // back to their number, so 'A' gives "A" and '{' gives 123.
        if (v >= 32 && v < 127 && c != '"' && c != '\\' && c != '{' && c != '}' && c != ';')
            return std::string("\"") + c + "\"";
        return std::to_string(v);
    }
    if (t[0] == '$') {
        appendHexNumber(out, t.substr(1));
        return out;
    }
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        appendHexNumber(out, t.substr(2));
        return out;
    }
    char last = static_cast<char>(std::tolower(static_cast<unsigned char>(t.back())));
    // The h suffix is tested before b, and the prefixed forms before both, because b is a hex
    // digit too: 0x1b and 0Bh are hex, 01b is binary.
    if (last == 'h') {
        std::string d = t.substr(0, t.size() - 1);
        // drop the leading 0 that only marked the number (0FFh)
        if (d.size() > 1 && d[0] == '0' && !std::isdigit(static_cast<unsigned char>(d[1])))
            d = d.substr(1);
        appendHexNumber(out, d);
        return out;
    }
    if (t[0] == '%')
        return t;
    if (last == 'b')
        return "%" + t.substr(0, t.size() - 1);
    // Plain decimals and the d suffix end here, written from the value: 12d becomes 12.
    return std::to_string(v);
}

// An empty result means the bytes cannot be written as a string; emitInto then writes the numeric
// value.
std::string stringText(const std::string& bytes)
{
    // as a number: a one-character string is its code; longer ones are
    // written as Quorvex strings only when every character is plain
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c < 32 || c >= 127 || c == '"' || c == '\\' || c == '{' || c == '}' || c == ';')
            return "";
        out += static_cast<char>(c);
    }
    return out + "\"";
}
} // namespace

// Characters without a special meaning stand for themselves, so an escaped quote gives 34. The
// unsigned cast keeps bytes above 127 positive.
int cxEscape(char c)
{
    switch (c) {
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case '0':
        return 0;
    default:
        return static_cast<unsigned char>(c);
    }
}

// The order of the tests decides the base, since suffix letters can be hex digits as well.
// Prefixes come first, then h, then plain decimal, then b and d.
std::optional<int64_t> cxNumberValue(const std::string& t)
{
    if (t.empty())
        return std::nullopt;
    auto all = [&](size_t from, size_t to, auto pred) {
        // An empty range fails, so a lone "$" or "%" is not a number with value 0.
        if (from >= to)
            return false;
        for (size_t i = from; i < to; i++)
            if (!pred(t[i]))
                return false;
        return true;
    };
    auto bin = [](char c) { return c == '0' || c == '1'; };
    auto dec = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (t[0] == '\'') {
        if (t.size() == 3 && t[2] == '\'')
            return static_cast<unsigned char>(t[1]);
        if (t.size() == 4 && t[1] == '\\' && t[3] == '\'')
            return cxEscape(t[2]);
        return std::nullopt;
    }
    if (t[0] == '$')
        return all(1, t.size(), isHex) ? std::optional(digitsValue(t.substr(1), 16)) : std::nullopt;
    if (t[0] == '%')
        return all(1, t.size(), bin) ? std::optional(digitsValue(t.substr(1), 2)) : std::nullopt;
    // A suffixed number must start with a decimal digit: 0FFh is 255, while FFh is no number and
    // is read as a name.
    if (!dec(t[0]))
        return std::nullopt;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        return all(2, t.size(), isHex) ? std::optional(digitsValue(t.substr(2), 16)) : std::nullopt;
    char last = static_cast<char>(std::tolower(static_cast<unsigned char>(t.back())));
    if (last == 'h')
        return all(0, t.size() - 1, isHex) ? std::optional(digitsValue(t.substr(0, t.size() - 1), 16))
                                           : std::nullopt;
    if (all(0, t.size(), dec))
        return digitsValue(t, 10);
    // Digits have to suit the suffix: 101b is 5, but 12b gives nullopt.
    if (last == 'b')
        return all(0, t.size() - 1, bin) ? std::optional(digitsValue(t.substr(0, t.size() - 1), 2))
                                         : std::nullopt;
    if (last == 'd')
        return all(0, t.size() - 1, dec) ? std::optional(digitsValue(t.substr(0, t.size() - 1), 10))
                                         : std::nullopt;
    return std::nullopt;
}

// Appends to out, which should start empty because operandBefore looks at its last token. The End
// token is added only on success, so the list of a failed call must not be parsed.
bool cxTokenize(const std::string& s, Dialect dialect, std::vector<CxToken>& out, std::string& error)
{
    (void)dialect;
    size_t i = 0, n = s.size();
    // True when an operand has just ended, which tells the two meanings of '%' apart: in "5%10" it
    // is the remainder operator, in "5+%10" it starts the binary number 2.
    auto operandBefore = [&]() {
        if (out.empty())
            return false;
        const CxToken& p = out.back();
        return p.kind != CxToken::Op || p.text == ")";
    };
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            i++;
            continue;
        }
        CxToken t;
        if (c == '"') {
            size_t j = i + 1;
            std::string bytes;
            while (j < n && s[j] != '"') {
                // An escape takes two characters at once, so an escaped quote does not end the
                // string.
                if (s[j] == '\\' && j + 1 < n) {
                    bytes += static_cast<char>(cxEscape(s[j + 1]));
                    j += 2;
                } else
                    bytes += s[j++];
            }
            if (j >= n) {
                error = "a string is not closed";
                return false;
            }
            t.kind = CxToken::String;
            t.text = bytes;
            uint32_t v = 0;
            // The first byte becomes the most significant: "AB" is 65 * 256 + 66 = 16706. Beyond
            // four bytes the earlier ones are shifted out and the last four remain.
            for (unsigned char b : bytes)
                v = (v << 8) | b;
            t.value = v;
            i = j + 1;
            out.push_back(t);
            continue;
        }
        if (c == '\'') {
            size_t len = (i + 1 < n && s[i + 1] == '\\') ? 4 : 3;
            if (i + len <= n && s[i + len - 1] == '\'') {
                t.kind = CxToken::Number;
                t.text = s.substr(i, len);
                // The optional has a value here, because len and the closing quote match one of
                // the two shapes cxNumberValue accepts.
                t.value = *cxNumberValue(t.text);
                out.push_back(t);
                i += len;
                continue;
            }
            error = "a character constant is not closed";
            return false;
        }
        // A '$' followed by a hex digit starts a number, otherwise it is the current address: "$A"
        // is 10, "$+3" is an address plus 3.
        if (c == '$' && !(i + 1 < n && isHex(s[i + 1]))) {
            t.kind = CxToken::Pc;
            out.push_back(t);
            i++;
            continue;
        }
        if (c == '$' || std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '%' && !operandBefore() && i + 1 < n && (s[i + 1] == '0' || s[i + 1] == '1'))) {
            size_t j = i + 1;
            // Takes the whole run of letters and digits, so "12xy" is rejected as one bad number
            // and not split into a number and a name.
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                j++;
            t.text = s.substr(i, j - i);
            auto v = cxNumberValue(t.text);
            if (!v) {
                error = "'" + t.text + "' is no number";
                return false;
            }
            t.kind = CxToken::Number;
            t.value = *v;
            out.push_back(t);
            i = j;
            continue;
        }
        if (isNameStart(c)) {
            size_t j = i + 1;
            while (j < n && isNameChar(s[j]))
                j++;
            t.kind = CxToken::Name;
            t.text = s.substr(i, j - i);
            out.push_back(t);
            i = j;
            continue;
        }
        // Two-character operators are tried before single ones, or "<=" would come out as "<" and
        // "=".
        static const char* const twoChar[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "<>"};
        bool two = false;
        for (const char* op : twoChar)
            if (s.compare(i, 2, op) == 0) {
                t.kind = CxToken::Op;
                t.text = op;
                two = true;
                break;
            }
        if (two) {
            out.push_back(t);
            i += 2;
            continue;
        }
        if (std::string("+-*/%&|^~!<>=()").find(c) != std::string::npos) {
            t.kind = CxToken::Op;
            t.text = std::string(1, c);
            out.push_back(t);
            i++;
            continue;
        }
        error = std::string("the character '") + c + "' in an expression";
        return false;
    }
    out.push_back(CxToken{});
    return true;
}

CxPtr cxParse(const std::string& text, Dialect dialect, std::string& error)
{
    std::vector<CxToken> toks;
    if (!cxTokenize(text, dialect, toks, error))
        return nullptr;
    Parser p{toks, dialect, error};
    CxPtr e = p.expr();
    if (!e)
        return nullptr;
    // Text left over is an error: "1 2" stops at the 2. A current-address token carries no text
    // and is shown as "?".
    if (p.peek().kind != CxToken::End) {
        error = "'" + (p.peek().text.empty() ? std::string("?") : p.peek().text) + "' after the expression";
        return nullptr;
    }
    return e;
}

namespace {
// outer is true while no operator encloses the node; a binary operation then goes without its own
// parentheses.
void emitInto(const CxNode& n, const CxNameWriter& names, std::string& out, bool outer)
{
    switch (n.kind) {
    case CxNode::Number:
        out += numberText(n);
        return;
    case CxNode::Name:
        out += names(n.text);
        return;
    case CxNode::Pc:
        out += names("$");
        return;
    case CxNode::String: {
        std::string s = stringText(n.text);
        // A string of more than four bytes is written as its number, which holds the last four
        // bytes.
        out += s.empty() || n.text.size() > 4 ? std::to_string(static_cast<uint32_t>(n.value)) : s;
        return;
    }
    case CxNode::Paren:
        // Source parentheses are dropped, since a nested binary operation brings its own: (a+b)*c
        // is written (a + b) * c.
        emitInto(*n.left, names, out, outer);
        return;
    case CxNode::Unary:
        out += n.text;
        emitInto(*n.left, names, out, false);
        return;
    case CxNode::Binary:
        break;
    }
    std::string op = n.text == "=" ? "==" : n.text == "<>" ? "!=" : n.text;
    const CxNode* l = n.left.get();
    // Looking through the parentheses lets the test for '-' below see the real kind of each
    // operand.
    while (l->kind == CxNode::Paren)
        l = l->left.get();
    const CxNode* r = n.right.get();
    while (r->kind == CxNode::Paren)
        r = r->left.get();
    if (!outer)
        out += '(';
    // In Quorvex's constant expressions "name - x" only reads as a
    // difference of two names, which binds tighter than a prefix operator:
    // a lone name on the left is parenthesised, and so is a prefixed
    // operand, or "-a - b" would be read as -(a - b).
    bool wrapLeft = op == "-" && ((l->kind == CxNode::Name && r->kind != CxNode::Name) || l->kind == CxNode::Unary);
    // At the outermost level a-1 gives "(a) - 1" and -a-b gives "(-a) - b", while a-b stays "a -
    // b".
    if (wrapLeft)
        out += '(';
    emitInto(*l, names, out, false);
    if (wrapLeft)
        out += ')';
    out += ' ';
    out += op;
    out += ' ';
    emitInto(*r, names, out, false);
    if (!outer)
        out += ')';
}
} // namespace

std::string cxEmit(const CxNode& node, const CxNameWriter& names)
{
    std::string out;
    emitInto(node, names, out, true);
    return out;
}

namespace {
// Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1 and 2147483648 becomes
// -2147483648.
int64_t wrap32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Declared ahead because the two functions call each other: evaluate fetches its operands through
// cxEvaluate, so each intermediate result is wrapped, not just the last.
std::optional<int64_t> evaluate(const CxNode& n, const CxNameValue& names);
} // namespace

std::optional<int64_t> cxEvaluate(const CxNode& n, const CxNameValue& names)
{
    auto v = evaluate(n, names);
    return v ? std::optional<int64_t>(wrap32(*v)) : v;
}

namespace {
// Every operand is a 32-bit value, so no operation on 64 bits overflows;
// the result is wrapped by cxEvaluate.
std::optional<int64_t> evaluate(const CxNode& n, const CxNameValue& names)
{
    switch (n.kind) {
    case CxNode::Number:
    case CxNode::String:
        return n.value;
    case CxNode::Name: {
        auto v = names(n.text);
        return v ? std::optional<int64_t>(wrap32(*v)) : v;
    }
    case CxNode::Pc:
        return std::nullopt;
    case CxNode::Paren:
        return cxEvaluate(*n.left, names);
    case CxNode::Unary: {
        auto v = cxEvaluate(*n.left, names);
        if (!v)
            return v;
        if (n.text == "-")
            return -*v;
        if (n.text == "~")
            return ~*v;
        if (n.text == "!")
            return *v == 0 ? 1 : 0;
        return v;
    }
    case CxNode::Binary:
        break;
    }
    // Both sides are evaluated before the operator is looked at, so && and || do not
    // short-circuit: 0 && X has no value when X is unknown.
    auto a = cxEvaluate(*n.left, names);
    auto b = cxEvaluate(*n.right, names);
    if (!a || !b)
        return std::nullopt;
    const int64_t x = *a, y = *b;
    const std::string& op = n.text;
    // Counts outside 0 to 31 have no value. The shift is done unsigned so that a negative x is
    // well defined; 1 << 31 wraps to -2147483648.
    if (op == "<<") return (y < 0 || y > 31) ? std::nullopt : std::optional<int64_t>(static_cast<int64_t>(static_cast<uint64_t>(x) << y));
    if (op == ">>") return (y < 0 || y > 31) ? std::nullopt : std::optional<int64_t>(x >> y);
    if (op == "+") return x + y;
    if (op == "-") return x - y;
    if (op == "*") return static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
    // Division truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1. In 64 bits -2147483648 / -1
    // does not overflow; it wraps back to -2147483648 afterwards.
    if (op == "/") return y == 0 ? std::nullopt : std::optional<int64_t>(x / y);
    if (op == "%") return y == 0 ? std::nullopt : std::optional<int64_t>(x % y);
    if (op == "&") return x & y;
    if (op == "|") return x | y;
    if (op == "^") return x ^ y;
    if (op == "<") return x < y;
    if (op == ">") return x > y;
    if (op == "<=") return x <= y;
    if (op == ">=") return x >= y;
    if (op == "==" || op == "=") return x == y;
    if (op == "!=" || op == "<>") return x != y;
    if (op == "&&") return (x && y) ? 1 : 0;
    if (op == "||") return (x || y) ? 1 : 0;
    return std::nullopt;
}
} // namespace

// Goes left before right and keeps duplicates: a+b*a yields a, b, a. The current address is not a
// name and is left out.
void cxNames(const CxNode& n, std::vector<std::string>& out)
{
    if (n.kind == CxNode::Name)
        out.push_back(n.text);
    if (n.left)
        cxNames(*n.left, out);
    if (n.right)
        cxNames(*n.right, out);
}
