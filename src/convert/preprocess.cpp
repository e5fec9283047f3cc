/*
 * Turns a main file and what it includes into units of typed lines, doing the work of the
 * dialect's preprocessor. The whole reading runs twice with a fresh state: the first run counts
 * how macros, defines and #ifdef names are used, and the second writes the suitable ones as
 * Quorvex macros, equates and IF blocks. In a run, a file is split into lines, directives are
 * handled, and statements go through define expansion and then macro calls, whose bodies come back
 * in as lines. Defines, units and limit counters are shared through that recursion, so results
 * depend on reading order.
 */
#include "convert/preprocess.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "convert/cexpr.h"

namespace fs = std::filesystem;

// A folder or a missing path gives nullopt, because the error code takes the failure instead of an
// exception. Binary mode keeps the bytes as they are, so a '\r' reaches the line code and is
// stripped there. An empty file is not a failure: it gives an empty string.
std::optional<std::string> ConvertFileSystem::read(const std::string& path) const
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An empty folder name means the current folder, and one that cannot be opened gives an empty
// list. The names are sorted because directory order is unspecified; without it, findInclude could
// pick a different file from one system to the next when two names differ only in case.
std::vector<std::string> ConvertFileSystem::list(const std::string& folder) const
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder.empty() ? "." : folder, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The index counts from 0 and the name from 1, so index 0 gives __qvx_arg1__.
// ppMacroParameterIndex must be kept in step with this form.
std::string ppMacroParameter(size_t index)
{
    return "__qvx_arg" + std::to_string(index + 1) + "__";
}

// Reverses ppMacroParameter for the digits 1 to 9. The prefix has 9 characters and the tail 2, so
// __qvx_arg1__ is the shortest form at 12 characters and gives 0, while __qvx_arg10__ leaves two
// digits in the middle and is refused.
std::optional<size_t> ppMacroParameterIndex(const std::string& name)
{
    if (name.size() < 12 || name.rfind("__qvx_arg", 0) != 0 || name.compare(name.size() - 2, 2, "__") != 0)
        return std::nullopt;
    std::string d = name.substr(9, name.size() - 11);
    if (d.size() != 1 || d[0] < '1' || d[0] > '9')
        return std::nullopt;
    return static_cast<size_t>(d[0] - '1');
}

std::string ppLower(std::string s)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips '\r' along with blanks and tabs, so lines from files with CR LF endings compare equal to
// the others. A text of blanks alone gives an empty string.
std::string ppTrim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        b--;
    return s.substr(a, b - a);
}

namespace {
// The dot is no word character. Code that must accept names such as .db therefore tests for it
// separately, and a scan over word characters finds length 0 there.
bool wordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The length of a character constant at s[i] ('x' or '\x'), 0 when there
// is none; after "af" a quote is the shadow register's.
size_t charConstantAt(const std::string& s, size_t i, const std::string& before)
{
    std::string b = ppLower(ppTrim(before));
    // The character in front of "af" must not belong to a word. In "ex af,af'" the quote is left
    // alone, whereas after a longer name that merely ends in "af" it can still open a character
    // constant.
    if (b.size() >= 2 && b.compare(b.size() - 2, 2, "af") == 0 && (b.size() == 2 || !wordChar(b[b.size() - 3])))
        return 0;
    // 'a' takes 3 characters and '\n' takes 4. A backslash in the middle is excluded here so that
    // the escaped form is measured by the next test.
    if (i + 2 < s.size() && s[i + 1] != '\\' && s[i + 2] == '\'')
        return 3;
    if (i + 3 < s.size() && s[i + 1] == '\\' && s[i + 3] == '\'')
        return 4;
    return 0;
}

// Gives the index of the closing quote, or s.size() when the string is not closed. A backslash
// skips the character after it, which can carry j past the end, hence the min; callers add 1 to
// step over the quote.
size_t stringEnd(const std::string& s, size_t i)
{
    size_t j = i + 1;
    while (j < s.size() && s[j] != '"')
        j += s[j] == '\\' ? 2 : 1;
    return std::min(j, s.size());
}

// A string (and, with chars, a character constant) at s[i] copied to out
// unchanged, i moved past it; false when none starts there.
bool copyQuoted(const std::string& s, size_t& i, std::string& out, bool chars = true)
{
    if (s[i] == '"') {
        // An unclosed string takes the rest of the text. stringEnd then returns s.size(), and the
        // min keeps the added 1 from running beyond it.
        size_t j = std::min(stringEnd(s, i) + 1, s.size());
        out += s.substr(i, j - i);
        i = j;
        return true;
    }
    if (chars && s[i] == '\'') {
        // The text already copied serves as what stands before the quote, which is how the shadow
        // register is recognised.
        size_t k = charConstantAt(s, i, out);
        if (k) {
            out += s.substr(i, k);
            i += k;
            return true;
        }
    }
    return false;
}
} // namespace

// Returns the code without trailing blanks and puts the comment, with its ';', into comment, which
// is emptied first. A ';' inside quotes does not count: "ld a,';' ; x" gives the code "ld a,';'"
// and the comment "; x".
std::string ppSplitComment(const std::string& line, std::string& comment)
{
    comment.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
            i = stringEnd(line, i) + 1;
            continue;
        }
        if (c == '\'') {
            size_t k = charConstantAt(line, i, line.substr(0, i));
            // A quote that opens no constant is passed as a single character, so in "ex af,af' ;
            // swap" the search goes on and still finds the comment.
            i += k ? k : 1;
            continue;
        }
        if (c == ';') {
            comment = line.substr(i);
            while (!comment.empty() && (comment.back() == '\r' || comment.back() == ' ' || comment.back() == '\t'))
                comment.pop_back();
            std::string code = line.substr(0, i);
            while (!code.empty() && (code.back() == ' ' || code.back() == '\t'))
                code.pop_back();
            return code;
        }
        i++;
    }
    std::string code = line;
    while (!code.empty() && (code.back() == '\r' || code.back() == ' ' || code.back() == '\t'))
        code.pop_back();
    return code;
}

namespace {
// Splits text at sep outside strings and characters; with nested, a sep
// inside parentheses or brackets does not split.
std::vector<std::string> splitAt(const std::string& text, char sep, bool nested)
{
    std::vector<std::string> parts;
    std::string cur;
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (copyQuoted(text, i, cur))
            continue;
        if (nested && (c == '(' || c == '['))
            depth++;
        else if (nested && (c == ')' || c == ']'))
            depth--;
        // Without nested the depth stays 0 and parentheses protect nothing. With it, "a,(b,c)"
        // split at ',' gives "a" and "(b,c)".
        if (c == sep && depth == 0) {
            parts.push_back(cur);
            cur.clear();
            i++;
            continue;
        }
        cur += c;
        i++;
    }
    // The last part is added even when it is empty, so an empty text gives one empty part and not
    // none. Callers that read argument lists have to clear that case themselves.
    parts.push_back(cur);
    return parts;
}
} // namespace

std::vector<std::string> ppSplitTop(const std::string& text, char sep)
{
    return splitAt(text, sep, true);
}

