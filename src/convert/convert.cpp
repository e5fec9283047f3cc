/*
 * Turns a calculator assembly program into Quorvex sources, a Makefile and a report of what a
 * person must decide. convertProgram drives one Converter, whose run preprocesses the main file,
 * puts the lines of the units in program order, collects definitions, picks output names, looks
 * for the program header, and only then writes text. Writing recurses through includes, with
 * nameText and valueOf resolving names for the expression and statement translators. State such as
 * currentSeq, sectionOpen, ended, pcName and undefinedHere carries over from statement to
 * statement, so units have to be written in program order. What cannot be converted becomes a
 * marker in the text and a finding in the report.
 */
#include "convert/convert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "convert/cexpr.h"
#include "convert/translate.h"
#include "lexer/tokens.h"
#include "symbols/predefined.h"

namespace fs = std::filesystem;

namespace {
constexpr uint32_t ProgramOrigin = 0x9D93; // where the calculator puts a program's body
constexpr uint32_t ImageOrigin = 0x9D95;   // the first byte after the tokens $BB $6D
constexpr int MaxValueDepth = 64;          // equates that refer to equates
constexpr const char* OsIncludeName = "ti83plus.inc";
constexpr const char* CompatIncludeName = "ticompat.inc";

// Characters that need no quoting in a Makefile's names and in the shell.
bool plainNameChar(char c)
{
    // The cast matters: isalnum has undefined behaviour for a negative char, which a byte above
    // 127 can be. '$' and the quote are not in the list, so shellWord quotes words that hold them.
    return std::isalnum(static_cast<unsigned char>(c)) || std::string("_./+-,=@^").find(c) != std::string::npos;
}

// A file name in a Makefile's list of prerequisites: '$', '#' and blanks
// escaped; nullopt for what make cannot name there (wildcards, ':', ';',
// '%', '\\', control characters).
std::optional<std::string> makeWord(const std::string& name)
{
    std::string w;
    for (char c : name) {
        if (c == '$')
            w += "$$";
        else if (c == ' ' || c == '#')
            w += std::string("\\") + c;
        else if (std::string(":;%*?[]\\").find(c) != std::string::npos || static_cast<unsigned char>(c) < 32)
            return std::nullopt;
        else
            w += c;
    }
    return w;
}

// A word of a recipe: quoted for the shell when it holds more than plain
// characters, with '$' doubled for make.
std::string shellWord(const std::string& word)
{
    // An empty word counts as not plain, so it comes out as '' and still reaches the command as an
    // argument instead of vanishing.
    bool plain = !word.empty();
    for (char c : word)
        plain = plain && plainNameChar(c);
    if (plain)
        return word;
    std::string w = "'";
    // A quote inside the word closes the quoted part, adds an escaped quote and opens a new part:
    // it's becomes 'it'\''s'. Make turns "$$" back into one '$' before the shell sees the line.
    for (char c : word)
        w += c == '\'' ? std::string("'\\''") : c == '$' ? std::string("$$") : std::string(1, c);
    return w + "'";
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every word the assembler reads as a keyword, upper case.
const std::set<std::string>& quorvexKeywords()
{
    // The set is built on the first call and shared afterwards. Both tables end at a row whose
    // text is null. Rows that are not shaped like identifiers, such as operator signs, are left
    // out because a label could not clash with them.
    static const std::set<std::string> words = [] {
        std::set<std::string> w;
        for (const KeywordRow* table : {operatorKeywords, cpuKeywords})
            for (const KeywordRow* r = table; r->text; r++) {
                std::string t = r->text;
                bool ident = !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
                for (char c : t)
                    ident = ident && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
                if (ident)
                    w.insert(upper(t));
            }
        return w;
    }();
    return words;
}

// What the include says about one name, stored under its lower-case form. spellings holds the name
// as written at each definition, so an entry has at least one. value stays empty for a macro, and
// a later equate of the same name replaces an earlier one's value.
struct OsName {
    std::vector<std::string> spellings;
    std::optional<int64_t> value;
};

// The names of the project's include: equates with their values and macros.
std::map<std::string, OsName> readOsInclude(const std::string& text)
{
    std::map<std::string, OsName> names;
    size_t s = 0;
    while (s < text.size()) {
        size_t e = text.find('\n', s);
        if (e == std::string::npos)
            e = text.size();
        std::string line = text.substr(s, e - s);
        s = e + 1;
        // Only a line with an identifier in its first column can define a name here. Indented
        // lines, comments and directives are passed over.
        if (line.empty() || !(std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_'))
            continue;
        std::string cmt;
        line = ppSplitComment(line, cmt);
        size_t j = 0;
        while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_'))
            j++;
        std::string name = line.substr(0, j);
        std::string rest = ppTrim(line.substr(j));
        std::string lr = ppLower(rest);
        OsName* entry = nullptr;
        // "equs" also starts with "equ", so it is ruled out explicitly: its operand is text, not a
        // number. With "Foo EQU 5" the key is "foo", the spelling "Foo", and the text after the
        // three letters is read as the value. "Foo: macro" makes an entry without a value.
        if (lr.rfind("equ", 0) == 0 && lr.rfind("equs", 0) != 0) {
            entry = &names[ppLower(name)];
            entry->value = cxNumberValue(ppTrim(rest.substr(3)));
        } else if (lr.rfind(":", 0) == 0 && ppTrim(lr.substr(1)).rfind("macro", 0) == 0)
            entry = &names[ppLower(name)];
        if (entry)
            entry->spellings.push_back(name);
    }
    return names;
}

// What the program says about one name, keyed by its lower-case form in defs. The first definition
// fills in the fields and later ones only raise count, so count above 1 means that expr cannot be
// taken as the name's value. label, equate and macro exclude each other.
struct Def {
    std::string spelling;
    std::string out;       // the name in the Quorvex sources
    bool label = false;
    bool equate = false;
    bool macro = false;
    int count = 0;         // definitions
    size_t seq = 0;        // the first definition's place in the program
    std::string expr;      // an equate's expression as written
    bool pcRelative = false; // an equate of '$'
    std::string pcLabel;     // an equate whose value uses '$': the label that holds that address
    int file = 0, line = 0;
};

// Points at one line of one unit. Its index in flat is the line's place in the program, the number
// that Def::seq and currentSeq compare.
struct LineRef {
    int unit;
    size_t line;
};

// Holds the whole state of one conversion and is meant for a single run. mainFile, opt and fs are
// references, so the caller's objects have to outlive it.
struct Converter {
    const std::string& mainFile;
    const ConvertOptions& opt;
    const ConvertFileSystem& fs;
    PpResult pp;
    std::map<std::string, OsName> os;
    bool osIncluded = false;
    std::map<std::string, Def> defs;
    std::vector<LineRef> flat;
    std::map<std::pair<int, size_t>, size_t> seqOf;   // (unit, line) -> place
    std::map<std::pair<int, size_t>, int> tokenSkip;  // the .db/.dw holding the tokens
    std::set<std::pair<int, size_t>> headerOrg;       // the .org of the program header
    ConvertOutput out;
    std::set<std::string> undefinedReported;
    std::set<std::string> lateDefinesNoted;
    std::vector<std::string> undefinedHere; // names of the statement being written
    // The place of the line being written, set by writeUnit before each line. nameText needs it to
    // tell a use above a definition from one below.
    size_t currentSeq = 0;
    bool usesCompat = false;
    // True once a section line has been written. Code that emits bytes while this is still false
    // gets an implicit section first.
    bool sectionOpen = false;
    bool ended = false;
    // Counts the computations under way for each lower-case name, to stop definitions that lead
    // back to themselves. The extra key "@label" counts the nesting of refersToLabelOnce.
    std::map<std::string, int> evalDepth;

    Converter(const std::string& m, const ConvertOptions& o, const ConvertFileSystem& f) : mainFile(m), opt(o), fs(f) {}

    std::string fileName(int file) const
    {
        // An index outside the list falls back to the main file's name, so a finding can be
        // recorded even when the preprocessor listed no files.
        return file >= 0 && file < static_cast<int>(pp.files.size()) ? pp.files[file] : mainFile;
    }

    void finding(int file, int line, const std::string& why)
    {
        out.findings.push_back({fileName(file), line, why});
    }

    void flatten(int unit)
    {
        const PpUnit& u = pp.units[unit];
        for (size_t i = 0; i < u.lines.size(); i++) {
            seqOf[{unit, i}] = flat.size();
            flat.push_back({unit, i});
            if (u.lines[i].kind == PpLine::Include)
                flatten(u.lines[i].unit);
        }
    }

    void define(const std::string& name, bool label, size_t seq, int file, int line, const std::string& expr, bool pc)
    {
        // The first definition decides the spelling, kind, place and expression. Later ones only
        // count, which is how writeStatement knows to write "set" instead of "equ" and valueOf to
        // give no value.
        Def& d = defs[ppLower(name)];
        if (d.count == 0) {
            d.spelling = name;
            d.seq = seq;
            d.label = label;
            d.equate = !label;
            d.expr = expr;
            d.pcRelative = pc;
            d.file = file;
            d.line = line;
        }
        d.count++;
    }

    void collect()
    {
        for (size_t k = 0; k < flat.size(); k++) {
            const PpLine& l = pp.units[flat[k].unit].lines[flat[k].line];
            if (l.kind == PpLine::OsInclude)
                osIncluded = true;
            if (l.kind == PpLine::Equate)
                define(l.name, false, k, l.file, l.line, l.text, false);
            if (l.kind == PpLine::MacroDef) {
                define(l.name, false, k, l.file, l.line, "", false);
                // define knows only labels and equates, so a macro goes in as an equate and is
                // changed here. Left as an equate, it would be evaluated by valueOf and inlined by
                // nameText.
                Def& d = defs[ppLower(l.name)];
                d.equate = false;
                d.macro = true;
            }
            if (l.kind != PpLine::Code)
                continue;
            TxStatement st = txSplit(l.text, l.col0);
            if (st.label.empty())
                continue;
            // An equate of '$' alone names the current address, so it is recorded as a label and
            // later written as one. An equate that only uses '$', such as "len equ $-start", stays
            // an equate but gets a helper label, here __pc_len, to stand for the address of its
            // line.
            bool pc = st.equate && ppTrim(st.args) == "$";
            define(st.label, !st.equate || pc, k, l.file, l.line, st.args, pc);
            Def& d = defs[ppLower(st.label)];
            if (st.equate && !pc && d.count == 1 && usesPc(st.args))
                d.pcLabel = "__pc_" + st.label;
        }
    }

    bool usesPc(const std::string& expr) const
    {
        // Looks for a program counter token instead of searching the text for '$'. An expression
        // that cannot be split into tokens counts as not using it.
        std::vector<CxToken> toks;
        std::string e;
        if (!cxTokenize(expr, opt.dialect, toks, e))
            return false;
        for (const CxToken& t : toks)
            if (t.kind == CxToken::Pc)
                return true;
        return false;
    }

    bool nameTaken(const std::string& lower) const
    {
        return defs.count(lower) || os.count(lower);
    }

    // Gives each definition its name in the output. It needs the complete defs and os tables and
    // has to run before any text is written, because nameText returns Def::out.
    void chooseNames()
    {
        const std::set<std::string>& kw = quorvexKeywords();
        std::set<std::string> used;
        for (auto& [key, d] : defs) {
            std::string n;
            // Characters that cannot stand in an identifier become '_', and a name that is empty
            // or starts with a digit gets a leading '_': "a.b" is written "a_b" and "1up" is
            // written "_1up".
            for (char c : d.spelling)
                n += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
            if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0])))
                n = "_" + n;
            bool clash = kw.count(upper(n)) || isPredefinedName(n) || upper(n) == "R";
            (void)clash;
            // A keyword or predefined name cannot be redefined, and a macro must not share its
            // name with one in the include. Such names get '_' at the end, and more of them while
            // the result matches a name of the program, of the include or one given out earlier in
            // this loop.
            if (kw.count(upper(n)) || isPredefinedName(n) || (d.macro && osIncluded && os.count(key))) {
                std::string base = n;
                n = base + "_";
                while (nameTaken(ppLower(n)) || used.count(ppLower(n)))
                    n += "_";
            }
            if (n != d.spelling)
                out.notes.push_back("'" + d.spelling + "' is written '" + n + "'" +
                                    (kw.count(upper(d.spelling)) ? " (a Quorvex keyword)"
                                     : os.count(key)          ? " (a macro of the same name is in " + std::string(OsIncludeName) + ")"
                                                              : " (not a Quorvex name)"));
            used.insert(ppLower(n));
            d.out = n;
        }
    }

