/*
 * Turns one source statement in the dialect's syntax into lines of Quorvex assembly. A statement
 * is first cut by txSplit into label, operation and arguments, and that TxStatement then goes to
 * txOperation, which returns either output lines or a marker with the reason it could not convert.
 * Tx does the operand work in between: it parses each expression with cxParse, writes it back with
 * cxEmit and leaves a message in its error field on failure. Labels and equates are only
 * recognised here, not written, so the caller has to deal with them before it asks for the
 * operation. The lookup tables hold lower-case words, so a word must be lowered before it is
 * tested.
 */
#include "convert/translate.h"

#include <cctype>
#include <set>

#include "convert/preprocess.h"

namespace {
// The bcall and bjump spellings are not in this table, so txSplit tests for them separately and
// txOperation handles them before its check against this table.
const std::set<std::string> mnemonics = {
    "adc",  "add",  "and",  "bit",  "call", "ccf",  "cp",   "cpd",  "cpdr", "cpi",  "cpir", "cpl",
    "daa",  "dec",  "di",   "djnz", "ei",   "ex",   "exx",  "halt", "im",   "in",   "inc",  "ind",
    "indr", "ini",  "inir", "jp",   "jr",   "ld",   "ldd",  "lddr", "ldi",  "ldir", "neg",  "nop",
    "or",   "otdr", "otir", "out",  "outd", "outi", "pop",  "push", "res",  "ret",  "reti", "retn",
    "rl",   "rla",  "rlc",  "rlca", "rld",  "rr",   "rra",  "rrc",  "rrca", "rrd",  "rst",  "sbc",
    "scf",  "set",  "sla",  "sll",  "sl1",  "sra",  "srl",  "sub",  "xor",
};
// txSplit uses this table to keep a directive in column 0 from being read as a label. Being listed
// does not make a directive convertible: txOperation has its own branch for each one it accepts
// and fails on the rest.
const std::set<std::string> directives = {
    ".db",  ".byte", ".text", "db",    ".dw",   ".word", "dw",       ".fill",   ".block", ".ds",
    "ds",   ".org",  "org",   ".equ",  "equ",   ".echo", ".error",   ".list",   ".nolist", ".end",
    ".binarymode",   ".variablename",  ".addinstr", ".module", ".endmodule", ".dl", ".long", "defb",
    "defw", "defs",  ".tivariabletype", ".local", ".endlocal", ".export", ".asc", ".ascii",
};
const std::set<std::string> registers8 = {"a", "b", "c", "d", "e", "h", "l"};
// The register r is absent: "ld a, r" and "ld r, a" are matched on their raw text in txOperation
// before any operand is classified.
const std::set<std::string> registers = {"a",  "b",  "c",  "d",  "e",  "h",  "l",  "i",  "af", "bc",
                                         "de", "hl", "sp", "ix", "iy", "af'", "f"};
const std::set<std::string> undocumentedHalves = {"ixh", "ixl", "iyh", "iyl", "hx", "lx", "hy", "ly"};
// The name c is also a register, and operand() tests registers first. "jp c, x" therefore yields a
// Reg operand, whose text is the same as the condition's would be.
const std::set<std::string> conditions = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};

bool isNameStart(char c)
{
    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' || c == '?';
}
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@' || c == '?';
}

std::string noBlanks(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t')
            out += c;
    return out;
}

// True only when the first parenthesis closes at the very last character. "(a)+(b)" starts and
// ends with parentheses, but its depth returns to 0 at index 2, so it is a plain expression and
// not a memory operand.
bool whollyParenthesised(const std::string& op0)
{
    std::string op = ppTrim(op0);
    if (op.size() < 2 || op[0] != '(')
        return false;
    int depth = 0;
    for (size_t k = 0; k < op.size(); k++) {
        char c = op[k];
        // Parentheses inside strings and character constants must not count. In a string a
        // backslash steps over two characters, so an escaped quote does not end it.
        if (c == '"') {
            k++;
            while (k < op.size() && op[k] != '"')
                k += op[k] == '\\' ? 2 : 1;
            continue;
        }
        if (c == '\'' && k + 2 < op.size() && op[k + 2] == '\'') {
            k += 2;
            continue;
        }
        if (c == '(')
            depth++;
        else if (c == ')' && --depth == 0)
            return k == op.size() - 1;
    }
    return false;
}