namespace {
// Splits at '\' statement separators outside strings and characters.
std::vector<std::string> splitStatements(const std::string& code)
{
    return splitAt(code, '\\', false);
}

// Replaces whole-word occurrences of word (any case) outside strings.
std::string replaceWord(const std::string& text, const std::string& word, const std::string& with)
{
    // Compares in lower case but copies the other words as written. Strings are left alone; with
    // chars off, a word between single quotes is still replaced. Only whole words match, so
    // replacing "x" leaves "ex" as it is.
    std::string out, lw = ppLower(word);
    size_t i = 0;
    while (i < text.size()) {
        if (copyQuoted(text, i, out, false))
            continue;
        if (wordChar(text[i]) && (i == 0 || !wordChar(text[i - 1]))) {
            size_t j = i;
            while (j < text.size() && wordChar(text[j]))
                j++;
            std::string w = text.substr(i, j - i);
            out += ppLower(w) == lw ? with : w;
            i = j;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::string unquote(const std::string& s0)
{
    std::string s = ppTrim(s0);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        std::string out;
        for (size_t i = 1; i + 1 < s.size(); i++) {
            if (s[i] == '\\' && i + 2 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\'))
                i++;
            out += s[i];
        }
        return out;
    }
    return s;
}

// The word must be given in lower case, since only s is lowered. The character after it must not
// continue the word, so "#if" does not match "#ifdef". rest is set only on success and keeps the
// case of s, which matters when a caller needs a name's spelling.
bool startsWithWord(const std::string& s, const char* word, std::string& rest)
{
    size_t n = std::char_traits<char>::length(word);
    if (s.size() < n || ppLower(s.substr(0, n)) != word)
        return false;
    if (s.size() > n && wordChar(s[n]))
        return false;
    rest = ppTrim(s.substr(n));
    return true;
}

struct Cond {
    // Whether the current branch is read. It is false as well when a block around this one is
    // being skipped.
    bool active;
    // Set once a branch has been chosen, which keeps later #elif and #else branches off. #else
    // sets it in any case, so nothing after it can become active.
    bool taken;
    // Whether the surrounding blocks were being read when this one was opened; a later #elif or
    // #else may only turn active when this holds.
    bool parent;
    bool quorvex = false; // written as a Quorvex IF block: both branches are read
};

// The state of one run. The options, file system and result are borrowed and must outlive the
// object. Names are kept in lower case as keys throughout, because the lookups ignore case, and
// the original spelling is stored apart where it is needed for output.
struct Pre {
    const PpOptions& opt;
    // The member shares its name with the std::filesystem alias. fs.read means this object, while
    // fs::path means the namespace, since a name looked up before '::' ignores variables.
    const ConvertFileSystem& fs;
    PpResult& res;
    // Bodies are kept as raw lines under the lower-case name, with macroParams holding the same
    // keys. A second #macro of the same name replaces both entries.
    std::map<std::string, std::vector<std::string>> macroBodies;
    std::map<std::string, std::vector<std::string>> macroParams;
    std::map<std::string, int> defineCounts; // from an earlier run: definitions per name
    std::map<std::string, int> defineTally;  // this run's
    // What the first run saw of each #macro and statement #define: how
    // it is used, to decide which become Quorvex macros in the second.
    struct MacroUse {
        int definitions = 0;
        int statementUses = 0;
        // Expansions inside other text. expandDefines counts every expansion here, and
        // statementDefineCall takes one off beforehand for a use that is a whole statement, so
        // such a use comes out as 0.
        int otherUses = 0;
        // Once one call has an argument that is not simple, or the wrong number of arguments, this
        // stays false for the run.
        bool simpleArguments = true;
        bool plainBody = true;
        size_t params = 0;
        std::set<std::string> calls; // macros its body calls
    };
    std::map<std::string, MacroUse> macroUses;
    const std::set<std::string>* chosenMacros = nullptr; // the second run: what the first decided
    // Set just before handleDefine, which writes a chosen define's macro into this unit.
    int currentUnitIndex = 0;
    // Configuration switches: names only #ifdef'd, never #define'd. The
    // first run finds them; the second writes their blocks as IF blocks.
    std::set<std::string> everDefined;               // lower case, also in branches not taken
    std::map<std::string, bool> switchBlocksSimple;  // lower case: every block of it is plain
    std::map<std::string, std::string> switchSpelling;
    const std::set<std::string>* chosenSwitches = nullptr;

    // The block from lines[from] to its #endif holds plain statements only
    // (one #else at most), so both branches convert on their own.
    bool plainBlock(const std::vector<std::string>& lines, size_t from)
    {
        bool sawElse = false;
        for (size_t k = from; k < lines.size(); k++) {
            std::string c2;
            std::string s = ppLower(ppTrim(ppSplitComment(lines[k], c2)));
            if (s.empty())
                continue;
            std::string r;
            if (startsWithWord(s, "#endif", r) || startsWithWord(s, ".endif", r))
                return true;
            if (startsWithWord(s, "#else", r) || startsWithWord(s, ".else", r)) {
                if (sawElse)
                    return false;
                sawElse = true;
                continue;
            }
            // Anonymous labels are numbered by one running counter, so reading both branches would
            // count labels from both and shift every later reference. Nested directives, .org and
            // .end likewise act beyond their own branch.
            if (s[0] == '#' || startsWithWord(s, ".org", r) || startsWithWord(s, ".end", r) ||
                s.find("_:") != std::string::npos || s.find("-_") != std::string::npos || s.find("+_") != std::string::npos)
                return false;
            size_t j = 0;
            while (j < s.size() && wordChar(s[j]))
                j++;
            std::string w = s.substr(0, j);
            // A macro or a define with parameters would be expanded while both branches are read,
            // so a statement that starts with one rules the block out.
            if (macroBodies.count(w) || (res.defines.count(w) && res.defines[w].function))
                return false;
        }
        // The lines ran out before an #endif, so the block is not taken as plain.
        return false;
    }

    void defineQuorvexMacro(const std::string& name, const std::vector<std::string>& params,
                            const std::vector<std::string>& stmts, int unitIndex, int file, int line,
                            const std::string& cmt)
    {
        PpLine l;
        l.kind = PpLine::MacroDef;
        l.file = file;
        l.line = line;
        l.name = name;
        // In a MacroDef line, unit carries the number of parameters and not a unit's index; args
        // carries the body's statements.
        l.unit = static_cast<int>(params.size());
        l.comment = cmt;
        for (std::string st : stmts) {
            // Parameters are renamed before the defines are expanded, so a define with the same
            // name as a parameter cannot replace it. With parameter x, "ld a,x" becomes "ld
            // a,__qvx_arg1__".
            for (size_t p = 0; p < params.size(); p++)
                st = replaceWord(st, params[p], ppMacroParameter(p));
            // An expanded define can itself hold '\' separators, so the statement is split again
            // after the expansion and each piece becomes its own body line.
            for (const std::string& piece : splitStatements(expandDefines(st, file, line)))
                if (!ppTrim(piece).empty())
                    l.args.push_back(ppTrim(piece));
        }
        addLine(res.units[unitIndex], std::move(l));
        res.quorvexMacros.insert(ppLower(name));
    }
    std::set<std::string> seenWords;         // every word of code so far, lower case
    // The number of the latest anonymous label. The first one defined becomes __anon1.
    int anon = 0;
    int depth = 0;        // macro expansions
    int includeDepth = 0; // #include
    size_t statements = 0;
    size_t linesRead = 0;
    // Set when a limit is passed. The line loop tests it at each nesting level, so macros and
    // includes in progress unwind as well.
    bool ended = false;

    Pre(const PpOptions& o, const ConvertFileSystem& f, PpResult& r) : opt(o), fs(f), res(r) {}

    std::set<std::tuple<int, int, std::string>> findingsMade; // each place and reason once

    void finding(int file, int line, const std::string& why)
    {
        if (findingsMade.insert({file, line, why}).second)
            res.findings.push_back({file, line, why});
    }

    std::string foundBase; // the -I folder of the last file found, "" when found beside its includer
    std::string currentBase;

    std::optional<std::string> findInclude(const std::string& name, const std::string& here, std::string& path)
    {
        // The includer's own folder comes first, then the -I folders in the order given; the first
        // file that can be read wins.
        std::vector<std::string> dirs{here};
        dirs.insert(dirs.end(), opt.includeDirs.begin(), opt.includeDirs.end());
        for (size_t i = 0; i < dirs.size(); i++) {
            const std::string& d = dirs[i];
            std::string p = (fs::path(d) / name).lexically_normal().string();
            if (auto t = fs.read(p)) {
                path = p;
                // A file found beside its includer inherits that includer's base folder, while one
                // found through -I takes that folder as its base.
                foundBase = i == 0 ? currentBase : d;
                return t;
            }
        }
        // file names of another case, as sources written on other systems have them
        fs::path np(name);
        // Reached only after the exact name failed in every folder. Just the file name is compared
        // without case; the folder part must match as written. For "inc/Keys.inc" a file
        // "inc/KEYS.INC" is found.
        for (const std::string& d : dirs) {
            fs::path folder = (fs::path(d) / np.parent_path()).lexically_normal();
            for (const std::string& e : fs.list(folder.string()))
                if (ppLower(e) == ppLower(np.filename().string())) {
                    std::string p = (folder / e).lexically_normal().string();
                    if (auto t = fs.read(p)) {
                        path = p;
                        foundBase = d == here ? currentBase : d;
                        return t;
                    }
                }
        }
        return std::nullopt;
    }

    // A file read more than once keeps one index. fileBases grows together with files, so both
    // must be extended here and nowhere else; the base recorded is the one from the first reading.
    int fileIndex(const std::string& path)
    {
        for (size_t i = 0; i < res.files.size(); i++)
            if (res.files[i] == path)
                return static_cast<int>(i);
        res.files.push_back(path);
        res.fileBases.push_back(foundBase);
        return static_cast<int>(res.files.size() - 1);
    }

    // -_ / +_ (and --_, ++_) as the anonymous labels' names
    std::string substAnon(const std::string& text)
    {
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (copyQuoted(text, i, out, false))
                continue;
            // The sign counts only at the start or after a blank, a comma or an opening
            // parenthesis. Directly after a name or number it stays an ordinary operator.
            if ((c == '-' || c == '+') && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' ||
                                           text[i - 1] == ',' || text[i - 1] == '(')) {
                size_t j = i;
                while (j < text.size() && text[j] == c)
                    j++;
                // The underscore must end the word, so "-_count" remains a minus sign before the
                // name _count.
                if (j < text.size() && text[j] == '_' && (j + 1 >= text.size() || !wordChar(text[j + 1]))) {
                    int k = static_cast<int>(j - i);
                    // With 3 labels defined so far, "-_" gives 3 - 1 + 1 = 3, the latest one, and
                    // "--_" gives 2. "+_" gives 3 + 1 = 4, the next one to be defined, and "++_"
                    // gives 5.
                    int n = c == '-' ? anon - k + 1 : anon + k;
                    out += "__anon" + std::to_string(n);
                    i = j + 1;
                    continue;
                }
            }
            out += c;
            i++;
        }
        return out;
    }

    // Replaces defines in rounds: each round scans the text once, and what a body brought in is
    // looked at in the next. It ends at the first round that changes nothing. When a limit is hit,
    // the unexpanded text is returned and a finding is recorded, so callers get usable text either
    // way.
    std::string expandDefines(const std::string& text0, int file, int line)
    {
        std::string text = text0;
        for (int round = 0; round < ConvertMaxDefineRounds; round++) {
            bool changed = false;
            std::string out;
            size_t i = 0, n = text.size();
            while (i < n) {
                char c = text[i];
                if (copyQuoted(text, i, out))
                    continue;
                // A name right after '$', '%' or '.' is skipped, so a define called FF does not
                // break the number $FF, nor one called db the directive .db.
                bool start = (std::isalpha(static_cast<unsigned char>(c)) || c == '_') &&
                             (i == 0 || !(wordChar(text[i - 1]) || text[i - 1] == '$' || text[i - 1] == '%' ||
                                          text[i - 1] == '.'));
                if (!start) {
                    out += c;
                    i++;
                    continue;
                }
                size_t j = i;
                while (j < n && wordChar(text[j]))
                    j++;
                std::string w = text.substr(i, j - i);
                std::string key = ppLower(w);
                auto d = res.defines.find(key);
                // A define written as an equate stays a name in the output, because the assembler
                // then knows it by that name.
                if (d == res.defines.end() || res.equateDefines.count(key)) {
                    out += w;
                    i = j;
                    continue;
                }
                if (!d->second.function) {
                    macroUses[key].otherUses++;
                    out += d->second.body;
                    i = j;
                    changed = true;
                    continue;
                }
                size_t k = j;
                while (k < n && (text[k] == ' ' || text[k] == '\t'))
                    k++;
                // A define with parameters is used only when '(' follows, with blanks allowed
                // between. Otherwise the word is copied, and changed stays as it was so that it
                // cannot keep the rounds going.
                if (k >= n || text[k] != '(') {
                    out += w;
                    i = j;
                    continue;
                }
                int pd = 0;
                size_t e = k;
                // Finds the parenthesis that closes the argument list. A string is jumped over as
                // a whole, so a ')' inside quotes does not end the list.
                for (; e < n; e++) {
                    if (text[e] == '"')
                        e = stringEnd(text, e);
                    else if (text[e] == '(')
                        pd++;
                    else if (text[e] == ')' && --pd == 0)
                        break;
                }
                // The list is not closed within this text, so the name is copied unchanged and no
                // expansion is counted.
                if (e >= n) {
                    out += w;
                    i = j;
                    continue;
                }
                macroUses[key].otherUses++;
                std::vector<std::string> args = ppSplitTop(text.substr(k + 1, e - k - 1), ',');
                std::string b = d->second.body;
                // parameters first put as markers, so an argument holding
                // another parameter's name is not replaced again
                for (size_t p = 0; p < d->second.params.size(); p++)
                    b = replaceWord(b, d->second.params[p], "\x01" + std::to_string(p) + "\x02");
                for (size_t p = 0; p < d->second.params.size(); p++) {
                    // A missing argument is put in as empty text, and surplus arguments are
                    // ignored.
                    std::string a = p < args.size() ? ppTrim(args[p]) : "";
                    std::string mark = "\x01" + std::to_string(p) + "\x02";
                    size_t at;
                    while ((at = b.find(mark)) != std::string::npos)
                        b.replace(at, mark.size(), a);
                }
                out += b;
                i = e + 1;
                changed = true;
            }
            text = out;
            // Checked after every round, because a define whose body names another one twice can
            // double the text each time. The round limit alone would let it grow far too large.
            if (text.size() > ConvertMaxTextLength) {
                finding(file, line, "#define expansion grows beyond " + std::to_string(ConvertMaxTextLength) +
                                        " characters");
                return text0;
            }
            if (!changed)
                return text;
        }
        // Two defines that name each other, a to b and b to a, change the text in each round and
        // end up here.
        finding(file, line, "#define expansion does not end (a define refers to itself)");
        return text0;
    }

    std::optional<int64_t> evalCondition(const std::string& expr, int file, int line)
    {
        // defined(NAME) first, then the defines, then the value
        std::string e = expr;
        std::string out;
        size_t i = 0;
        while (i < e.size()) {
            // This must come before expandDefines, which would replace the name by its body and
            // leave nothing to look up. With NAME defined, "defined(NAME) && 0" becomes "1 && 0".
            if (ppLower(e.substr(i, 7)) == "defined" && (i == 0 || !wordChar(e[i - 1]))) {
                size_t k = i + 7;
                while (k < e.size() && e[k] == ' ')
                    k++;
                bool paren = k < e.size() && e[k] == '(';
                if (paren)
                    k++;
                while (k < e.size() && e[k] == ' ')
                    k++;
                size_t s = k;
                while (k < e.size() && wordChar(e[k]))
                    k++;
                std::string name = e.substr(s, k - s);
                while (paren && k < e.size() && e[k] == ' ')
                    k++;
                if (paren && k < e.size() && e[k] == ')')
                    k++;
                out += res.defines.count(ppLower(name)) ? "1" : "0";
                i = k;
                continue;
            }
            out += e[i++];
        }
        std::string expanded = expandDefines(out, file, line);
        std::string err;
        CxPtr node = cxParse(expanded, opt.dialect, err);
        // A condition that cannot be parsed has no value. The caller marks the line and takes the
        // branch as false.
        if (!node)
            return std::nullopt;
        // a constant written as an equate is not expanded above; its value is its number
        return cxEvaluate(*node, [this](const std::string& name) -> std::optional<int64_t> {
            std::string key = ppLower(name);
            auto d = res.defines.find(key);
            if (d == res.defines.end() || !res.equateDefines.count(key))
                return std::nullopt;
            return cxNumberValue(ppTrim(d->second.body));
        });
    }

    // clr()/wr() argument: a string's text, concat(...), eval(...), or text
    std::string strval(const std::string& arg, int file, int line)
    {
        // The defines are expanded before concat and eval are looked for, so a define may supply
        // either of them.
        std::string a = ppTrim(expandDefines(ppTrim(arg), file, line));
        std::string rest;
        std::string la = ppLower(a);
        if (la.rfind("concat", 0) == 0) {
            size_t p = a.find('(');
            if (p != std::string::npos && a.back() == ')' && ppTrim(a.substr(6, p - 6)).empty()) {
                // Each argument is resolved on its own and the texts are joined, so concat("ld
                // a,", 5) gives "ld a,5". A result that is itself in quotes loses them once more.
                std::string s;
                for (const std::string& x : ppSplitTop(a.substr(p + 1, a.size() - p - 2), ','))
                    s += strval(x, file, line);
                return unquote(s);
            }
        }
        if (la.rfind("eval", 0) == 0) {
            size_t p = a.find('(');
            // eval( ) is not calculated here: the text between the parentheses is returned with
            // its defines expanded, and the value is left as an expression.
            if (p != std::string::npos && a.back() == ')' && ppTrim(a.substr(4, p - 4)).empty())
                return ppTrim(a.substr(p + 1, a.size() - p - 2));
        }
        return unquote(a);
    }

    void addLine(PpUnit& unit, PpLine l)
    {
        // Each line written to a unit passes through here, comments included, so the limit bounds
        // the whole output. The finding is made only on the first line beyond it; that line and
        // later ones are dropped.
        if (++statements > ConvertMaxStatements) {
            if (statements == ConvertMaxStatements + 1)
                finding(l.file, l.line, "the program has more than " + std::to_string(ConvertMaxStatements) +
                                            " statements; the rest is not read");
            ended = true;
            return;
        }
        unit.lines.push_back(std::move(l));
    }

    void comment(PpUnit& unit, int file, int line, const std::string& text)
    {
        PpLine l;
        l.kind = PpLine::Comment;
        l.file = file;
        l.line = line;
        l.text = text;
        addLine(unit, std::move(l));
    }

    void marker(PpUnit& unit, int file, int line, const std::string& text, const std::string& why)
    {
        // Leaves the source line in the output and records the finding as well. A repeated finding
        // is kept once, but the marker line is added each time.
        PpLine l;
        l.kind = PpLine::Marker;
        l.file = file;
        l.line = line;
        l.text = text;
        l.reason = why;
        addLine(unit, std::move(l));
        finding(file, line, why);
    }

    void readFile(const std::string& path, const std::string& text, int unitIndex)
    {
        int file = fileIndex(path);
        res.units[unitIndex].file = file;
        // The UTF-8 byte order mark is dropped; left in place it would stand before the first
        // statement and hide a directive there.
        std::string t = text;
        if (t.rfind("\xEF\xBB\xBF", 0) == 0)
            t = t.substr(3);
        // a NUL ends the text, as the assembler reads it
        size_t nul = t.find('\0');
        if (nul != std::string::npos)
            t.resize(nul);
        std::vector<std::string> lines;
        size_t s = 0;
        // The loop runs to i == t.size() so that a last line without '\n' is kept. A text that
        // does end in '\n' gets an empty entry that way, which is dropped below: "a\nb\n" gives 2
        // lines.
        for (size_t i = 0; i <= t.size(); i++)
            if (i == t.size() || t[i] == '\n') {
                lines.push_back(t.substr(s, i - s));
                s = i + 1;
            }
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();
        // Each file starts with its own empty stack, so a block must close in the file that opened
        // it. Macro bodies are different: they work on the caller's stack.
        std::vector<Cond> conds;
        processLines(lines, 1, fs::path(path).parent_path().string(), conds, unitIndex, file, false);
        if (!conds.empty())
            finding(file, static_cast<int>(lines.size()), "an #if/#ifdef block is not closed by #endif");
    }

    static bool active(const std::vector<Cond>& conds)
    {
        for (const Cond& c : conds)
            if (!c.active)
                return false;
        return true;
    }

    // lines: raw text; firstLine: the number of lines[0] in its file (0
    // inside a macro body: every line takes callLine)
    void processLines(const std::vector<std::string>& lines, int firstLine, const std::string& here,
                      std::vector<Cond>& conds, int unitIndex, int file, bool inMacro, int callLine = 0)
    {
        // Text collected by wr() until run() uses it. It belongs to this call, so a macro called
        // from within builds its own text.
        std::vector<std::string> wrbuf;
        size_t idx = 0;
        while (idx < lines.size() && !ended) {
            if (++linesRead > ConvertMaxLinesRead) {
                finding(file, inMacro ? callLine : firstLine + static_cast<int>(idx),
                        "the program expands to more than " + std::to_string(ConvertMaxLinesRead) +
                            " lines (macros that call themselves?); the rest is not read");
                ended = true;
                break;
            }
            const std::string raw = lines[idx];
            int line = inMacro ? callLine : firstLine + static_cast<int>(idx);
            idx++;
            std::string cmt;
            std::string code = ppSplitComment(raw, cmt);
            std::string s = ppTrim(code);
            // res.units grows when an include is read, and a macro can hold an include. Code that
            // may run after a macro call therefore indexes res.units again instead of using this
            // reference.
            PpUnit& unit = res.units[unitIndex];
            std::string rest;
            {
                // Noted before the skipped-branch test, so a #define in a branch that is not read
                // still counts. Such a name gets its value from the source and must not be turned
                // into a switch.
                std::string low0 = ppLower(s), r0;
                if (startsWithWord(low0, "#define", r0) || startsWithWord(low0, "#undefine", r0) ||
                    startsWithWord(low0, "#undef", r0)) {
                    size_t e = 0;
                    while (e < r0.size() && wordChar(r0[e]))
                        e++;
                    everDefined.insert(r0.substr(0, e));
                }
            }
            // conditionals work in skipped branches too
            if (!s.empty() && (s[0] == '#' || s[0] == '.')) {
                std::string body = s.substr(1);
                std::string d;
                // startsWithWord needs the word to end, so "if" does not catch "ifdef" and the
                // order of this list is free.
                for (const char* w : {"ifndef", "ifdef", "elif", "else", "endif", "if"})
                    if (startsWithWord(body, w, rest)) {
                        d = w;
                        break;
                    }
                if (!d.empty() && (d == "ifdef" || d == "ifndef") && active(conds)) {
                    std::string name = ppTrim(rest);
                    size_t e = 0;
                    while (e < name.size() && wordChar(name[e]))
                        e++;
                    name = name.substr(0, e);
                    std::string key = ppLower(name);
                    // First run: the block is only judged here and then handled like any other
                    // condition.
                    if (!chosenSwitches) {
                        bool plain = !inMacro && !name.empty() && plainBlock(lines, idx);
                        auto it = switchBlocksSimple.find(key);
                        // The verdict is joined over all blocks of a name, so a single block that
                        // is not plain, or one inside a macro, rules the name out for good.
                        switchBlocksSimple[key] = (it == switchBlocksSimple.end() || it->second) && plain;
                        switchSpelling.emplace(key, name);
                    } else if (chosenSwitches->count(key) && !inMacro) {
                        // Both branches are read, so everything is set to active. The quorvex flag
                        // makes the matching #else and #endif come out as else and endc rather
                        // than go to handleCondition.
                        conds.push_back({true, true, true, true});
                        conditionLine(unitIndex, file, line, std::string(d == "ifdef" ? "if\tdef(" : "if\t!def(") + name + ")", cmt);
                        continue;
                    }
                }
                if (!d.empty() && !conds.empty() && conds.back().quorvex && (d == "else" || d == "endif")) {
                    if (d == "endif")
                        conds.pop_back();
                    conditionLine(unitIndex, file, line, d == "else" ? "else" : "endc", cmt);
                    continue;
                }
                // Handled even where lines are skipped. Otherwise the #endif of a nested block
                // would close the outer one.
                if (!d.empty()) {
                    handleCondition(d, rest, conds, unit, file, line, raw);
                    continue;
                }
            }
            // Skipped source lines stay in the output as ";|" comments. Skipped lines of a macro
            // body are left out, since they are not lines of the file.
            if (!active(conds)) {
                if (!inMacro)
                    comment(res.units[unitIndex], file, line, raw.empty() ? ";|" : ";| " + stripCr(raw));
                continue;
            }
            if (s.empty()) {
                // The comment is put back with the blanks that stood before its ';', which cmt
                // alone does not hold, so the indentation survives.
                if (!inMacro)
                    comment(unit, file, line, cmt.empty() ? std::string() : stripCr(ppTrim(code).empty() ? raw.substr(0, raw.find(';')) + cmt : cmt));
                continue;
            }
            std::string low = ppLower(s);
            if (startsWithWord(low, "#macro", rest)) {
                std::string header = ppTrim(s.substr(6));
                size_t p = header.find('(');
                std::string name = ppTrim(p == std::string::npos ? header : header.substr(0, p));
                std::vector<std::string> params;
                if (p != std::string::npos) {
                    size_t q = header.rfind(')');
                    // Without a closing parenthesis the rest of the header is taken as the
                    // parameter list.
                    std::string ps = header.substr(p + 1, (q == std::string::npos || q < p ? header.size() : q) - p - 1);
                    for (const std::string& x : ppSplitTop(ps, ','))
                        if (!ppTrim(x).empty())
                            params.push_back(ppTrim(x));
                }
                std::vector<std::string> body;
                bool closed = false;
                // Body lines are collected raw. Conditions and directives among them are not acted
                // on here but at each expansion, with the defines known then.
                while (idx < lines.size()) {
                    std::string c2;
                    std::string t2 = ppLower(ppTrim(ppSplitComment(lines[idx], c2)));
                    idx++;
                    if (t2.rfind("#endmacro", 0) == 0) {
                        closed = true;
                        break;
                    }
                    body.push_back(lines[idx - 1]);
                }
                if (!closed)
                    finding(file, line, "#macro " + name + " is not closed by #endmacro");
                std::string key = ppLower(name);
                macroBodies[key] = body;
                macroParams[key] = params;
                std::vector<std::string> stmts;
                for (const std::string& b : body) {
                    std::string c2;
                    for (const std::string& x : splitStatements(ppSplitComment(b, c2)))
                        if (!ppTrim(x).empty())
                            stmts.push_back(ppTrim(x));
                }
                if (!chosenMacros) {
                    MacroUse& u = macroUses[key];
                    u.definitions++;
                    u.params = params.size();
                    // plainBody stays false once a definition has failed. A macro defined inside
                    // another macro's expansion is not plain either.
                    u.plainBody = u.plainBody && plainStatements(stmts) && !inMacro;
                    noteCalls(u, stmts);
                } else if (chosenMacros->count(key)) {
                    // Second run: the definition becomes a Quorvex macro at this spot, in place of
                    // the comment written for macros that are expanded.
                    defineQuorvexMacro(name, params, stmts, unitIndex, file, line, cmt);
                    continue;
                }
                if (!inMacro)
                    comment(unit, file, line, "; #macro " + name + " (" + std::to_string(body.size()) +
                                                  " lines): expanded at each use");
                continue;
            }
            if (startsWithWord(low, "#include", rest) || startsWithWord(low, ".include", rest)) {
                // "#include" and ".include" both have 8 characters. The argument is cut from s and
                // not from rest, because rest is in lower case here and file names keep their
                // case.
                handleInclude(s.substr(8), unitIndex, file, line, here, raw);
                continue;
            }
            if (startsWithWord(low, "#incbin", rest) || startsWithWord(low, ".incbin", rest)) {
                std::string name = unquote(ppTrim(s.substr(7)));
                std::string path;
                if (!findInclude(name, here, path)) {
                    marker(unit, file, line, raw, "#incbin file '" + name + "' not found");
                    continue;
                }
                PpLine l;
                l.kind = PpLine::Incbin;
                l.file = file;
                l.line = line;
                l.text = path;
                l.comment = cmt;
                l.col0 = true;
                addLine(unit, std::move(l));
                continue;
            }
            if (startsWithWord(low, "#define", rest)) {
                currentUnitIndex = unitIndex;
                handleDefine(s.substr(7), lines, idx, unit, file, line, cmt, inMacro);
                continue;
            }
            if (startsWithWord(low, "#undefine", rest) || startsWithWord(low, "#undef", rest)) {
                std::string name = ppTrim(rest);
                res.defines.erase(ppLower(name));
                if (!inMacro)
                    comment(unit, file, line, "; " + stripCr(s));
                continue;
            }
            if (startsWithWord(low, "#defcont", rest)) {
                marker(unit, file, line, raw, "#defcont without a #define above it");
                continue;
            }
            if (startsWithWord(low, "#comment", rest)) {
                comment(unit, file, line, "; " + stripCr(raw));
                // Lines up to #endcomment are copied out as comments without being preprocessed,
                // so directives among them have no effect.
                while (idx < lines.size()) {
                    std::string c2;
                    std::string t2 = ppLower(ppTrim(ppSplitComment(lines[idx], c2)));
                    comment(unit, file, firstLine + static_cast<int>(idx), "; " + stripCr(lines[idx]));
                    idx++;
                    if (t2.rfind("#endcomment", 0) == 0)
                        break;
                }
                continue;
            }
            if (s[0] == '#') {
                marker(unit, file, line, raw, "unknown directive " + s.substr(0, s.find_first_of(" \t")));
                continue;
            }
            // spasm's text building inside macros: clr(), wr(...), run()
            if (inMacro) {
                std::string fn;
                for (const char* w : {"clr", "wr", "run"})
                    if (low.rfind(w, 0) == 0 && ppTrim(low.substr(std::char_traits<char>::length(w))).rfind("(", 0) == 0)
                        fn = w;
                if (!fn.empty() && s.back() == ')') {
                    size_t p = s.find('(');
                    std::string args = s.substr(p + 1, s.size() - p - 2);
                    if (fn == "clr")
                        wrbuf.clear();
                    else if (fn == "wr") {
                        std::string t2;
                        for (const std::string& a : ppSplitTop(args, ','))
                            t2 += strval(a, file, line);
                        wrbuf.push_back(t2);
                    } else {
                        std::vector<std::string> built;
                        // The swap empties wrbuf before the built lines run, so a later run() does
                        // not repeat them.
                        built.swap(wrbuf);
                        runMacroText(built, here, conds, unitIndex, file, line);
                    }
                    continue;
                }
            }
            // Only the first statement of a line can start in column 0. The flag is cleared after
            // it, since where a statement begins helps to tell a label from an instruction.
            bool col0 = !code.empty() && code[0] != ' ' && code[0] != '\t';
            std::vector<std::string> stmts;
            std::vector<bool> stmtCol0;
            bool first = true;
            for (const std::string& rawSt : splitStatements(substAnon(code))) {
                std::string st = ppTrim(rawSt);
                bool c0 = stmtCol0.empty() && stmts.empty() && col0;
                if (st.empty())
                    continue;
                // True only when the statement was written as a call of a Quorvex macro. In the
                // first run it just records the use and the statement is expanded below.
                if (statementDefineCall(st, unitIndex, file, line, first ? cmt : std::string(), inMacro)) {
                    first = false;
                    col0 = false;
                    continue;
                }
                bool firstPiece = true;
                // A define's body may hold several statements joined by '\', so the expanded text
                // is split again. The column flag goes to the first piece alone.
                for (const std::string& piece : splitStatements(expandDefines(st, file, line))) {
                    stmts.push_back(piece);
                    stmtCol0.push_back(firstPiece && c0);
                    firstPiece = false;
                }
                col0 = false;
            }
            for (size_t k = 0; k < stmts.size(); k++) {
                std::string st = ppTrim(stmts[k]);
                if (st.empty())
                    continue;
                noteWords(st);
                // a label before a macro call: the label, then the call
                std::string labelText, callText = st;
                {
                    size_t j = 0;
                    while (j < st.size() && (wordChar(st[j]) || st[j] == '.'))
                        j++;
                    // A ':' followed by '=' is not a label's colon, so "name:=value" stays whole.
                    if (j > 0 && j < st.size() && st[j] == ':' && (j + 1 >= st.size() || st[j + 1] != '=')) {
                        std::string after = ppTrim(st.substr(j + 1));
                        size_t w = 0;
                        while (w < after.size() && wordChar(after[w]))
                            w++;
                        if (w > 0 && macroBodies.count(ppLower(after.substr(0, w)))) {
                            labelText = st.substr(0, j + 1);
                            callText = after;
                        }
                    }
                }
                if (!labelText.empty()) {
                    PpLine l;
                    l.file = file;
                    l.line = line;
                    l.col0 = true;
                    l.text = labelText;
                    addLine(res.units[unitIndex], std::move(l));
                }
                if (tryMacroCall(callText, here, conds, unitIndex, file, line))
                    continue;
                // The word was a macro's name but the text did not have the form of a call. The
                // label line is already written, so only the rest may follow or the label would be
                // defined twice.
                if (!labelText.empty())
                    st = callText;
                PpLine l;
                l.file = file;
                l.line = line;
                l.col0 = stmtCol0[k];
                if (st == "_" && l.col0) {
                    st = "_:";
                }
                if (st.size() >= 2 && st[0] == '_' && ppTrim(st.substr(1)).rfind(":", 0) == 0) {
                    // The counter rises first, so the first "_: inc hl" becomes "__anon1: inc hl".
                    // substAnon relies on this: after it, "-_" on a later line gives __anon1.
                    anon++;
                    std::string after = ppTrim(ppTrim(st.substr(1)).substr(1));
                    st = "__anon" + std::to_string(anon) + ":" + (after.empty() ? "" : " " + after);
                    l.col0 = true;
                }
                l.text = st;
                // The source line's comment goes to its first statement only; repeating it for
                // each piece would multiply it.
                if (first && !inMacro)
                    l.comment = cmt;
                first = false;
                addLine(res.units[unitIndex], std::move(l));
            }
        }
    }

    static std::string stripCr(std::string s)
    {
        while (!s.empty() && s.back() == '\r')
            s.pop_back();
        return s;
    }

    // Gathers the words that handleDefine checks before it writes an equate. It sees statements
    // after define expansion, so a name left there is one that nothing above had defined at that
    // point.
    void noteWords(const std::string& st)
    {
        size_t i = 0;
        while (i < st.size()) {
            if (wordChar(st[i]) && (i == 0 || !wordChar(st[i - 1]))) {
                size_t j = i;
                while (j < st.size() && wordChar(st[j]))
                    j++;
                if (j - i < 64)
                    seenWords.insert(ppLower(st.substr(i, j - i)));
                i = j;
            } else
                i++;
        }
    }

    void runMacroText(const std::vector<std::string>& built, const std::string& here, std::vector<Cond>& conds,
                      int unitIndex, int file, int line)
    {
        // The depth covers macro calls and run() texts alike, which stops a macro that calls
        // itself. It is lowered again on refusal, so both ways out leave it balanced.
        if (++depth > ConvertMaxMacroDepth) {
            depth--;
            finding(file, line, "macros nest more than " + std::to_string(ConvertMaxMacroDepth) + " levels");
            return;
        }
        processLines(built, 0, here, conds, unitIndex, file, true, line);
        depth--;
    }

    // Accepts a number or a plain name that is neither a register nor a condition. "5" and "count"
    // pass; "hl", "(hl)" and "x+1" do not.
    static bool simpleArgument(const std::string& a)
    {
        static const std::set<std::string> regs = {"a", "b", "c", "d", "e", "h", "l", "i", "r", "af", "bc",
                                                   "de", "hl", "sp", "ix", "iy", "nz", "z", "nc", "po", "pe",
                                                   "p", "m", "f", "ixh", "ixl", "iyh", "iyl"};
        if (a.empty())
            return false;
        if (cxNumberValue(a))
            return true;
        if (!(std::isalpha(static_cast<unsigned char>(a[0])) || a[0] == '_'))
            return false;
        for (char c : a)
            if (!wordChar(c))
                return false;
        return !regs.count(ppLower(a));
    }

    // Records a call in the first run; in the second, writes the call of
    // a Quorvex macro when the first run chose one for this name.
    bool callAsQuorvexMacro(const std::string& key, const std::vector<std::string>& args, int unitIndex, int file,
                            int line, const std::string& cmt, bool nested)
    {
        // In the first run this only records and returns false, so the caller goes on to expand
        // the macro as usual.
        if (!chosenMacros) {
            MacroUse& u = macroUses[key];
            u.statementUses++;
            (void)nested;
            for (const std::string& a : args) {
                auto d = res.defines.find(ppLower(a));
                // A call that is written out passes its arguments as they stand, so an argument
                // naming a define that would need expansion rules the macro out.
                if (!simpleArgument(a) || (d != res.defines.end() && !res.equateDefines.count(ppLower(a))))
                    u.simpleArguments = false;
            }
            if (args.size() != u.params)
                u.simpleArguments = false;
            return false;
        }
        if (!chosenMacros->count(key))
            return false;
        PpLine l;
        l.kind = PpLine::MacroCall;
        l.file = file;
        l.line = line;
        // The name is the lower-case key and not the spelling of this call.
        l.name = key;
        l.args = args;
        l.comment = cmt;
        addLine(res.units[unitIndex], std::move(l));
        return true;
    }

    // A statement that is one use of a #define of statements: NAME or NAME(args).
    bool statementDefineCall(const std::string& st, int unitIndex, int file, int line, const std::string& cmt,
                             bool inMacro)
    {
        size_t j = 0;
        while (j < st.size() && wordChar(st[j]))
            j++;
        if (j == 0)
            return false;
        std::string key = ppLower(st.substr(0, j));
        auto d = res.defines.find(key);
        // Only defines whose body starts with an instruction or data directive can stand as a
        // statement call. A define that is a value is left to expandDefines.
        if (d == res.defines.end() || res.equateDefines.count(key) || !statementBody(d->second.body))
            return false;
        std::string rest = ppTrim(st.substr(j));
        std::vector<std::string> args;
        if (d->second.function) {
            if (rest.size() < 2 || rest[0] != '(' || rest.back() != ')')
                return false;
            for (const std::string& a : ppSplitTop(rest.substr(1, rest.size() - 2), ','))
                args.push_back(ppTrim(a));
            // "NAME()" splits into one empty argument. For a define without parameters that means
            // no arguments, and the count has to come out as 0 to match.
            if (args.size() == 1 && args[0].empty() && d->second.params.empty())
                args.clear();
        } else if (!rest.empty())
            return false;
        if (!chosenMacros) {
            macroUses[key].params = d->second.params.size();
            callAsQuorvexMacro(key, args, unitIndex, file, line, cmt, inMacro);
            macroUses[key].otherUses--; // its expansion below counts it again
            return false;
        }
        return callAsQuorvexMacro(key, args, unitIndex, file, line, cmt, inMacro);
    }

    // The macros a body calls (a statement that starts with one's name);
    // any other word that starts a statement must be an instruction.
    void noteCalls(MacroUse& u, const std::vector<std::string>& stmts)
    {
        for (const std::string& st : stmts) {
            size_t j = 0;
            while (j < st.size() && wordChar(st[j]))
                j++;
            std::string w = ppLower(st.substr(0, j));
            if (macroBodies.count(w) || (res.defines.count(w) && statementBody(res.defines[w].body)))
                u.calls.insert(w);
            else if (j > 0 && !statementBody(w) && w != "bjump" && w != "b_jump")
                u.plainBody = false;
        }
    }

    // A body of statements with nothing that only the preprocessor can do.
    static bool plainStatements(const std::vector<std::string>& stmts)
    {
        for (const std::string& s0 : stmts) {
            std::string s = ppTrim(s0);
            if (s.empty())
                continue;
            std::string low = ppLower(s);
            size_t j = 0;
            while (j < s.size() && wordChar(s[j]))
                j++;
            std::string w = low.substr(0, j);
            // A statement must start with a word or a dot. Directives, anonymous labels and the
            // text-building calls clr, wr and run depend on this preprocessor, so they cannot go
            // into a Quorvex macro.
            if (s[0] == '#' || w == "clr" || w == "wr" || w == "run" || s[0] == '_' || j == 0)
                if (!(s[0] == '.' && j == 0))
                    return false;
            // A colon could be text when the statement holds a quote, so the label test is applied
            // only to statements without one.
            if (s.find(':') != std::string::npos && s.find('"') == std::string::npos && s.find('\'') == std::string::npos)
                return false; // a label
            if (s.find("-_") != std::string::npos || s.find("+_") != std::string::npos)
                return false;
            if (s.find("concat") != std::string::npos || s.find("eval") != std::string::npos)
                return false;
        }
        return true;
    }

    static bool statementBody(const std::string& body)
    {
        // Looks only at the first word, with its dot if it has one. "ld a,5" and ".db 1" count as
        // statements; "8" and "count+1" count as values. This decides whether a define may become
        // a macro.
        std::string b = ppLower(ppTrim(body));
        size_t j = 0;
        while (j < b.size() && (wordChar(b[j]) || b[j] == '.'))
            j++;
        static const std::set<std::string> words = {
            "adc", "add", "and", "bit", "call", "ccf", "cp", "cpd", "cpdr", "cpi", "cpir", "cpl", "daa", "dec",
            "di", "djnz", "ei", "ex", "exx", "halt", "im", "in", "inc", "ind", "indr", "ini", "inir", "jp", "jr",
            "ld", "ldd", "lddr", "ldi", "ldir", "neg", "nop", "or", "otdr", "otir", "out", "outd", "outi", "pop",
            "push", "res", "ret", "reti", "retn", "rl", "rla", "rlc", "rlca", "rld", "rr", "rra", "rrc", "rrca",
            "rrd", "rst", "sbc", "scf", "set", "sla", "sll", "sra", "srl", "sub", "xor", ".db", ".dw", ".byte",
            ".word", "bcall", "b_call"};
        return words.count(b.substr(0, j)) != 0;
    }

    bool tryMacroCall(const std::string& st, const std::string& here, std::vector<Cond>& conds, int unitIndex,
                      int file, int line)
    {
        // True means the statement has been dealt with, which includes a call refused for its
        // size. False leaves it to the caller as an ordinary statement.
        size_t j = 0;
        while (j < st.size() && wordChar(st[j]))
            j++;
        if (j == 0)
            return false;
        auto m = macroBodies.find(ppLower(st.substr(0, j)));
        if (m == macroBodies.end())
            return false;
        std::string rest = ppTrim(st.substr(j));
        std::vector<std::string> args;
        if (!rest.empty()) {
            // Arguments must fill the whole rest of the statement in one pair of parentheses;
            // "NAME 5" is not taken as a call.
            if (rest[0] != '(' || rest.back() != ')')
                return false;
            for (const std::string& a : ppSplitTop(rest.substr(1, rest.size() - 2), ','))
                args.push_back(ppTrim(a));
            if (args.size() == 1 && args[0].empty())
                args.clear();
        }
        const std::vector<std::string>& params = macroParams[m->first];
        // an expansion reads its whole body: it counts towards the lines read
        linesRead += m->second.size();
        if (linesRead > ConvertMaxLinesRead) {
            if (!ended)
                finding(file, line, "the program expands to more than " + std::to_string(ConvertMaxLinesRead) +
                                        " lines (macros that call themselves?); the rest is not read");
            ended = true;
            return true;
        }
        if (callAsQuorvexMacro(m->first, args, unitIndex, file, line, std::string(), false))
            return true;
        // The body is expanded into a copy before it runs, because running it may define a macro
        // of the same name and replace the stored lines.
        std::vector<std::string> body;
        for (std::string ln : m->second) {
            // All parameters become marks before any argument goes in. For parameters x and y
            // called with (y,5), "ld x,y" gives "ld y,5"; replacing directly would turn it into
            // "ld y,y" and then "ld 5,5".
            for (size_t p = 0; p < params.size(); p++)
                ln = replaceWord(ln, params[p], "\x01" + std::to_string(p) + "\x02");
            for (size_t p = 0; p < params.size(); p++) {
                std::string mark = "\x01" + std::to_string(p) + "\x02";
                std::string a = p < args.size() ? args[p] : "";
                size_t at;
                while ((at = ln.find(mark)) != std::string::npos)
                    ln.replace(at, mark.size(), a);
            }
            if (ln.size() > ConvertMaxTextLength) {
                finding(file, line, "a macro expansion grows beyond " + std::to_string(ConvertMaxTextLength) +
                                        " characters a line; it is not expanded");
                return true;
            }
            body.push_back(ln);
        }
        // Only the outermost call is shown as a comment; calls inside its expansion are not lines
        // of the source.
        if (depth == 0)
            comment(res.units[unitIndex], file, line, "; " + st + " (macro, expanded)");
        runMacroText(body, here, conds, unitIndex, file, line);
        return true;
    }

    void conditionLine(int unitIndex, int file, int line, const std::string& text, const std::string& cmt)
    {
        PpLine l;
        l.kind = PpLine::Condition;
        l.file = file;
        l.line = line;
        l.text = text;
        l.comment = cmt;
        addLine(res.units[unitIndex], std::move(l));
    }

    void handleCondition(const std::string& d, const std::string& rest, std::vector<Cond>& conds, PpUnit& unit,
                         int file, int line, const std::string& raw)
    {
        // Taken before the stack changes. For #elif and #else it includes the branch just ending,
        // so the "taken" note further down appears only when that branch was being read.
        bool par = active(conds);
        std::string why;
        if (d == "ifdef" || d == "ifndef" || d == "if") {
            bool v = false;
            if (d == "if") {
                // Inside a skipped block the condition is not evaluated, so names that are unknown
                // there cause no finding.
                if (par) {
                    auto r = evalCondition(rest, file, line);
                    if (!r) {
                        marker(unit, file, line, raw,
                               "#if condition '" + rest + "' has no value at conversion time (taken as false)");
                    }
                    v = r && *r != 0;
                }
            } else {
                std::string name = ppTrim(rest);
                size_t e = 0;
                while (e < name.size() && wordChar(name[e]))
                    e++;
                bool defined = res.defines.count(ppLower(name.substr(0, e))) != 0;
                v = d == "ifdef" ? defined : !defined;
            }
            // The block is pushed even when it is skipped, with active false, so that its #endif
            // has something to remove.
            conds.push_back({v && par, v, par});
            why = v ? "taken" : "not taken";
        } else if (conds.empty()) {
            marker(unit, file, line, raw, "#" + d + " without #if");
            return;
        } else if (d == "elif") {
            Cond& c = conds.back();
            bool v = false;
            // Evaluated only while no earlier branch was chosen and the surroundings are read.
            // After a taken #if, an #elif is off whatever its condition says.
            if (!c.taken && c.parent) {
                auto r = evalCondition(rest, file, line);
                if (!r)
                    marker(unit, file, line, raw, "#elif condition '" + rest + "' has no value at conversion time");
                v = r && *r != 0;
            }
            c.active = v;
            c.taken = c.taken || v;
            why = v ? "taken" : "not taken";
        } else if (d == "else") {
            Cond& c = conds.back();
            c.active = !c.taken && c.parent;
            c.taken = true;
            why = c.active ? "taken" : "not taken";
        } else {
            conds.pop_back();
        }
        if (par || d == "endif" || d == "else" || d == "elif")
            comment(unit, file, line,
                    "; " + stripCr(ppTrim(raw)) + (why.empty() || !par ? "" : "   (converter: " + why + ")"));
    }

    void handleInclude(const std::string& arg, int unitIndex, int file, int line, const std::string& here,
                       const std::string& raw)
    {
        PpUnit& unit = res.units[unitIndex];
        std::string name = unquote(ppTrim(arg));
        if (name.size() >= 2 && name.front() == '<' && name.back() == '>')
            name = name.substr(1, name.size() - 2);
        if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
            name = name.substr(1, name.size() - 2);
        std::string base = ppLower(fs::path(name).filename().string());
        // These files are compared by base name in lower case and are not read. The line is passed
        // on as an OsInclude with the name as written.
        if (opt.osIncludeNames.count(base)) {
            PpLine l;
            l.kind = PpLine::OsInclude;
            l.file = file;
            l.line = line;
            l.text = name;
            addLine(unit, std::move(l));
            return;
        }
        std::string path;
        auto text = findInclude(name, here, path);
        if (!text) {
            marker(unit, file, line, raw, "include file '" + name + "' not found");
            return;
        }
        // Checked after the file was found, so a missing file is reported as missing. The limit is
        // what ends a file that includes itself.
        if (includeDepth >= ConvertMaxIncludeDepth) {
            marker(unit, file, line, raw, "includes nest more than " + std::to_string(ConvertMaxIncludeDepth) + " levels");
            return;
        }
        // The child unit is added before the Include line that carries its index. The includer is
        // then fetched again by index, since adding a unit may have moved it.
        res.units.push_back(PpUnit{});
        int child = static_cast<int>(res.units.size() - 1);
        PpLine l;
        l.kind = PpLine::Include;
        l.file = file;
        l.line = line;
        l.unit = child;
        addLine(res.units[unitIndex], std::move(l));
        includeDepth++;
        std::string saved = currentBase;
        // While the child is read, its base folder is the current one, so files found beside it
        // inherit that base. The old value is put back for the rest of the includer.
        currentBase = foundBase;
        readFile(path, *text, child);
        currentBase = saved;
        includeDepth--;
    }

    void handleDefine(const std::string& arg, const std::vector<std::string>& lines, size_t& idx, PpUnit& unit0,
                      int file, int line, const std::string& cmt, bool inMacro)
    {
        (void)unit0;
        std::string a = ppTrim(arg);
        size_t j = 0;
        while (j < a.size() && wordChar(a[j]))
            j++;
        std::string name = a.substr(0, j);
        if (name.empty()) {
            marker(unit0, file, line, "#define " + arg, "#define without a name");
            return;
        }
        PpDefine d;
        d.spelling = name;
        std::string body;
        // The '(' must follow the name directly. "#define X(a) a" has a parameter, while "#define
        // X (1+2)" is a plain define with the body "(1+2)".
        if (j < a.size() && a[j] == '(') {
            size_t q = a.find(')', j);
            if (q == std::string::npos) {
                marker(unit0, file, line, "#define " + arg, "#define " + name + "( without ')'");
                return;
            }
            d.function = true;
            for (const std::string& p : ppSplitTop(a.substr(j + 1, q - j - 1), ','))
                if (!ppTrim(p).empty())
                    d.params.push_back(ppTrim(p));
            body = ppTrim(a.substr(q + 1));
        } else
            body = ppTrim(a.substr(j));
        // #defcont lines (comment lines may stand between them)
        while (true) {
            // idx moves only when a #defcont is found. Blank and comment lines that were looked at
            // in vain are thus still read, and written out, by the caller.
            size_t k = idx;
            std::string c2;
            while (k < lines.size() && ppTrim(ppSplitComment(lines[k], c2)).empty())
                k++;
            if (k < lines.size()) {
                std::string t2 = ppTrim(ppSplitComment(lines[k], c2));
                std::string r2;
                if (startsWithWord(ppLower(t2), "#defcont", r2)) {
                    body += " " + ppTrim(t2.substr(8));
                    idx = k + 1;
                    continue;
                }
            }
            break;
        }
        // A body in eval( ) is settled at the definition: its defines and anonymous labels take
        // their present meaning. Other bodies are expanded at each use and see the defines of that
        // place.
        if (ppLower(body).rfind("eval", 0) == 0 && ppTrim(body.substr(4)).rfind("(", 0) == 0)
            body = substAnon(strval(body, file, line));
        d.body = body;
        std::string key = ppLower(name);
        defineTally[key]++;
        // a constant that is one number, defined once, and not used above
        // its definition, becomes an equate
        bool equate = !d.function && !inMacro && cxNumberValue(body).has_value() && defineCounts[key] == 1 &&
                      !seenWords.count(key) && !res.defines.count(key);
        res.defines[key] = d;
        if (statementBody(body)) {
            std::vector<std::string> stmts;
            for (const std::string& x : splitStatements(body))
                if (!ppTrim(x).empty())
                    stmts.push_back(ppTrim(x));
            if (!chosenMacros) {
                MacroUse& u = macroUses[key];
                u.definitions++;
                u.params = d.params.size();
                u.plainBody = u.plainBody && plainStatements(stmts) && !inMacro;
                noteCalls(u, stmts);
            } else if (chosenMacros->count(key)) {
                defineQuorvexMacro(name, d.params, stmts, currentUnitIndex, file, line, cmt);
                // The macro definition stands in for the define, so neither an equate nor a
                // comment line follows. The define stays in res.defines for #ifdef and for
                // recognising its calls.
                return;
            }
        }
        if (equate) {
            // The define stays in res.defines too: #ifdef still finds it and evalCondition reads
            // its number, while expandDefines leaves the name alone.
            res.equateDefines.insert(key);
            PpLine l;
            l.kind = PpLine::Equate;
            l.file = file;
            l.line = line;
            l.name = name;
            l.text = body;
            l.comment = cmt;
            addLine(unit0, std::move(l));
            return;
        }
        if (!inMacro) {
            std::string shown = "; #define " + name + (d.function ? "(...)" : "") + " " + body;
            // Shortens only the comment that shows the define; the stored body keeps its full
            // length.
            if (shown.size() > 200)
                shown = shown.substr(0, 200) + "...";
            comment(unit0, file, line, shown + (body.empty() ? "" : "   (expanded at each use)"));
        }
    }

};
} // namespace

PpResult preprocess(const std::string& mainFile, const PpOptions& options, const ConvertFileSystem& fs)
{
    std::map<std::string, int> counts;
    std::set<std::string> chosen, switches, switchNames;
    PpResult res;
    for (int run = 0; run < 2; run++) {
        // Each run starts from an empty result, so findings and lines of the first run do not
        // appear twice. Only counts, chosen, switches and switchNames carry over.
        res = PpResult{};
        Pre pre(options, fs, res);
        pre.defineCounts = counts;
        if (run == 1) {
            pre.chosenMacros = &chosen;
            pre.chosenSwitches = &switches;
            res.switches = switchNames;
        }
        for (const auto& [n, v] : options.defines) {
            PpDefine d;
            d.spelling = n;
            // A -D without a value defines the name as 1, so it also holds in an #if.
            d.body = v.empty() ? "1" : v;
            res.defines[ppLower(n)] = d;
        }
        auto text = fs.read(mainFile);
        // Without the main file there is nothing to run twice. The finding carries file index -1,
        // as no file has been entered yet, and the return comes before ok is set.
        if (!text) {
            res.findings.push_back({-1, 0, "cannot read " + mainFile});
            return res;
        }
        res.units.push_back(PpUnit{});
        pre.readFile(fs::path(mainFile).lexically_normal().string(), *text, 0);
        res.ok = true;
        counts = pre.defineTally; // the second run knows how often each name is defined
        if (run == 0) {
            for (const auto& [key, plain] : pre.switchBlocksSimple) {
                // A name given with -D has a fixed value for this conversion, so its blocks are
                // resolved and not left to the assembler.
                bool given = false;
                for (const auto& [n, v] : options.defines)
                    given = given || ppLower(n) == key;
                if (plain && !given && !pre.everDefined.count(key) && options.usableName(pre.switchSpelling[key])) {
                    switches.insert(key);
                    switchNames.insert(pre.switchSpelling[key]);
                }
            }
            for (const auto& [key, u] : pre.macroUses)
                if (u.definitions == 1 && u.statementUses >= 1 && u.otherUses <= 0 && u.simpleArguments &&
                    u.plainBody && u.params <= ConvertMaxMacroParameters)
                    chosen.insert(key);
            // a macro that calls one written out is written out too
            for (bool changed = true; changed;) {
                // Repeated until a pass drops nothing, since each drop can affect a caller already
                // passed. If a calls b and b calls c, which was not chosen, the first pass drops b
                // and the second drops a.
                changed = false;
                for (const auto& [key, u] : pre.macroUses)
                    for (const std::string& c : u.calls)
                        if (chosen.count(key) && !chosen.count(c)) {
                            chosen.erase(key);
                            changed = true;
                        }
            }
        }
    }
    return res;
}