    // expr's value as the definition of key; a name met again while it is
    // being computed, or too deep a chain, has none
    std::optional<int64_t> valueOfDefinition(const std::string& key, const std::string& expr)
    {
        // With "a equ b" and "b equ a", computing a asks for b, which asks for a again; the count
        // for a is then 2 and this visit returns no value instead of recursing without end. The
        // size test limits long chains that do not repeat a name.
        if (++evalDepth[key] > 1 || evalDepth.size() > MaxValueDepth) {
            evalDepth[key]--;
            return std::nullopt;
        }
        std::string e;
        CxPtr node = cxParse(expr, opt.dialect, e);
        std::optional<int64_t> v;
        if (node)
            v = cxEvaluate(*node, [this](const std::string& n) { return valueOf(n); });
        if (--evalDepth[key] == 0)
            evalDepth.erase(key);
        return v;
    }

    // Looks a name up in the program's definitions, then in the include, then among the #defines
    // without parameters. A name the program defines ends the search even when it has no value:
    // labels and macros have none at conversion time, and neither does a name defined more than
    // once.
    std::optional<int64_t> valueOf(const std::string& name)
    {
        std::string key = ppLower(name);
        auto d = defs.find(key);
        if (d != defs.end()) {
            if (!d->second.equate || d->second.count > 1)
                return std::nullopt;
            return valueOfDefinition(key, d->second.expr);
        }
        auto o = os.find(key);
        if (o != os.end())
            return o->second.value;
        auto p = pp.defines.find(key);
        if (p != pp.defines.end() && !p->second.function)
            return valueOfDefinition(key, p->second.body);
        return std::nullopt;
    }