// Only the low eight bits are written, always as two digits: 54 gives "$36".
std::string hex2(int v)
{
    static const char* d = "0123456789ABCDEF";
    return std::string("$") + d[(v >> 4) & 15] + d[v & 15];
}

// One classified operand. Only text reaches an ordinary output line; kind, reg and disp let
// txOperation choose the encoding and the value's width.
struct Op {
    enum Kind { Reg, Cond, MemReg, Index, Mem, Imm } kind = Imm;
    std::string text; // Quorvex text
    std::string reg;  // Reg, MemReg, Index: the register (lower case)
    std::string disp; // Index: "+d" in Quorvex text ("+0" when none)
};

// Keeps a reference to the context, so it must not outlive it. When expr, operand or byteItems
// returns nothing, error holds the message; value() returns nothing without setting it.
struct Tx {
    const TxContext& cx;
    std::string error;

    std::optional<std::string> expr(const std::string& text)
    {
        std::string e;
        CxPtr node = cxParse(ppTrim(text), cx.dialect, e);
        if (!node) {
            // The first failure is kept, since a later one may only follow from it.
            if (error.empty())
                error = "cannot read the expression '" + ppTrim(text) + "': " + e;
            return std::nullopt;
        }
        return cxEmit(*node, cx.name);
    }

    // An unknown value is no error here: fit() then leaves the text as it is, while the fill value
    // in txOperation turns it into a failure.
    std::optional<int64_t> value(const std::string& text)
    {
        std::string e;
        CxPtr node = cxParse(ppTrim(text), cx.dialect, e);
        if (!node)
            return std::nullopt;
        return cxEvaluate(*node, cx.value);
    }

    // The order of the tests matters: registers, then conditions, then parenthesised forms, and
    // whatever is left is an expression. position is the operand's index in the statement, from 0.
    std::optional<Op> operand(const std::string& raw, const std::string& mnem, size_t position)
    {
        Op o;
        std::string t = ppTrim(raw);
        std::string lo = ppLower(t);
        if (registers.count(lo) || undocumentedHalves.count(lo)) {
            o.kind = Op::Reg;
            o.reg = lo;
            o.text = lo;
            return o;
        }
        // Conditions count only as the first operand of a jump, call or return, so a symbol named
        // z or p still works as an expression elsewhere.
        if (position == 0 && (mnem == "jp" || mnem == "jr" || mnem == "call" || mnem == "ret") && conditions.count(lo)) {
            o.kind = Op::Cond;
            o.text = lo;
            return o;
        }
        if (whollyParenthesised(t)) {
            std::string inner = ppTrim(t.substr(1, t.size() - 2));
            // Blanks are removed for the comparison only, so "( hl )" is recognised while an
            // expression keeps its own spacing.
            std::string li = ppLower(noBlanks(inner));
            if (li == "hl" || li == "bc" || li == "de" || li == "sp" || li == "c") {
                o.kind = Op::MemReg;
                o.reg = li;
                o.text = "[" + li + "]";
                return o;
            }
            std::string head = ppLower(inner.substr(0, 2));
            // The character after the register must not continue a name, or a symbol such as
            // ixtable in parentheses would be taken for an index operand.
            if ((head == "ix" || head == "iy") && (inner.size() == 2 || !isNameChar(inner[2]))) {
                o.kind = Op::Index;
                o.reg = head;
                std::string rest = ppTrim(inner.substr(2));
                if (rest.empty())
                    o.disp = "+0";
                else if (rest[0] == '+' || rest[0] == '-') {
                    // A leading plus is dropped before parsing, but a minus stays because it
                    // belongs to the value.
                    std::string d = rest[0] == '+' ? ppTrim(rest.substr(1)) : rest;
                    auto e = expr(d);
                    if (!e)
                        return std::nullopt;
                    // disp must start with '+', since txOperation cuts that one character off to
                    // get the bare displacement. "(ix+5)" gives "+5"; a negative offset or an
                    // expression emitted with blanks is put in parentheses after the plus, so the
                    // whole of it is added.
                    bool simple = rest[0] == '+' && e->find_first_of(" ") == std::string::npos;
                    o.disp = simple ? "+" + *e : "+(" + *e + ")";
                } else {
                    error = "cannot read the index operand '" + t + "'";
                    return std::nullopt;
                }
                o.text = "[" + head + o.disp + "]";
                return o;
            }
            auto e = expr(inner);
            if (!e)
                return std::nullopt;
            o.kind = Op::Mem;
            o.text = "[" + *e + "]";
            return o;
        }
        auto e = expr(t);
        if (!e)
            return std::nullopt;
        o.kind = Op::Imm;
        o.text = *e;
        return o;
    }

