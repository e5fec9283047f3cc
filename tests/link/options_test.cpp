// The command line: every option in its short, long and attached forms,
// numbers in each notation, and each problem with its whole message.
#include <gtest/gtest.h>

#include "link/linkfixture.h"

namespace {

// Runs the parser with a new LinkDiag on each call and replaces `messages` with the rendered
// lines, so one vector serves several calls in a test. The options come back even when problems
// were reported; a test that cares has to compare `messages` itself.
LinkOptions parse(const std::vector<std::string>& args, std::vector<std::string>& messages)
{
    LinkDiag diag;
    LinkOptions options = linkParseArgs(args, diag);
    messages.clear();
    for (const LinkMessage& message : diag.messages)
        messages.push_back(linkMessageLine(message));
    return options;
}

// The enum value is the index into the areas array. The result refers into `options`, so pass a
// named object that outlives it, not the temporary that parse returns.
const LinkAreaRange& area(const LinkOptions& options, LinkArea which)
{
    return options.settings.memory.areas[static_cast<std::size_t>(which)];
}

TEST(LinkOptions, EveryOptionInEachForm)
{
    std::vector<std::string> messages;
    LinkOptions o =
        parse({"a.o", "-o", "p.bin", "-mp.map", "--format=ihex", "--fill", "$ff", "-v", "b.o", "--", "-c.o"}, messages);
    EXPECT_EQ(messages, std::vector<std::string>{});
    // Objects keep their command-line order although options stand between them. After `--` a
    // leading dash no longer marks an option, so `-c.o` is an object.
    EXPECT_EQ(o.objects, (std::vector<std::string>{"a.o", "b.o", "-c.o"}));
    EXPECT_EQ(o.output, "p.bin");
    EXPECT_EQ(o.map, "p.map");
    EXPECT_EQ(o.format, LinkFormatId::IntelHex);
    EXPECT_EQ(o.settings.fill, 0xFF);
    EXPECT_TRUE(o.verbose);
    EXPECT_FALSE(o.help);

    // The whole of `o` is replaced, so no value from the first call can satisfy these checks.
    o = parse({"--output=x", "--map", "m", "-f", "bin", "-h", "--version"}, messages);
    EXPECT_EQ(o.output, "x");
    EXPECT_EQ(o.map, "m");
    EXPECT_EQ(o.format, LinkFormatId::Binary);
    EXPECT_TRUE(o.help && o.version);

    // --branch repeats, each use adding a name.
    o = parse({"-f", "8xk", "--branch", "draw", "--branch=plot"}, messages);
    EXPECT_EQ(messages, std::vector<std::string>{});
    // The names keep the order in which they were given, whether detached or attached with `=`.
    EXPECT_EQ(o.settings.branches, (std::vector<std::string>{"draw", "plot"}));
}

TEST(LinkOptions, BaseAndAreas)
{
    std::vector<std::string> messages;
    LinkOptions o = parse({}, messages);
    EXPECT_EQ(area(o, LinkArea::Code).start, 0x9D95u);
    // With no size given, the code area reaches the end of the 64 KiB space: $10000 - $9D95 =
    // $626B bytes.
    EXPECT_EQ(area(o, LinkArea::Code).size, 0x10000u - 0x9D95);

    o = parse({"--base", "0x4000"}, messages);
    EXPECT_EQ(area(o, LinkArea::Code).start, 0x4000u);
    // The size follows the moved start as long as none was given: $10000 - $4000 = $C000.
    EXPECT_EQ(area(o, LinkArea::Code).size, 0xC000u);

    // A size given for code stays when --base moves it later; the last word counts.
    o = parse({"--area", "code=$8000:$100", "--base=$9000", "--area", "bss=1000", "--area", "plotscreen=$C000:0",
               "--area", "data=$A000"},
              messages);
    EXPECT_EQ(messages, std::vector<std::string>{});
    // `data` names the code area too, and standing last it overrides both `code=$8000` and
    // `--base=$9000`.
    EXPECT_EQ(area(o, LinkArea::Code).start, 0xA000u);
    EXPECT_EQ(area(o, LinkArea::Code).size, 0x100u);
    EXPECT_EQ(area(o, LinkArea::Bss).start, 1000u);
    // `bss=1000` is decimal and has no size part, so the area moves but keeps its 768 bytes.
    EXPECT_EQ(area(o, LinkArea::Bss).size, 768u);
    EXPECT_EQ(area(o, LinkArea::PlotScreen).start, 0xC000u);
    EXPECT_EQ(area(o, LinkArea::PlotScreen).size, 0u);

    // The exact ends of memory.
    o = parse({"--area", "statvars=$FFFF:1", "--area", "textshadow=0:$10000", "--base", "$FFFF"}, messages);
    EXPECT_EQ(messages, std::vector<std::string>{});
    EXPECT_EQ(area(o, LinkArea::Code).size, 1u);
    // Each case goes one byte too far. $FFFF + 2 ends at $10001, and $10001 is too large as a size
    // by itself. `code=$F000:$1000` ends exactly at $10000 and passes, but the size stays when
    // `--base` moves the start to $F001, so the message names `--base`.
    parse({"--area", "statvars=$FFFF:2", "--area", "textshadow=0:$10001", "--area", "code=$F000:$1000", "--base",
           "$F001"},
          messages);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "quorvex-link: error: --area: the statvars area at $FFFF with 2 bytes runs past the end "
                            "of memory",
                            "quorvex-link: error: --area: area size $10001 is above $10000",
                            "quorvex-link: error: --base: the code area at $F001 with 4096 bytes runs past the end "
                            "of memory",
                        }));
}