    // Tells whether an expression depends on an address, directly through '$' or a label, or
    // through equates that do. writeStatement uses the answer to choose between "equ" and "equs".
    // An expression that cannot be parsed counts as independent.
    bool refersToLabel(const std::string& expr)
    {
        if (usesPc(expr))
            return true;
        std::string e;
        CxPtr node = cxParse(expr, opt.dialect, e);
        if (!node)
            return false;
        std::vector<std::string> names;
        cxNames(*node, names);
        for (const std::string& n : names) {
            auto d = defs.find(ppLower(n));
            if (d != defs.end() && (d->second.label || (d->second.equate && refersToLabelOnce(d->second))))
                return true;
        }
        return false;
    }
    bool refersToLabelOnce(const Def& d)
    {
        // One counter serves all names, unlike the count per name in valueOfDefinition. Equates
        // that refer to each other therefore end here after MaxValueDepth levels, with the answer
        // false.
        if (++evalDepth["@label"] > MaxValueDepth) {
            evalDepth["@label"]--;
            return false;
        }
        bool r = refersToLabel(d.expr);
        if (--evalDepth["@label"] == 0)
            evalDepth.erase("@label");
        return r;
    }

    std::string inlineExpr(const std::string& expr)
    {
        std::string e;
        CxPtr node = cxParse(expr, opt.dialect, e);
        if (!node)
            return "0";
        // The parentheses keep the expression whole inside a larger one: with "n equ 1+2", a use
        // in n*2 has to read (1+2)*2, not 1+2*2.
        return "(" + cxEmit(*node, [this](const std::string& n) { return nameText(n); }) + ")";
    }

    std::string pcName; // what '$' is written as: '@', or the label of an equate's address

    // Gives the output text for a name met in an expression. It also changes state: an unknown
    // name is added to undefinedHere, so a caller clears that list before a statement and calls
    // reportUndefined after converting it.
    std::string nameText(const std::string& name)
    {
        if (name == "$")
            return pcName.empty() ? "@" : pcName;
        // The index counts from 0 and macro arguments in the output from 1, so the first parameter
        // is written \1.
        if (auto p = ppMacroParameterIndex(name))
            return "\\" + std::to_string(*p + 1);
        std::string key = ppLower(name);
        auto d = defs.find(key);
        if (d != defs.end()) {
            Def& df = d->second;
            // an equate used above its definition: Quorvex knows it only
            // from there on, so the use takes its value
            if (df.equate && df.seq > currentSeq && df.count == 1) {
                // The comparison with currentSeq is strict, so on the equate's own line its name
                // is still written as a name. When the value is known, the number replaces the
                // use.
                if (auto v = valueOf(name))
                    return std::to_string(*v);
                // An equate built on labels has no number yet, so its expression is written out at
                // the use. The count stops an equate that refers to itself; the inner use then
                // falls through to the plain name.
                if (++evalDepth[key] <= 1) {
                    // A '$' in the inlined expression means the address of the equate's line, not
                    // of the use, so pcName points to the equate's helper label meanwhile. The
                    // former value is restored because one inlined equate can contain another.
                    std::string saved = pcName;
                    pcName = df.pcLabel;
                    std::string t = inlineExpr(df.expr);
                    pcName = saved;
                    evalDepth.erase(key);
                    return t;
                }
            }
            return df.out;
        }
        auto o = os.find(key);
        if (o != os.end() && osIncluded) {
            // A use spelled like one of the include's definitions keeps its spelling. A use that
            // differs in case is written as the first spelling found there.
            for (const std::string& s : o->second.spellings)
                if (s == name)
                    return s;
            return o->second.spellings.front();
        }
        auto p = pp.defines.find(key);
        if (p != pp.defines.end() && !p->second.function && ++evalDepth[key] <= 1) {
            // a #define used above its #define line: the dialect looks the
            // name up again in its second pass
            std::string t = inlineExpr(p->second.body);
            evalDepth.erase(key);
            // The note is added at the first such use only, however often the name appears.
            if (lateDefinesNoted.insert(key).second)
                out.notes.push_back("'" + p->second.spelling + "' is used above its #define line: the uses take its value " +
                                    t + ", as the dialect looks the name up again in its second pass");
            return t;
        }
        // The unknown name is still written as it stands. reportUndefined later puts a marker
        // above the statement that holds it.
        undefinedHere.push_back(name);
        return name;
    }