    // An operand whose known value lies outside what Quorvex accepts in
    // its place (the dialects keep the low bits without a word) is masked.
    std::string fit(const std::string& dialectText, const std::string& emitted, int bits)
    {
        // The value comes from the dialect's text, while the mask goes around the Quorvex text. A
        // value not known at conversion time passes unchanged.
        auto v = value(dialectText);
        if (!v)
            return emitted;
        // The range spans signed and unsigned readings. For 8 bits, -128 and 255 pass as they are,
        // while 300 becomes "(300) & $FF", which is 44.
        int64_t lo = bits == 8 ? -128 : -32768, hi = bits == 8 ? 255 : 65535;
        if (*v >= lo && *v <= hi)
            return emitted;
        return "(" + emitted + ") & " + (bits == 8 ? "$FF" : "$FFFF");
    }

    // a .db item list as Quorvex db items
    std::optional<std::vector<std::string>> byteItems(const std::string& args)
    {
        std::vector<std::string> out;
        for (const std::string& a0 : ppSplitTop(args, ',')) {
            std::string a = ppTrim(a0);
            if (a.empty())
                continue;
            // Looks for the quote that closes the first one, stepping over escapes. In "a"+1 it is
            // at index 2 and not at the end, so the item is handled as an expression rather than a
            // string.
            size_t close = 1;
            while (a.size() >= 2 && a.front() == '"' && close < a.size() && a[close] != '"')
                close += a[close] == '\\' ? 2 : 1;
            if (a.size() >= 2 && a.front() == '"' && close == a.size() - 1) {
                // one string: its bytes, plain characters as Quorvex strings
                std::string run;
                auto flush = [&]() {
                    if (!run.empty())
                        out.push_back("\"" + run + "\"");
                    run.clear();
                };
                for (size_t k = 1; k + 1 < a.size(); k++) {
                    int b = static_cast<unsigned char>(a[k]);
                    // The bound keeps a backslash right before the closing quote from taking that
                    // quote as its escaped character.
                    if (a[k] == '\\' && k + 2 < a.size()) {
                        b = cxEscape(a[k + 1]);
                        k++;
                    }
                    // Quotes, backslashes, braces, semicolons and bytes outside printable ASCII go
                    // out as decimal numbers, which splits the string around them: "A;B" becomes
                    // "A", 59, "B".
                    if (b >= 32 && b < 127 && b != '"' && b != '\\' && b != '{' && b != '}' && b != ';')
                        run += static_cast<char>(b);
                    else {
                        flush();
                        out.push_back(std::to_string(b));
                    }
                }
                // Writes the characters collected since the last numeric byte; without it the tail
                // of the string would be lost.
                flush();
                continue;
            }
            auto e = expr(a);
            if (!e)
                return std::nullopt;
            out.push_back(fit(a, *e, 8));
        }
        return out;
    }
};

