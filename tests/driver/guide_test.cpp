// The user's guide against the code: every message the sources can report
// and every keyword of the token tables is documented, so neither a new
// message nor a new keyword lands without its entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lexer/tokens.h"

namespace {

const std::filesystem::path Root = std::filesystem::path(QUORVEX_TEST_DATA) / "..";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The text of the guide's code: inline spans and fenced blocks.
std::string guideCode(const std::string& guide)
{
    std::string code;
    std::istringstream lines(guide);
    std::string line;
    bool fenced = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced) {
            code += line + "\n";
            continue;
        }
        for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos)
                break;
            code += line.substr(open + 1, close - open - 1) + "\n";
            open = close;
        }
    }
    return code;
}

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A keyword of letters stands as a whole word; one of signs anywhere.
bool mentions(const std::string& code, const std::string& keyword)
{
    const bool word = std::all_of(keyword.begin(), keyword.end(), isWordChar);
    for (std::size_t at = code.find(keyword); at != std::string::npos; at = code.find(keyword, at + 1)) {
        if (!word)
            return true;
        const std::size_t end = at + keyword.size();
        if ((at == 0 || !isWordChar(code[at - 1])) && (end == code.size() || !isWordChar(code[end])))
            return true;
    }
    return false;
}

// The string literals that open the calls of the message funnels.
std::vector<std::string> literalArguments(const std::string& source)
{
    static const char* const funnels[] = {"reportError",     "reportFatal",       "reportPlainFatal",
                                          "printPlainError", "printPlainWarning", "reportPassEndFatal",
                                          "symReportNamed",  "defReportNamed",    "formatMessage"};
    std::vector<std::string> found;
    for (const char* funnel : funnels) {
        const std::string opening = std::string(funnel) + "(\"";
        for (std::size_t at = source.find(opening); at != std::string::npos; at = source.find(opening, at + 1)) {
            if (at > 0 && isWordChar(source[at - 1]))
                continue; // the end of a longer name
            std::string text;
            for (std::size_t i = at + opening.size(); i < source.size() && source[i] != '"'; i++) {
                if (source[i] == '\\' && i + 1 < source.size())
                    i++;
                text += source[i];
            }
            found.push_back(text);
        }
    }
    return found;
}

// The message as a whole code span, or as a whole line of a block; the
// errors of the run itself are shown as printed, after the tab that opens
// their second line. Failing that, each conversion ('%s', '%c', '%ld')
// stands for the example value the guide writes in its place.
bool quotes(const std::string& guide, const std::string& message)
{
    // "%s" stands for a name, which the guide writes as 'name'.
    std::string named = message;
    for (std::size_t at; (at = named.find("%s")) != std::string::npos;)
        named.replace(at, 2, "name");
    if (guide.find("`" + named + "`") != std::string::npos || guide.find("`\t" + named + "`") != std::string::npos)
        return true;
    static const std::regex conversion("%l?[a-z]");
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const auto literal = [](const std::string& text) { return std::regex_replace(text, special, R"(\$&)"); };
    std::string pattern;
    std::string rest = message;
    for (std::smatch found; std::regex_search(rest, found, conversion); rest = found.suffix())
        pattern += literal(found.prefix()) + "[^`\n]+";
    pattern += literal(rest);
    return std::regex_search(guide, std::regex("(`|`\t|\n\t)" + pattern + "(`|\n)"));
}

TEST(Guide, DocumentsEveryKeyword)
{
    const std::string code = lower(guideCode(readFile(Root / "docs" / "guide.md")));
    ASSERT_FALSE(code.empty());
    int keywords = 0;
    for (const KeywordRow* table : {operatorKeywords, cpuKeywords}) {
        for (const KeywordRow* row = table; row->text; row++) {
            keywords++;
            EXPECT_TRUE(mentions(code, lower(row->text))) << "keyword " << row->text;
        }
    }
    EXPECT_EQ(keywords, 178);
}

TEST(Guide, DocumentsEveryMessage)
{
    const std::string guide = readFile(Root / "docs" / "guide.md");
    std::set<std::string> messages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root / "src")) {
        const std::string source = readFile(entry.path());
        for (std::string message : literalArguments(source)) {
            // Checks of the program's own tables, never caused by a source.
            if (message.rfind("INTERNAL:", 0) == 0)
                continue;
            messages.insert(message);
        }
    }
    // The funnels' callers are found: the scan itself works.
    EXPECT_TRUE(messages.count("Maximum nesting depth exceeded"));
    EXPECT_TRUE(messages.count("'%s' not defined"));
    EXPECT_TRUE(messages.count("Unknown option '%c'"));
    EXPECT_GT(messages.size(), 60u);
    for (const std::string& message : messages)
        EXPECT_TRUE(quotes(guide, message)) << "message " << message;
}

} // namespace