    // Bundles what the statement translator needs. The callbacks capture this and look names up
    // when they are called, so currentSeq and pcName apply as they are at that moment, not as they
    // were when the context was made.
    TxContext context()
    {
        TxContext cx;
        cx.dialect = opt.dialect;
        cx.name = [this](const std::string& n) { return nameText(n); };
        cx.value = [this](const std::string& n) { return valueOf(n); };
        cx.bcallMacro = osIncluded;
        return cx;
    }

    std::optional<int64_t> evaluate(const std::string& expr)
    {
        std::string e;
        CxPtr node = cxParse(expr, opt.dialect, e);
        if (!node)
            return std::nullopt;
        return cxEvaluate(*node, [this](const std::string& n) { return valueOf(n); });
    }

    // Tells which operations count as putting bytes into the program, from instructions to data,
    // fill and call macros. op has to be in lower case. findHeader uses it to find the first
    // bytes, writeStatement to decide whether a section must be open.
    static bool emitsBytes(const std::string& op)
    {
        return txIsMnemonic(op) || op == ".db" || op == ".byte" || op == ".text" || op == "db" || op == ".dw" ||
               op == ".word" || op == "dw" || op == ".fill" || op == ".block" || op == ".ds" || op == "ds" ||
               op == "bcall" || op == "b_call" || op == "bjump" || op == "b_jump" || op == "defb" || op == "defw";
    }

    // the program header: .org $9D93 and then the tokens $BB $6D
    void findHeader()
    {
        for (size_t k = 0; k < flat.size(); k++) {
            const PpLine& l = pp.units[flat[k].unit].lines[flat[k].line];
            if (l.kind != PpLine::Code)
                continue;
            TxStatement st = txSplit(l.text, l.col0);
            if (st.op != ".org" && st.op != "org") {
                if (emitsBytes(st.op) || l.kind == PpLine::Incbin)
                    return; // bytes before any .org: no header
                continue;
            }
            // The first .org decides. An origin without a value compares unequal as well, so an
            // unresolved one also means that there is no header.
            if (evaluate(st.args) != ProgramOrigin)
                return;
            for (size_t j = k + 1; j < flat.size(); j++) {
                const PpLine& n = pp.units[flat[j].unit].lines[flat[j].line];
                // The bytes of an included binary or a macro call are not examined here, so the
                // tokens cannot be recognised in them and the search ends without a header.
                if (n.kind == PpLine::Incbin || n.kind == PpLine::MacroCall)
                    return;
                if (n.kind != PpLine::Code)
                    continue;
                TxStatement s2 = txSplit(n.text, n.col0);
                if (!emitsBytes(s2.op)) {
                    if (s2.op == ".org" || s2.op == "org")
                        return;
                    continue;
                }
                std::vector<std::string> items = ppSplitTop(s2.args, ',');
                // Both spellings of the tokens are accepted. In ".db $BB, $6D" they take two
                // items, in ".dw $6DBB" one, because a Z80 word is stored low byte first.
                // tokenSkip keeps that number for writeStatement, so data after the tokens on the
                // same line is still converted.
                if ((s2.op == ".db" || s2.op == ".byte" || s2.op == "db") && items.size() >= 2 &&
                    evaluate(items[0]) == 0xBB && evaluate(items[1]) == 0x6D) {
                    headerOrg.insert({flat[k].unit, flat[k].line});
                    tokenSkip[{flat[j].unit, flat[j].line}] = 2;
                } else if ((s2.op == ".dw" || s2.op == ".word" || s2.op == "dw") && !items.empty() &&
                           evaluate(items[0]) == 0x6DBB) {
                    headerOrg.insert({flat[k].unit, flat[k].line});
                    tokenSkip[{flat[j].unit, flat[j].line}] = 1;
                }
                return;
            }
            return;
        }
    }

    // ---- writing ------------------------------------------------------

    fs::path root;
    std::map<int, std::string> outName;          // file -> relative output name
    // Shared by converted sources and copied binaries, so that a name given out by relativeName is
    // not given out again by copyName, or the other way round.
    std::map<std::string, int> namesTaken;       // relative output names in use
    std::map<std::string, std::string> copyNames; // binary's absolute path -> output name
    std::map<int, std::vector<std::pair<std::string, std::string>>> fileTexts; // file -> (text, name)

    std::string relativeName(int file)
    {
        // A file keeps the name it got first, so later includes of it start from the same name.
        auto it = outName.find(file);
        if (it != outName.end())
            return it->second;
        fs::path p = fs::absolute(fs::path(fileName(file))).lexically_normal();
        fs::path rel = p.lexically_relative(baseOf(file));
        // a name that would lead out of the output folder keeps only its last part
        if (rel.empty() || rel.is_absolute() || rel.generic_string().rfind("..", 0) == 0)
            rel = p.filename();
        // For "main.z80" the candidates are "main.asm", then "main.z80.asm", then "main.z80_2.asm"
        // and so on. The second form keeps two files apart that differ only in their extension.
        fs::path asmName = rel;
        asmName.replace_extension(".asm");
        std::string n = asmName.generic_string();
        if (namesTaken.count(n))
            n = rel.generic_string() + ".asm";
        for (int k = 2; namesTaken.count(n); k++)
            n = rel.generic_string() + "_" + std::to_string(k) + ".asm";
        namesTaken[n]++;
        outName[file] = n;
        return n;
    }

    // The folder a file's output name is relative to: the base recorded for that file, or else
    // root. run has to set root before the first name is asked for.
    fs::path baseOf(int file) const
    {
        if (file >= 0 && file < static_cast<int>(pp.fileBases.size()) && !pp.fileBases[file].empty())
            return fs::absolute(fs::path(pp.fileBases[file])).lexically_normal();
        return root;
    }