std::string join(const std::vector<std::string>& v, const char* sep = ", ")
{
    std::string s;
    for (size_t i = 0; i < v.size(); i++)
        s += (i ? sep : "") + v[i];
    return s;
}

// register code of r (b c d e h l [hl] a)
int regCode(const std::string& r)
{
    // The index is the three-bit register field of the opcode, which txOperation adds to a base
    // opcode, so the order must not change. Register pairs are not found and give -1.
    static const char* order[] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
    for (int i = 0; i < 8; i++)
        if (r == order[i])
            return i;
    return -1;
}
} // namespace

bool txIsMnemonic(const std::string& w)
{
    return mnemonics.count(w) != 0;
}
bool txIsDirective(const std::string& w)
{
    return directives.count(w) != 0;
}

// Splits without judging: an unknown word in op is reported later by txOperation. col0 matters
// because a word in column 0 can be a label without a colon. A line with only a label leaves op
// and args empty.
TxStatement txSplit(const std::string& text, bool col0)
{
    TxStatement st;
    std::string s = ppTrim(text);
    size_t j = 0;
    // A dot counts as a name character, so ".db" is read as one word. If the text starts with
    // something else, j stays 0 and no label is looked for.
    if (!s.empty() && isNameStart(s[0])) {
        j = 1;
        while (j < s.size() && isNameChar(s[j]))
            j++;
    }
    std::string word = s.substr(0, j);
    std::string after = ppTrim(s.substr(j));
    // A colon makes the word a label in any column and whatever its name, even that of an
    // instruction. ":=" is excluded here.
    if (j > 0 && !after.empty() && after[0] == ':' && (after.size() == 1 || after[1] != '=')) {
        st.label = word;
        s = ppTrim(after.substr(1));
        if (!s.empty() && s[0] == ':') // name:: (exported) reads as a label
            s = ppTrim(s.substr(1));
    } else if (j > 0) {
        std::string lw = ppLower(word);
        std::string la = ppLower(after);
        // An equate needs no column 0: "width = 5" names width even when indented. "==" is a
        // comparison and does not count, and the bare word equ must end there, so a longer name
        // that begins with it is not mistaken for it.
        bool equ = (!after.empty() && after[0] == '=' && (after.size() == 1 || after[1] != '=')) ||
                   la.rfind(".equ", 0) == 0 || (la.rfind("equ", 0) == 0 && (la.size() == 3 || !isNameChar(la[3])));
        bool instruction = mnemonics.count(lw) || lw == "b_call" || lw == "bcall" || lw == "b_jump" || lw == "bjump";
        // Without a colon, a column 0 word is a label unless it is a known instruction or
        // directive. An indented unknown word stays the operation.
        if (equ || (col0 && !instruction && !directives.count(lw))) {
            st.label = word;
            s = after;
        } else
            st.firstColumnOp = col0 && instruction;
    }
    std::string ls = ppLower(s);
    if (!st.label.empty()) {
        // Only '=' marks the name as redefinable; the equ spellings below set equate alone.
        if (!s.empty() && s[0] == '=' && (s.size() == 1 || s[1] != '=')) {
            st.equate = true;
            st.redefinable = true;
            st.args = ppTrim(s.substr(1));
            return st;
        }
        for (const char* e : {".equ", "equ"}) {
            size_t n = std::char_traits<char>::length(e);
            if (ls.rfind(e, 0) == 0 && (ls.size() == n || !isNameChar(ls[n]))) {
                st.equate = true;
                st.args = ppTrim(s.substr(n));
                return st;
            }
        }
    }
    // The operation also ends at a parenthesis, so "bcall(x)" gives the operation bcall and the
    // arguments "(x)".
    size_t k = 0;
    while (k < s.size() && s[k] != ' ' && s[k] != '\t' && s[k] != '(')
        k++;
    st.opText = s.substr(0, k);
    st.op = ppLower(st.opText);
    st.args = ppTrim(s.substr(k));
    return st;
}

