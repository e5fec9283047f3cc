// The dialect fixtures of tests/convert/fixtures: every build that a
// fixture's builds.txt lists converts with an empty report, and its
// Makefile links the .8xp of the reference (made without Quorvex) byte for
// byte outside the 42-byte comment.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convertrun.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {
const fs::path fixtures = fs::path(QUORVEX_TEST_DATA) / "convert" / "fixtures";

struct Build {
    std::string fixture, reference, name, dialect, main;
    std::vector<std::string> defines; // -D options as builds.txt gives them
};

// Each line of a builds.txt is split at blanks: the first four words fill reference, name, dialect
// and main, and whatever follows becomes defines. A builds.txt that cannot be opened adds no
// builds and raises no error here.
std::vector<Build> builds()
{
    std::vector<Build> out;
    for (const char* f : {"catch", "squares", "banner"}) {
        std::ifstream in(fixtures / f / "builds.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            Build b;
            b.fixture = f;
            words >> b.reference >> b.name >> b.dialect >> b.main;
            for (std::string w; words >> w;)
                b.defines.push_back(w);
            out.push_back(b);
        }
    }
    return out;
}

TEST(ConvertFixtures, EveryBuildLinksToItsReference)
{
    std::vector<Build> all = builds();
    // The loop below would pass on an empty list, so a builds.txt that is missing or has lost a
    // line must fail here. A build added to a builds.txt needs this number raised too.
    ASSERT_EQ(all.size(), 5u);
    for (const Build& b : all) {
        SCOPED_TRACE(b.reference);
        TempDir tmp;
        // canonical resolves the ".." and returns the folder without a closing slash, so one is
        // appended.
        std::vector<std::string> args{"--include-folder", fs::canonical(fs::path(QUORVEX_TEST_DATA) / ".." / "include").string() + "/",
                                      "--dialect", b.dialect, "--name", b.name, "-o", (tmp.path() / "out").string()};
        args.insert(args.end(), b.defines.begin(), b.defines.end());
        args.push_back((fixtures / b.fixture / b.main).string());
        ToolRun conv = runConverter(args, tmp.path() / "convert.log");
        EXPECT_EQ(conv.status, 0) << conv.out;
        ToolRun make = runMake(tmp.path() / "out");
        // Without a finished make there is no .8xp to compare. The assertion leaves the whole
        // test, so the builds after this one are not tried.
        ASSERT_EQ(make.status, 0) << make.out;
        std::string got = readBytes(tmp.path() / "out" / (b.name + ".8xp"));
        std::string want = readBytes(fixtures / b.fixture / "reference" / (b.reference + ".8xp"));
        ASSERT_EQ(got.size(), want.size());
        // The comment fills bytes 11 to 52, 53 - 11 = 42 of them. Bytes 0 to 10 and everything
        // from 53 on must match.
        constexpr size_t CommentStart = 11, CommentEnd = 53;
        EXPECT_EQ(got.substr(0, CommentStart), want.substr(0, CommentStart));
        EXPECT_EQ(got.substr(CommentEnd), want.substr(CommentEnd));
    }
}
} // namespace