    // a binary's name in the output folder; two different files never share one
    std::string copyName(const std::string& path, int fromFile)
    {
        // The absolute, normalised path is the key, so one binary reached through different
        // relative paths is copied once under one name.
        fs::path p = fs::absolute(fs::path(path)).lexically_normal();
        auto known = copyNames.find(p.generic_string());
        if (known != copyNames.end())
            return known->second;
        fs::path base = baseOf(fromFile);
        fs::path rel = p.lexically_relative(base);
        if (rel.empty() || rel.is_absolute() || rel.generic_string().rfind("..", 0) == 0)
            rel = p.filename();
        std::string r = rel.generic_string();
        // A taken name gets a number before its extension: "gfx/a.bin" becomes "gfx/a_2.bin", then
        // "gfx/a_3.bin".
        for (int k = 2; namesTaken.count(r); k++)
            r = (rel.parent_path() / (rel.stem().string() + "_" + std::to_string(k) + rel.extension().string())).generic_string();
        namesTaken[r]++;
        copyNames[p.generic_string()] = r;
        return r;
    }

    static void addComment(std::string& line, const std::string& comment)
    {
        if (comment.empty())
            return;
        line += (line.empty() ? "" : "\t") + comment;
    }

    // Replaces a statement by a marker with the reason, keeps its text below as a comment, and
    // records the same reason as a finding, so the source and the report tell the same story.
    void emitMarker(std::vector<std::string>& text, const PpLine& l, const std::string& why, const std::string& original)
    {
        text.push_back(std::string(ConvertMarker) + " " + why);
        text.push_back("; " + original);
        finding(l.file, l.line, why);
    }

    void openSection(std::vector<std::string>& text, const PpLine& l, const std::string& name, int64_t origin)
    {
        char buf[64];
        // The origin is cut to 16 bits, the address range of the processor. The names passed in
        // are "main" and "org_" with four digits, which fit the buffer.
        std::snprintf(buf, sizeof buf, "\tsection\t\"%s\", code[$%04X]", name.c_str(), static_cast<unsigned>(origin & 0xFFFF));
        text.push_back(buf);
        sectionOpen = true;
        (void)l;
    }

    // one unit's text; content tells whether it holds anything but comments
    std::string writeUnit(int unit, bool& content)
    {
        std::vector<std::string> text;
        content = false;
        const PpUnit& u = pp.units[unit];
        for (size_t i = 0; i < u.lines.size(); i++) {
            const PpLine& l = u.lines[i];
            currentSeq = seqOf[{unit, i}];
            // ended stays set for the rest of the program, so an .end inside an included unit also
            // stops the units that include it. Code lines after it are kept as comments and lines
            // of other kinds are dropped.
            if (ended) {
                if (l.kind == PpLine::Code)
                    text.push_back(";| " + l.text);
                continue;
            }
            switch (l.kind) {
            case PpLine::Comment:
                text.push_back(l.text);
                continue;
            case PpLine::Marker:
                content = true;
                text.push_back(std::string(ConvertMarker) + " " + l.reason);
                text.push_back("; " + l.text);
                continue;
            case PpLine::OsInclude:
                content = true;
                text.push_back(std::string("\tinclude\t\"") + OsIncludeName + "\"\t; the project's include, for " + l.text);
                continue;
            case PpLine::Include: {
                bool childContent = false;
                // The child is written before its include line, so a section it opens or an .end
                // it holds already applies to the lines that follow here.
                std::string childText = writeUnit(l.unit, childContent);
                int f = pp.units[l.unit].file;
                if (!childContent) {
                    text.push_back("; include \"" + fileName(f) + "\": nothing to assemble from this reading");
                    continue;
                }
                content = true;
                std::string name;
                // A file included twice can read differently each time, for example under other
                // #defines. A reading with the same text as an earlier one reuses that output
                // file; a different one needs a file of its own.
                for (auto& [t, n] : fileTexts[f])
                    if (t == childText)
                        name = n;
                if (name.empty()) {
                    name = relativeName(f);
                    if (!fileTexts[f].empty()) {
                        fs::path p(name);
                        // relativeName returns the same name for each reading, so the later ones
                        // are numbered: after "lib.asm" the second different reading becomes
                        // "lib_2.asm".
                        name = (p.parent_path() / (p.stem().string() + "_" + std::to_string(fileTexts[f].size() + 1) + ".asm")).generic_string();
                    }
                    fileTexts[f].push_back({childText, name});
                    out.files.push_back({name, childText, {}});
                }
                text.push_back("\tinclude\t\"" + name + "\"");
                continue;
            }
            case PpLine::Incbin: {
                content = true;
                std::string name = copyName(l.text, l.file);
                bool have = false;
                for (const ConvertFile& f : out.files)
                    have = have || f.path == name;
                // An entry with copyFrom set has no text of its own: it names the binary to copy.
                // The search above keeps a binary that is included several times to one entry.
                if (!have)
                    out.files.push_back({name, {}, l.text});
                if (!sectionOpen)
                    openImplicitSection(text, l);
                std::string line = "\tincbin\t\"" + name + "\"";
                addComment(line, l.comment);
                text.push_back(line);
                continue;
            }
            case PpLine::Equate: {
                content = true;
                undefinedHere.clear();
                std::string line = nameText(l.name) + "\tequ\t" + inlineOrPlain(l.text);
                addComment(line, l.comment);
                text.push_back(line);
                continue;
            }
            case PpLine::MacroDef:
                content = true;
                writeMacro(text, l);
                continue;
            case PpLine::MacroCall: {
                content = true;
                // What the macro expands to is not examined here, so a section is opened before
                // the call in case it emits bytes.
                if (!sectionOpen)
                    openImplicitSection(text, l);
                undefinedHere.clear();
                std::vector<std::string> args;
                for (const std::string& a : l.args)
                    args.push_back(inlineOrPlain(a));
                std::string line = "\t" + nameText(l.name);
                for (size_t k = 0; k < args.size(); k++)
                    line += (k ? ", " : "\t") + args[k];
                // The markers have to be added before the call itself, so that they stand above
                // the line they are about.
                reportUndefined(text, l);
                addComment(line, l.comment);
                text.push_back(line);
                continue;
            }
            case PpLine::Condition: {
                content = true;
                std::string line = "\t" + l.text;
                addComment(line, l.comment);
                text.push_back(line);
                continue;
            }
            case PpLine::Code:
                break;
            }
            content = true;
            writeStatement(text, unit, i, l);
        }
        std::string s;
        for (const std::string& t : text)
            s += t + "\n";
        return s;
    }

