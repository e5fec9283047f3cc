// The message funnel: the plain reports of the run's own faults, and the
// rule that no other file prints a report's tag by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/diag.h"
#include "testutil.h"

namespace {

TEST(DiagTest, PlainReportsLayoutAndStatus)
{
    struct Case {
        void (*report)();
        int status; // -1: the run goes on
        const char* out;
    };
    const Case cases[] = {
        {[] { printPlainError("Unknown layer in %s", "X"); }, -1, "*ERROR*\t :\n\tUnknown layer in X\n"},
        {[] { printPlainWarning("Endianness forced to %s", "BIG"); }, -1,
         "*WARNING*\t :\n\tEndianness forced to BIG\n"},
        {[] { reportPlainFatal("Option '%c' needs a file name", 'l'); }, 5,
         "*ERROR*\t :\n\tOption 'l' needs a file name\n"},
        // A message that holds a conversion is passed as an argument.
        {[] { reportPlainFatal("%s", "100% sure"); }, 5, "*ERROR*\t :\n\t100% sure\n"},
        {[] { reportPassEndFatal("Unterminated IF construct (%ld levels)!", -1L); }, 5,
         "*ERROR*\t:\tUnterminated IF construct (-1 levels)!\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = captureStdout(c.report);
        EXPECT_EQ(r.status, c.status) << c.out;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// Every report goes through diag.cpp: a tag written anywhere else in the
// code (outside a comment) is a report printed by hand.
TEST(DiagTest, NoReportTagOutsideTheFunnel)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(QUORVEX_TEST_DATA) / "..";
    const fs::path funnel = fs::path("src") / "base" / "diag.cpp";
    std::vector<std::string> found;
    std::size_t filesRead = 0;
    for (const char* folder : {"src", "bench", "fuzz"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path relative = entry.path().lexically_relative(root);
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || relative == funnel ||
                (extension != ".cpp" && extension != ".h" && extension != ".y" && extension != ".txt"))
                continue;
            filesRead++;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); number++) {
                const std::string code = line.substr(0, line.find("//"));
                if (code.find("*ERROR*") != std::string::npos || code.find("*WARNING*") != std::string::npos)
                    found.push_back(relative.string() + ":" + std::to_string(number) + ": " + line);
            }
        }
    }
    EXPECT_GT(filesRead, 50u);
    for (const std::string& place : found)
        ADD_FAILURE() << place;
}

} // namespace