// error is written only on failure, so a message already in it survives a successful call.
std::optional<std::string> txExpression(const std::string& text, const TxContext& cx, std::string& error)
{
    Tx tx{cx, {}};
    auto r = tx.expr(text);
    if (!r)
        error = tx.error;
    return r;
}

// Branches are tried from special to general: OS calls, directives, instructions written as bytes,
// halves of ix and iy, then the ordinary path. Each returns as soon as it has its result, so a
// special form must stay above the general code that would also accept it. skipTokenBytes affects
// only the byte and word data directives.
TxResult txOperation(const TxStatement& st, const TxContext& cx, int skipTokenBytes)
{
    TxResult res;
    Tx tx{cx, {}};
    const std::string& m = st.op;
    // Drops any lines already emitted, so a failed statement gives a marker and never half its
    // code. An empty reason means that tx.error holds the message.
    auto fail = [&](const std::string& why) {
        res.lines.clear();
        res.marker = why.empty() ? tx.error : why;
        return res;
    };
    auto emit = [&](const std::string& line) { res.lines.push_back("\t" + line); };

    // OS calls through the include's macros
    if (m == "bcall" || m == "b_call" || m == "bjump" || m == "b_jump") {
        std::string a = ppTrim(st.args);
        // Strips parentheses around the whole argument, which in this syntax only enclose the
        // address and do not mean a memory access.
        if (whollyParenthesised(a))
            a = a.substr(1, a.size() - 2);
        auto e = tx.expr(a);
        if (!e)
            return fail("");
        bool jump = m == "bjump" || m == "b_jump";
        // Without the macros the call is spelled out: rst $28 for a bcall or call $50 for a bjump,
        // followed by the address as an inline word.
        if (cx.bcallMacro)
            emit(std::string(jump ? "bjump" : "bcall") + "\t" + *e);
        else {
            emit(jump ? "call\t$50" : "rst\t$28");
            emit("dw\t" + *e);
        }
        return res;
    }
    if (m == ".db" || m == ".byte" || m == ".text" || m == "db" || m == "defb" || m == ".asc" || m == ".ascii") {
        auto items = tx.byteItems(st.args);
        if (!items)
            return fail("");
        if (skipTokenBytes)
            items->erase(items->begin(), items->begin() + std::min<size_t>(2, items->size()));
        // An empty list becomes one zero byte, but when leading items were skipped an empty
        // remainder means nothing is left to write, so no line is emitted.
        if (items->empty() && !skipTokenBytes)
            items->push_back("0");
        if (!items->empty())
            emit("db\t" + join(*items));
        return res;
    }
    if (m == ".dw" || m == ".word" || m == "dw" || m == "defw") {
        std::vector<std::string> items;
        for (const std::string& a : ppSplitTop(st.args, ',')) {
            if (ppTrim(a).empty())
                continue;
            auto e = tx.expr(a);
            if (!e)
                return fail("");
            items.push_back(tx.fit(a, *e, 16));
        }
        // One word is two bytes, so a single item goes.
        if (skipTokenBytes && !items.empty())
            items.erase(items.begin());
        if (!items.empty())
            emit("dw\t" + join(items));
        return res;
    }
    if (m == ".dl" || m == ".long") {
        std::vector<std::string> items;
        for (const std::string& a : ppSplitTop(st.args, ',')) {
            // The low word is written first, which keeps the little-endian order of a 32-bit
            // value: $123456 becomes the words $3456 and $0012. The parentheses keep the item
            // together under the mask and the shift.
            auto e = tx.expr("(" + a + ")");
            if (!e)
                return fail("");
            items.push_back("(" + *e + ") & $FFFF");
            items.push_back("((" + *e + ") >> 16) & $FFFF");
        }
        emit("dw\t" + join(items));
        return res;
    }
    if (m == ".fill" || m == ".block" || m == ".ds" || m == "ds" || m == "defs") {
        std::vector<std::string> a = ppSplitTop(st.args, ',');
        auto count = tx.expr(a[0]);
        if (!count)
            return fail("");
        int fill = 0;
        if (a.size() > 1) {
            // The fill byte is written as digits in an assembler option, so it has to be known
            // now; the count may stay symbolic.
            auto v = tx.value(a[1]);
            if (!v)
                return fail("the fill value '" + ppTrim(a[1]) + "' has no value at conversion time");
            fill = static_cast<int>(*v & 0xFF);
        }
        if (fill == 0)
            emit("ds\t" + *count);
        else {
            // The option sets the byte that ds fills with, and pusho and popo confine it to this
            // one ds. A fill of -1 is masked to 255 and gives "opt zFF", with the "$" cut off.
            emit("pusho");
            emit("opt\tz" + hex2(fill).substr(1));
            emit("ds\t" + *count);
            emit("popo");
        }
        return res;
    }
    if (m == ".echo") {
        // Strings and expressions need different print statements, so each item gets its own line,
        // and the newline comes once after the last.
        for (const std::string& a0 : ppSplitTop(st.args, ',')) {
            std::string a = ppTrim(a0);
            if (a.size() >= 2 && a.front() == '"' && a.back() == '"')
                emit("printt\t" + a);
            else {
                auto e = tx.expr(a);
                if (!e)
                    return fail("");
                emit("printv\t" + *e);
            }
        }
        emit("printt\t\"\\n\"");
        return res;
    }
    if (m == ".error") {
        std::string a = ppTrim(st.args);
        // Unquoted text is put in quotes, since fail is given a string.
        emit("fail\t" + (a.size() >= 2 && a.front() == '"' ? a : "\"" + a + "\""));
        return res;
    }
    if (m == ".list" || m == ".nolist" || m == ".binarymode" || m == ".variablename" || m == ".tivariabletype" ||
        m == ".module" || m == ".endmodule" || m == ".local" || m == ".endlocal" || m == ".export") {
        // Kept as a comment so the reader of the output still sees the directive. It is pushed
        // directly because emit would indent it.
        res.lines.push_back("; " + st.opText + (st.args.empty() ? "" : " " + st.args) + "   (no effect on the bytes)");
        return res;
    }
    if (m == ".addinstr") {
        // Only the first word, the instruction's name, decides. The bcall family is accepted
        // because txOperation converts those forms itself.
        std::string w = ppLower(ppTrim(st.args.substr(0, st.args.find_first_of(" \t"))));
        if (w == "bcall" || w == "b_call" || w == "bjump" || w == "b_jump") {
            res.lines.push_back("; " + st.opText + " " + st.args + "   (the converter knows this form)");
            return res;
        }
        return fail(".addinstr " + w + ": an instruction table extension the converter does not know");
    }
    if (!mnemonics.count(m))
        return fail("unknown instruction or directive '" + st.opText + "'");

    // instructions
    std::vector<std::string> raw;
    if (!st.args.empty())
        raw = ppSplitTop(st.args, ',');
    std::vector<Op> ops;
    std::vector<std::string> lowRaw;
    // Lowered and without blanks, so the comparisons below accept any spacing or case. The
    // untouched text in raw is what gets parsed.
    for (size_t i = 0; i < raw.size(); i++)
        lowRaw.push_back(ppLower(noBlanks(raw[i])));

    // forms Quorvex writes otherwise or has not: their bytes
    if (m == "halt")
        return emit("db\t$76\t; halt"), res;
    if (m == "in" && (lowRaw == std::vector<std::string>{"f", "(c)"} || lowRaw == std::vector<std::string>{"(c)"}))
        return emit("db\t$ED, $70\t; in f, (c)"), res;
    if (m == "out" && lowRaw == std::vector<std::string>{"(c)", "0"})
        return emit("db\t$ED, $71\t; out (c), 0"), res;
    if (m == "ld" && lowRaw == std::vector<std::string>{"a", "r"})
        return emit("db\t$ED, $5F\t; ld a, r"), res;
    if (m == "ld" && lowRaw == std::vector<std::string>{"r", "a"})
        return emit("db\t$ED, $4F\t; ld r, a"), res;
    // Here the second af lacks its prime, and it is added. The spelling that has it takes the
    // ordinary path.
    if (m == "ex" && lowRaw.size() == 2 && lowRaw[0] == "af" && lowRaw[1] == "af")
        return emit("ex\taf, af'"), res;

    // the undocumented halves of ix and iy: the prefix, then the same
    // instruction on h or l
    std::string halfPrefix;
    for (std::string& r : lowRaw)
        if (undocumentedHalves.count(r)) {
            std::string p = (r[1] == 'x' || r == "ixh" || r == "ixl") ? "$DD" : "$FD";
            // One prefix applies to the whole instruction, so it can select ix or iy but not both.
            if (!halfPrefix.empty() && halfPrefix != p)
                return fail("'" + m + " " + st.args + "' mixes the halves of ix and iy");
            halfPrefix = p;
        }
    if (!halfPrefix.empty()) {
        std::vector<std::string> parts;
        for (size_t i = 0; i < raw.size(); i++) {
            const std::string& r = lowRaw[i];
            // The prefix would change these operands too: after $DD, h means ixh. An instruction
            // that needs the plain h, l or (hl) beside a half therefore cannot be encoded.
            if (r == "h" || r == "l" || r == "(hl)" || r.rfind("(ix", 0) == 0 || r.rfind("(iy", 0) == 0 || r == "ix" || r == "iy")
                return fail("'" + m + " " + st.args + "' has no encoding");
            if (undocumentedHalves.count(r))
                parts.push_back((r == "ixh" || r == "iyh" || r == "hx" || r == "hy") ? "h" : "l");
            else {
                auto o = tx.operand(raw[i], m, i);
                if (!o)
                    return fail("");
                parts.push_back(o->text);
            }
        }
        if (!mnemonics.count(m) || m == "ex" || m == "push" || m == "pop" || m == "jp")
            return fail("'" + m + " " + st.args + "' has no encoding");
        // The prefix byte must come directly before the instruction. "ld ixh, b" becomes db $DD
        // followed by "ld h, b".
        emit("db\t" + halfPrefix + "\t; " + m + " " + ppTrim(st.args));
        emit(m + "\t" + join(parts));
        return res;
    }

    for (size_t i = 0; i < raw.size(); i++) {
        auto o = tx.operand(raw[i], m, i);
        if (!o)
            return fail("");
        // Operands of rst, im, bit, set, res, jr and djnz are left unmasked: they are small fixed
        // choices, bit numbers or jump targets, not 8-bit or 16-bit data.
        if (o->kind == Op::Imm && m != "rst" && m != "im" && m != "bit" && m != "set" && m != "res" && m != "jr" &&
            m != "djnz") {
            // 8 bits after an 8-bit register or for the ALU, else 16
            bool wide = (m == "ld" && i == 1 && ops.size() == 1 && ops[0].kind == Op::Reg && ops[0].reg.size() == 2) ||
                        m == "jp" || m == "call" || (m == "ld" && ops.size() == 1 && ops[0].kind == Op::Mem);
            bool byte = !wide && (m != "ld" || (ops.size() == 1 && (ops[0].kind != Op::Reg || ops[0].reg.size() == 1)));
            if (byte || wide)
                o->text = tx.fit(raw[i], o->text, byte ? 8 : 16);
        }
        if (o->kind == Op::Reg && undocumentedHalves.count(o->reg))
            return fail("the undocumented register " + o->reg + " has no Quorvex form");
        ops.push_back(*o);
    }

    if ((m == "sll" || m == "sl1" || (m == "srl" && ops.size() == 1 && ops[0].kind == Op::Index))) {
        // The opcode is the base plus the register code, with 6 for memory. "sll b" gives $CB, $30
        // and "sll a" gives $CB, $37. srl comes here only with an index operand, where $38 plus 6
        // gives $3E.
        int base = m == "srl" ? 0x38 : 0x30;
        if (ops.size() == 1 && ops[0].kind == Op::Index) {
            std::string d = ops[0].disp.substr(1);
            // In the indexed form the displacement stands before the opcode: "srl (ix+5)" becomes
            // $DD, $CB, 5, $3E.
            emit("db\t" + std::string(ops[0].reg == "ix" ? "$DD" : "$FD") + ", $CB, " + d + ", " + hex2(base + 6) +
                 "\t; " + m + " " + ppTrim(st.args));
            return res;
        }
        if (ops.size() == 1 && (ops[0].kind == Op::Reg || ops[0].kind == Op::MemReg)) {
            // Of the register memory operands only (hl) has a code; the others get -1 and end in
            // the failure below.
            int r = ops[0].kind == Op::MemReg ? (ops[0].reg == "hl" ? 6 : -1) : regCode(ops[0].reg);
            if (r >= 0) {
                emit("db\t$CB, " + hex2(base + r) + "\t; " + m + " " + ppTrim(st.args));
                return res;
            }
        }
        return fail("cannot convert '" + m + " " + st.args + "'");
    }
    // and/or/xor/cp take no "a,"; add/adc/sub/sbc need it before an index
    if ((m == "and" || m == "or" || m == "xor" || m == "cp" || m == "sub") && ops.size() == 2 && ops[0].kind == Op::Reg &&
        ops[0].reg == "a" && m != "sub")
        ops.erase(ops.begin());
    // "add (ix+1)" becomes "add a, [ix+1]". With two operands the accumulator is already named, so
    // nothing is inserted.
    if ((m == "add" || m == "adc" || m == "sub" || m == "sbc") && ops.size() == 1 && ops[0].kind == Op::Index) {
        Op a;
        a.kind = Op::Reg;
        a.reg = "a";
        a.text = "a";
        ops.insert(ops.begin(), a);
    }
    // jp (hl), jp (ix): the jump, not a memory operand
    if (m == "jp" && ops.size() == 1 && ops[0].kind == Op::Index)
        ops[0].text = "[" + ops[0].reg + "]";
    if (m == "ld" && ops.size() == 2) {
        // ld hl, (nn) and ld (nn), hl in their three-byte forms
        if (ops[0].kind == Op::Reg && ops[0].reg == "hl" && ops[1].kind == Op::Mem) {
            res.usesCompat = true;
            // The macro takes the bare address, so the brackets that operand() added are cut off.
            // usesCompat is set only for these two loads.
            emit("ld_hl_mem\t" + ops[1].text.substr(1, ops[1].text.size() - 2));
            return res;
        }
        if (ops[1].kind == Op::Reg && ops[1].reg == "hl" && ops[0].kind == Op::Mem) {
            res.usesCompat = true;
            emit("ld_mem_hl\t" + ops[0].text.substr(1, ops[0].text.size() - 2));
            return res;
        }
    }
    if (m == "ld" && ops.size() == 2 && ((ops[0].kind == Op::Reg && ops[0].reg == "f") || (ops[1].kind == Op::Reg && ops[1].reg == "f")))
        return fail("ld with the register f has no encoding");
    std::vector<std::string> texts;
    for (const Op& o : ops)
        texts.push_back(o.text);
    // An instruction without operands, such as ret, is written without a trailing tab.
    emit(m + (texts.empty() ? "" : "\t" + join(texts)));
    if (!tx.error.empty())
        return fail("");
    return res;
}