    std::string inlineOrPlain(const std::string& expr)
    {
        std::string e;
        CxPtr node = cxParse(expr, opt.dialect, e);
        // Text that does not parse passes through unchanged, so an argument that is not an
        // expression survives. Unlike inlineExpr this adds no parentheses, because the result
        // stands alone as an operand or argument.
        if (!node)
            return expr;
        return cxEmit(*node, [this](const std::string& n) { return nameText(n); });
    }

    void openImplicitSection(std::vector<std::string>& text, const PpLine& l)
    {
        // the dialect assembles such code from address 0 and writes no
        // tokens: the converted program's bytes differ
        const std::string why = "code before any .org: the dialect assembles it from address 0; here it is placed at "
                                "$9D95 after the tokens $BB $6D that the linker writes";
        text.push_back(std::string(ConvertMarker) + " " + why);
        finding(l.file, l.line, why);
        text.push_back("\tsection\t\"main\", code\t; the program had no .org $9D93 with the tokens $BB $6D");
        sectionOpen = true;
    }

    // Converts one code statement. The result gathers in lines, or a reason in marker; if there is
    // a marker at the end, it replaces whatever lines were gathered. Section lines and the
    // warnings for them go straight into text and so stand above the statement's own lines.
    void writeStatement(std::vector<std::string>& text, int unit, size_t index, const PpLine& l)
    {
        TxStatement st = txSplit(l.text, l.col0);
        undefinedHere.clear();
        if (st.firstColumnOp) {
            // a label or a misplaced instruction: the bytes differ, so a person decides
            const std::string why = "'" + st.opText + "' starts in the first column, where the dialect reads a label: "
                                    "converted as the instruction";
            text.push_back(std::string(ConvertMarker) + " " + why);
            finding(l.file, l.line, why);
        }
        std::vector<std::string> lines;
        std::string marker;
        TxContext cx = context();
        std::string label = st.label.empty() ? "" : nameText(st.label);
        if (st.equate) {
            Def& d = defs[ppLower(st.label)];
            if (d.pcRelative) {
                lines.push_back(label + ":");
            } else {
                std::string err;
                // For "len equ $-start" the line "__pc_len:" comes first and fixes the address,
                // and '$' in the expression is then written as __pc_len. Left as '@', it would
                // mean another address wherever the expression is written out again.
                if (!d.pcLabel.empty())
                    lines.push_back(d.pcLabel + ":\t; the address of " + label);
                pcName = d.pcLabel;
                auto e = txExpression(st.args, cx, err);
                // Has to be cleared before the next statement, or a '$' there would be written as
                // this equate's label.
                pcName.clear();
                if (!e)
                    marker = err;
                else if (d.count > 1)
                    lines.push_back(label + "\tset\t" + *e);
                else if (refersToLabel(st.args))
                    lines.push_back(label + "\tequs\t\"(" + *e + ")\"");
                else
                    lines.push_back(label + "\tequ\t" + *e);
                if (d.count > 1 && refersToLabel(st.args))
                    marker = "'" + st.label + "' is set more than once to a value of labels";
            }
        } else if (st.op == ".org" || st.op == "org") {
            auto v = evaluate(st.args);
            // The header's .org is at $9D93, but the section starts at $9D95: the linker writes
            // the two token bytes, and the data line that held them is converted without them.
            if (headerOrg.count({unit, index})) {
                openSection(text, l, "main", ImageOrigin);
                lines.push_back("; .org " + st.args + " and the tokens $BB $6D: the linker writes the tokens");
            } else if (!v)
                marker = ".org " + st.args + " has no value at conversion time";
            else {
                if (headerOrg.empty() && !sectionOpen && *v == ImageOrigin) {
                    // the linker writes the tokens before $9D95, which the original does not hold
                    const std::string why = ".org " + st.args + " without the tokens $BB $6D at $9D93: the linker writes them, "
                                            "so the program gains two bytes";
                    text.push_back(std::string(ConvertMarker) + " " + why);
                    finding(l.file, l.line, why);
                }
                char buf[32];
                // An .org $C000, for example, opens the section "org_C000" at $C000.
                std::snprintf(buf, sizeof buf, "org_%04X", static_cast<unsigned>(*v & 0xFFFF));
                openSection(text, l, buf, *v);
                out.notes.push_back(fileName(l.file) + ":" + std::to_string(l.line) + ": .org " + st.args +
                                    " is a section at that origin; the linker places it there and fills a gap before it");
            }
            // The section line is already in text, so a label on the .org line comes after it and
            // marks the start of the new section.
            if (!label.empty())
                lines.push_back(label + ":");
        } else if (st.op == ".end") {
            lines.push_back("; .end: the rest of the program is not assembled");
            ended = true;
        } else if (st.op.empty()) {
            lines.push_back(label + ":");
        } else if (!st.label.empty() && !(std::isalpha(static_cast<unsigned char>(st.op[0])) || st.op[0] == '.' ||
                                           st.op[0] == '_' || st.op[0] == '#')) {
            // a name run into an operator: no assembler of the dialects reads it
            marker = "'" + st.label + st.opText + (st.args.empty() ? "" : " " + st.args) + "': '" + st.label +
                     "' followed by '" + st.opText + "'";
        } else {
            auto skip = tokenSkip.find({unit, index});
            TxResult r = txOperation(st, cx, skip == tokenSkip.end() ? 0 : skip->second);
            if (!r.marker.empty())
                marker = r.marker;
            else {
                usesCompat = usesCompat || r.usesCompat;
                // An operation that produced no lines, such as a data line that held nothing but
                // the tokens, does not open a section.
                if (!r.lines.empty() && !sectionOpen && emitsBytes(st.op))
                    openImplicitSection(text, l);
                lines = r.lines;
                if (!label.empty()) {
                    // Converted instructions start with a tab, so the label can go in front on the
                    // same line: "start:" and "\tld a, b" become "start:\tld a, b". If the first
                    // line starts otherwise, or there is none, the label gets its own line.
                    if (lines.empty() || lines[0].rfind("\t", 0) != 0)
                        lines.insert(lines.begin(), label + ":");
                    else
                        lines[0] = label + ":" + lines[0];
                }
            }
        }
        // Returning here also skips reportUndefined, so a statement replaced by a marker does not
        // get more markers for its names. The next statement clears the list.
        if (!marker.empty()) {
            emitMarker(text, l, marker, l.text);
            return;
        }
        reportUndefined(text, l);
        if (!lines.empty())
            addComment(lines[0], l.comment);
        else if (!l.comment.empty())
            lines.push_back(l.comment);
        for (const std::string& s : lines)
            text.push_back(s);
    }

