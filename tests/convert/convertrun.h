// Runs the built quorvex-convert and make on its output, for the tests
// that check a converted program end to end.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

struct ToolRun {
    int status = -1;
    std::string out; // standard output and error together
};

inline std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs argv (quoted for the shell) with its output in a file beside log.
inline ToolRun runTool(const std::vector<std::string>& argv, const std::filesystem::path& log)
{
    std::string cmd;
    for (const std::string& a : argv)
        cmd += shellQuote(a) + " ";
    cmd += "> " + shellQuote(log.string()) + " 2>&1";
    ToolRun r;
    int s = std::system(cmd.c_str());
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    std::ifstream in(log, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    r.out = t.str();
    return r;
}

inline ToolRun runConverter(const std::vector<std::string>& args, const std::filesystem::path& log)
{
    std::vector<std::string> argv{std::string(QUORVEX_CONVERTER)};
    for (const std::string& a : args)
        argv.push_back(a);
    return runTool(argv, log);
}

// make in the folder, with the built assembler and linker.
inline ToolRun runMake(const std::filesystem::path& dir, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv{"make", "-C", dir.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("QUORVEX=");
    argv.back() += QUORVEX_ASSEMBLER;
    argv.push_back("QUORVEX_LINK=");
    argv.back() += QUORVEX_LINKER;
    return runTool(argv, dir / "make.log");
}

inline std::string readBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}
