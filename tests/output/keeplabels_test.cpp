// -L: the object carries every label of the source as a local symbol, after
// the symbols it carries without the option, which stay as they are.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "reader/dump.h"
#include "reader/reader.h"
#include "testutil.h"

namespace {

// Labels of every sort: global and local (the same local name under two
// globals), exported, referenced by a patch or only by jr, in code and in
// bss, made by a macro, before any section; and what is no label.
const char* const Source = R"(early:	; outside any section: nothing to carry
COUNT	equ	3
var	set	1
	import	ext
copy:	macro
dup\@:	nop
	endm
	section "main", code
start:	ld b, COUNT
.loop:	djnz .loop
	call helper
	jr .done
.done:	ret
helper::	ld hl, score
.loop:	inc [hl]
	jr nz, .loop
	copy
	call ext
	section "vars", bss
score:	ds 2
best:	ds 1
end:
)";

struct Label {
    std::string name;
    int32_t section;
    int32_t value;
    bool operator==(const Label&) const = default;
    friend void PrintTo(const Label& label, std::ostream* out)
    {
        *out << label.name << " " << label.section << ":" << label.value;
    }
};

ObjReadFile assembleWith(const TempDir& dir, const std::vector<std::string>& options)
{
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-oout.o", "src.asm"});
    const RunResult run = runAssembler(args);
    EXPECT_EQ(run.status, 0) << run.out;
    ObjReadResult read = objRead(dir.read("out.o"));
    EXPECT_TRUE(read.ok) << read.error;
    return read.object;
}

TEST(KeepAllLabels, EveryLabelIsCarriedAfterTheUsualSymbols)
{
    TempDir dir;
    dir.write("src.asm", Source);
    const ObjReadFile plain = assembleWith(dir, {});
    const ObjReadFile all = assembleWith(dir, {"-L"});

    // The sections, data and patches (whose indexes stay valid) are those
    // without the option; so are the first symbols.
    ASSERT_EQ(all.sections.size(), plain.sections.size());
    for (std::size_t s = 0; s < plain.sections.size(); s++) {
        EXPECT_EQ(all.sections[s].data, plain.sections[s].data) << s;
        ASSERT_EQ(all.sections[s].patches.size(), plain.sections[s].patches.size()) << s;
        for (std::size_t p = 0; p < plain.sections[s].patches.size(); p++)
            EXPECT_EQ(all.sections[s].patches[p].rpn, plain.sections[s].patches[p].rpn);
    }
    ASSERT_GE(all.symbols.size(), plain.symbols.size());
    for (std::size_t i = 0; i < plain.symbols.size(); i++) {
        EXPECT_EQ(all.symbols[i].name, plain.symbols[i].name);
        EXPECT_EQ(all.symbols[i].type, plain.symbols[i].type);
        EXPECT_EQ(all.symbols[i].value, plain.symbols[i].value);
    }
    std::vector<std::string> usual;
    for (const ObjReadSymbol& symbol : plain.symbols)
        usual.push_back(symbol.name);
    EXPECT_EQ(usual, (std::vector<std::string>{"helper", "score", "ext"}));

    // The rest: the labels, in the order they were made, all local.
    std::vector<Label> added;
    for (std::size_t i = plain.symbols.size(); i < all.symbols.size(); i++) {
        EXPECT_EQ(all.symbols[i].type, ObjSymbolType::LocalSymbol) << all.symbols[i].name;
        added.push_back({all.symbols[i].name, all.symbols[i].section, all.symbols[i].value});
    }
    const std::vector<Label> expected = {
        {"start", 0, 0},  {"start.loop", 0, 2}, {"start.done", 0, 9}, {"helper.loop", 0, 13},
        {"dup_0", 0, 16}, {"best", 1, 2},       {"end", 1, 3},
    };
    EXPECT_EQ(added, expected);
    // The dump shows them like any local symbol.
    EXPECT_NE(objReadDumpText(all).find("symbol 4: local \"start.loop\", section 0, value 2 (0x00000002)\n"),
              std::string::npos);
}

// A label that a patch refers to before -L adds it, or an exported one, is
// carried once; "@" in a patch stays the linker's, not a label.
TEST(KeepAllLabels, NoLabelTwice)
{
    TempDir dir;
    dir.write("src.asm", "\tsection \"c\", code\nx1:\tdw y1, x1, @\ny1::\tjp x1\n");
    const ObjReadFile all = assembleWith(dir, {"-L"});
    std::vector<std::tuple<std::string, ObjSymbolType, int32_t>> symbols;
    for (const ObjReadSymbol& symbol : all.symbols)
        symbols.emplace_back(symbol.name, symbol.type, symbol.value);
    using T = ObjSymbolType;
    EXPECT_EQ(symbols, (std::vector<std::tuple<std::string, ObjSymbolType, int32_t>>{
                           {"y1", T::ExportedSymbol, 6}, {"x1", T::LocalSymbol, 0}, {"@", T::LocalSymbol, 4}}));
}

} // namespace