    // Writes a macro definition, with l.args holding the statements of its body. Each statement is
    // converted on its own, so one that fails becomes a marker while the others stay. Findings
    // from the body carry the line of the definition.
    void writeMacro(std::vector<std::string>& text, const PpLine& l)
    {
        std::string head = nameText(l.name) + ":\tmacro";
        addComment(head, l.comment);
        text.push_back(head);
        TxContext cx = context();
        for (const std::string& stmt : l.args) {
            undefinedHere.clear();
            size_t j = 0;
            while (j < stmt.size() && (std::isalnum(static_cast<unsigned char>(stmt[j])) || stmt[j] == '_'))
                j++;
            if (pp.quorvexMacros.count(ppLower(stmt.substr(0, j)))) {
                // a call of another macro written out
                std::string line = "\t" + nameText(stmt.substr(0, j));
                std::string rest = ppTrim(stmt.substr(j));
                // The dialect's call has its arguments in parentheses, the written one has them
                // after a tab: "put(a, b)" becomes "\tput\ta, b", with each argument converted and
                // each name replaced by its output form.
                if (rest.size() >= 2 && rest[0] == '(' && rest.back() == ')') {
                    size_t k = 0;
                    for (const std::string& a : ppSplitTop(rest.substr(1, rest.size() - 2), ','))
                        if (!ppTrim(a).empty())
                            line += (k++ ? ", " : "\t") + inlineOrPlain(ppTrim(a));
                }
                reportUndefined(text, l);
                text.push_back(line);
                continue;
            }
            // Passing false for the first column keeps the first word of a body statement from
            // being read as a label because of its position.
            TxStatement st = txSplit(stmt, false);
            TxResult r = txOperation(st, cx);
            if (!r.marker.empty()) {
                emitMarker(text, l, r.marker, stmt);
                continue;
            }
            usesCompat = usesCompat || r.usesCompat;
            reportUndefined(text, l);
            for (const std::string& s : r.lines)
                text.push_back(s);
        }
        text.push_back("\tendm");
    }

    void reportUndefined(std::vector<std::string>& text, const PpLine& l)
    {
        // One statement can use a name several times, perhaps in different case; the set of
        // lower-case names limits that to one marker. The list is emptied at the end, so no name
        // is blamed on a later line.
        std::set<std::string> seen;
        for (const std::string& n : undefinedHere) {
            if (!seen.insert(ppLower(n)).second)
                continue;
            std::string why = "'" + n + "' is defined neither by the program nor by " +
                              (osIncluded ? std::string(OsIncludeName) : std::string("an include"));
            text.push_back(std::string(ConvertMarker) + " " + why);
            finding(l.file, l.line, why);
        }
        undefinedHere.clear();
    }

    // The order of the steps matters. The include is read before names are chosen, as they are
    // compared with it; flatten fills the list that collect and findHeader walk; and findHeader
    // evaluates expressions, which needs the collected definitions.
    void run()
    {
        PpOptions po;
        po.dialect = opt.dialect;
        po.includeDirs = opt.includeDirs;
        po.defines = opt.defines;
        po.osIncludeNames = {OsIncludeName};
        // Lets the preprocessor ask whether a name can be used in Quorvex as it stands, by the
        // same keyword and predefined name tests that chooseNames applies.
        po.usableName = [](const std::string& n) {
            return !n.empty() && !quorvexKeywords().count(upper(n)) && !isPredefinedName(n);
        };
        pp = preprocess(mainFile, po, fs);
        for (const PpFinding& f : pp.findings)
            finding(f.file, f.line, f.reason);
        // Without a usable reading there is nothing to write. mainSource stays empty, so finish
        // fills in the name, status and report but adds no files.
        if (!pp.ok) {
            finish();
            return;
        }
        if (auto inc = fs.read(opt.includeFolder + OsIncludeName))
            os = readOsInclude(*inc);
        for (const std::string& sw : pp.switches)
            out.switches.push_back(sw);
        for (const std::string& sw : pp.switches)
            out.notes.push_back("#ifdef " + sw + " is left to the assembler as an IF block: make FLAGS=-d" + sw +
                                " builds the program with " + sw + " defined");
        flatten(0);
        collect();
        if (osIncluded && os.empty())
            finding(0, 0, std::string("the project's ") + OsIncludeName + " was not found in '" + opt.includeFolder + "'");
        chooseNames();
        findHeader();
        // the output's root: the folder that holds every file read
        root = fs::absolute(fs::path(pp.files[0])).lexically_normal().parent_path();
        for (size_t i = 0; i < pp.files.size(); i++) {
            if (!pp.fileBases[i].empty())
                continue;
            const std::string& f = pp.files[i];
            fs::path p = fs::absolute(fs::path(f)).lexically_normal().parent_path();
            // Moves up until the file's folder lies inside root. With "/p/src/main.z80" and
            // "/p/lib/a.inc" root goes from "/p/src" to "/p", and the outputs are named
            // "src/main.asm" and "lib/a.asm". Files with a base of their own do not take part.
            while (!root.empty() && p.lexically_relative(root).generic_string().rfind("..", 0) == 0)
                root = root.parent_path();
        }
        bool content = false;
        std::string mainText = writeUnit(0, content);
        // The main file gets its name last, after the included ones. If "main.z80" includes
        // "main.inc", the included file takes "main.asm" and the main one becomes "main.z80.asm".
        out.mainSource = relativeName(0);
        std::string head = "; " + out.mainSource + ": converted by quorvex-convert from " +
                           fs::path(pp.files[0]).filename().string() + " (dialect " +
                           dialectRules(opt.dialect).name + ")\n";
        // Whether the compatibility include is needed is known only once all statements are
        // converted, so the head is put together after the text it precedes.
        if (usesCompat)
            head += std::string("\tinclude\t\"") + CompatIncludeName +
                    "\"\t; ld_hl_mem, ld_mem_hl: the three-byte ld hl, (nn) and ld (nn), hl\n";
        // Included files are already in the list, so the main source is inserted in front of them.
        out.files.insert(out.files.begin(), {out.mainSource, head + mainText, {}});
        finish();
    }