TEST(LinkOptions, ProblemsAreAllReported)
{
    std::vector<std::string> messages;
    // `-m` has to stay last: with another argument after it, that argument could be taken as its
    // value.
    parse({"-q", "--output", "", "--map=", "--fill=-1", "--area", "bss", "--area=bss=$100:x", "-f", "elf", "--help=1",
           "-m"},
          messages);
    // Messages come in argument order, as parsing goes on after a problem. A bad value is reported
    // under the long name, `-f elf` as `--format`, while a missing value quotes the spelling used,
    // `-m`.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "quorvex-link: error: unknown option '-q' (see --help)",
                            "quorvex-link: error: --output: the output name is empty",
                            "quorvex-link: error: --map: the map file name is empty",
                            "quorvex-link: error: --fill: fill byte '-1' is not a number ($hex, 0xhex or decimal)",
                            "quorvex-link: error: --area: --area takes KIND=ADDR[:SIZE] with a KIND of code, bss, "
                            "savescreen, statvars, textshadow, plotscreen, not 'bss'",
                            "quorvex-link: error: --area: area size 'x' is not a number ($hex, 0xhex or decimal)",
                            "quorvex-link: error: --format: unknown output format 'elf' (bin, ihex, 8xp, 8xv, 8xk)",
                            "quorvex-link: error: option --help takes no value",
                            "quorvex-link: error: option -m needs a value (FILE)",
                        }));
}

TEST(LinkOptions, Numbers)
{
    const struct {
        const char* text;
        // nullopt means the text is refused, which keeps a refusal distinct from a parsed 0.
        std::optional<uint32_t> value;
    } cases[] = {
        {"0", 0u},
        {"65535", 65535u},
        {"$FFFF", 0xFFFFu},
        {"$ffff", 0xFFFFu},
        {"0x9d95", 0x9D95u},
        {"0X10", 16u},
        {"4294967295", UINT32_MAX},
        {"$FFFFFFFF", UINT32_MAX},
        {"4294967296", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"12h", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1e3", std::nullopt},
    };
    // The parser's own limit is 32 bits: 4294967295 passes, and 4294967296 is refused instead of
    // wrapping to 0. Narrower limits, such as $10000 for an area size, are applied by the options.
    for (const auto& c : cases)
        EXPECT_EQ(linkParseNumber(c.text), c.value) << c.text;
}

TEST(LinkOptions, FormatFromTheOutputName)
{
    EXPECT_EQ(linkFormatForOutput("a.hex").id, LinkFormatId::IntelHex);
    EXPECT_EQ(linkFormatForOutput("dir/a.ihx").id, LinkFormatId::IntelHex);
    EXPECT_EQ(linkFormatForOutput("a.bin").id, LinkFormatId::Binary);
    // Extensions match by exact case, and an unmatched one falls back to binary.
    EXPECT_EQ(linkFormatForOutput("a.HEX").id, LinkFormatId::Binary);
    EXPECT_EQ(linkFormatForOutput(".hex").id, LinkFormatId::Binary); // a name, not an extension
    EXPECT_EQ(linkFormatForOutput("program").id, LinkFormatId::Binary);
}

TEST(LinkOptions, UsageListsEveryOption)
{
    // Each entry is searched for as one exact substring, so changing the spacing or a placeholder
    // such as FILE in the usage text fails here.
    const std::string usage = linkUsage();
    for (const char* option : {"-o, --output FILE", "-f, --format FORMAT", "-m, --map FILE", "--base ADDR",
                               "--area KIND=ADDR[:SIZE]", "--fill BYTE", "-v, --verbose", "-h, --help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