    std::string programName()
    {
        std::string n = opt.name;
        if (n.empty()) {
            for (char c : upper(fs::path(mainFile).stem().string()))
                if (std::isalnum(static_cast<unsigned char>(c)))
                    n += c;
            if (n.size() > 8)
                n.resize(8);
            // The result is at most 8 characters and starts with a letter. "3d-maze.z80" gives
            // "3DMAZE" and then "P3DMAZE"; a stem without letters or digits gives "P". A name from
            // the options is used as given.
            if (n.empty() || !std::isalpha(static_cast<unsigned char>(n[0])))
                n = "P" + n.substr(0, 7);
        }
        return n;
    }

    void finish()
    {
        out.name = programName();
        out.status = out.findings.empty() ? 0 : 1;
        // The report is made before the early return, so a failed preprocessing still delivers one
        // in out.report.
        out.report = convertReportText(out, mainFile, opt);
        if (out.mainSource.empty())
            return;
        std::string mk;
        mk += "# Makefile: assembles and links " + out.name + ".8xp (made by quorvex-convert)\n";
        mk += "QUORVEX ?= quorvex\nQUORVEX_LINK ?= quorvex-link\n";
        mk += "# FLAGS: more options of the assembler, such as -dNAME for an #ifdef NAME left to it\nFLAGS ?=\n";
        mk += "INCLUDE ?= " + shellWord(opt.includeFolder) + "\n";
        mk += "NAME = " + out.name + "\n";
        std::string sources, data;
        // Runs before the Makefile and the report join the list, so neither becomes a
        // prerequisite. Entries with copyFrom are binaries and go to DATA, the others to SOURCES.
        for (const ConvertFile& f : out.files) {
            auto w = makeWord(f.path);
            if (!w)
                out.findings.push_back({f.path, 0, "the Makefile cannot name the file '" + f.path + "': rename it"});
            (f.copyFrom.empty() ? sources : data) += " " + w.value_or("");
        }
        // The loop above can add findings for file names that make cannot express, after the
        // status and report were set, so both are made again.
        if (!out.findings.empty()) {
            out.status = 1;
            out.report = convertReportText(out, mainFile, opt);
        }
        mk += "SOURCES =" + sources;
        mk += "\nDATA =" + data;
        mk += "\n\nall: $(NAME).8xp\n\n";
        mk += "$(NAME).8xp: $(NAME).o\n\t$(QUORVEX_LINK) -n $(NAME) -o $@ $(NAME).o\n\n";
        // The object depends on the included sources and binaries too, so a change to one of them
        // assembles the program again. Only the main source is passed to the assembler, which
        // reaches the others through their include lines.
        mk += "$(NAME).o: $(SOURCES) $(DATA)\n\t$(QUORVEX) -w $(FLAGS) -i$(INCLUDE) -o$@ " + shellWord(out.mainSource) + "\n\n";
        mk += "clean:\n\trm -f $(NAME).o $(NAME).8xp\n\n.PHONY: all clean\n";
        out.files.push_back({"Makefile", mk, {}});
        out.files.push_back({ConvertReportName, out.report, {}});
    }
};
} // namespace

// Builds the text from its arguments alone, so it can be called again whenever findings or notes
// have been added.
std::string convertReportText(const ConvertOutput& out, const std::string& mainFile, const ConvertOptions& opt)
{
    std::string r = "quorvex-convert report for " + mainFile + " (dialect " + dialectRules(opt.dialect).name + ": " +
                    dialectRules(opt.dialect).summary + ")\n";
    if (out.findings.empty())
        r += "Needs a person: nothing.\n";
    else {
        // a finding of the whole program (line 0) has no line to mark
        r += "Needs a person (" + std::to_string(out.findings.size()) + "; each at a line above 0 is marked '" +
             ConvertMarker + "' there in the converted sources):\n";
        for (const ConvertFinding& f : out.findings)
            r += "  " + f.file + ":" + std::to_string(f.line) + ": " + f.reason + "\n";
    }
    if (!out.notes.empty()) {
        r += "Notes:\n";
        for (const std::string& n : out.notes)
            r += "  " + n + "\n";
    }
    return r;
}

// For a caller that changes the findings or notes after the conversion: renews out.report and the
// report's entry in out.files, which would otherwise keep the old text. If there is no such entry,
// only out.report changes. The status and the Makefile are left as they are.
void convertUpdateReport(ConvertOutput& out, const std::string& mainFile, const ConvertOptions& opt)
{
    out.report = convertReportText(out, mainFile, opt);
    for (ConvertFile& f : out.files)
        if (f.path == ConvertReportName)
            f.text = out.report;
}

ConvertOutput convertProgram(const std::string& mainFile, const ConvertOptions& options, const ConvertFileSystem& fs)
{
    Converter c(mainFile, options, fs);
    c.run();
    // The inputs are the source files the preprocessor lists plus the binaries to be copied, so a
    // caller can tell what the result was made from.
    c.out.inputs = c.pp.files;
    for (const ConvertFile& f : c.out.files)
        if (!f.copyFrom.empty())
            c.out.inputs.push_back(f.copyFrom);
    // A member of a local object is not moved on return by itself; without std::move the whole
    // output would be copied.
    return std::move(c.out);
}
