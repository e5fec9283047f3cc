// The read-ahead tape: what it holds for a text, when the scanner may not
// use it, and that assembling with it gives the same output, byte for byte,
// as assembling without it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/options.h"
#include "driver/driver.h"
#include "input/buffer.h"
#include "lexer/tape.h"
#include "lexer/tokens.h"
#include "testutil.h"

namespace {

using namespace std::literals;

// Sets the tape mode for one test and restores the setting.
struct TapeModeScope {
    TapeMode saved = tapeMode;
    explicit TapeModeScope(TapeMode mode) { tapeMode = mode; }
    ~TapeModeScope() { tapeMode = saved; }
};

// A normalised file buffer holding text, as the assembler reads a file.
LexBuffer* fileBuffer(const std::string& text)
{
    TempDir dir;
    dir.write("f.asm", text);
    std::FILE* file = std::fopen("f.asm", "r");
    LexBuffer* buffer = createFileBuffer(file);
    std::fclose(file);
    return buffer;
}

struct TapeFixture : ::testing::Test {
    TapeModeScope mode{TapeMode::Inline};
    void SetUp() override
    {
        resetAssembler();
        initTokenTables();
    }
    void TearDown() override { resetAssembler(); }
};

TEST_F(TapeFixture, HoldsTheTokensThatNeedOnlyTheText)
{
    LexBuffer* buffer = fileBuffer("lbl: ld a, [hl] ; note\n\tdb \"hi\", %101, $1F\n\tx \\1, y\n\tdb 1.5, 2\n");
    setCurrentBuffer(buffer);
    tapeAttach(buffer);
    ASSERT_EQ(tapeBuffer, buffer);
    const char* t = buffer->text;
    struct Expected {
        uint32_t offset;
        TapeKind kind;
        int32_t code;
        uint16_t length;
        int32_t number;
        uint8_t gap; // blanks after the entry before
    };
    constexpr uint8_t none = TapeNoChain;
    const std::vector<Expected> expected = {
        {0, TapeKind::Name, tok::Identifier, 3, 0, none},
        {3, TapeKind::Char, ':', 1, 0, 0},
        {5, TapeKind::Keyword, 373, 2, 0, 1}, // ld
        {8, TapeKind::Keyword, 410, 1, 0, 1}, // a
        {9, TapeKind::Char, ',', 1, 0, 0},
        {11, TapeKind::Keyword, 430, 4, 0, 1}, // [hl]
        {22, TapeKind::Char, '\n', 1, 0, 7},   // the comment is blanks
        {24, TapeKind::Keyword, 313, 2, 0, 1}, // db
        {27, TapeKind::String, tok::String, 4, 0, 1},
        {31, TapeKind::Char, ',', 1, 0, 0},
        {33, TapeKind::Number, tok::Number, 4, 5, 1},
        {37, TapeKind::Char, ',', 1, 0, 0},
        {39, TapeKind::Number, tok::Number, 3, 31, 1},
        {42, TapeKind::Char, '\n', 1, 0, 0},
        {44, TapeKind::Name, tok::Identifier, 1, 0, 1},
        // "\1" needs the macro's arguments: its two characters are left to
        // the scanner, and the whole line of a fixed-point literal.
        {48, TapeKind::Char, ',', 1, 0, none},
        {50, TapeKind::Name, tok::Identifier, 1, 0, 1},
        {51, TapeKind::Char, '\n', 1, 0, 0},
        {53, TapeKind::Keyword, 313, 2, 0, 1},
    };
    for (const Expected& e : expected) {
        const TapeEntry* entry = tapeFind(t + e.offset);
        ASSERT_NE(entry, nullptr) << "offset " << e.offset;
        EXPECT_EQ(entry->kind, e.kind) << "offset " << e.offset;
        EXPECT_EQ(entry->code, e.code) << "offset " << e.offset;
        EXPECT_EQ(entry->length, e.length) << "offset " << e.offset;
        EXPECT_EQ(entry->gap, e.gap) << "offset " << e.offset;
        if (e.kind == TapeKind::Number) {
            EXPECT_EQ(entry->number, e.number) << "offset " << e.offset;
        }
        tapeConsume(t + e.offset + e.length);
    }
    EXPECT_EQ(tapeFind(t + 56), nullptr); // "1.5": fixed point
    EXPECT_EQ(tapeFind(t + 61), nullptr); // "2" on the same line
    releaseBuffer(buffer);
    EXPECT_EQ(tapeBuffer, nullptr);
}

TEST_F(TapeFixture, IsNotUsedOverPushedBackTextNorAfterTheTablesChange)
{
    LexBuffer* buffer = fileBuffer("\tnop\n\tnop\n\tnop\n");
    setCurrentBuffer(buffer);
    tapeAttach(buffer);
    const char* t = buffer->text;
    ASSERT_NE(tapeFind(t + 1), nullptr);
    tapeConsume(t + 4);
    // Read up to the second line, then push "x" back in front of it: the
    // text from there on is still the file's, what lies before is not.
    buffer->cursor = buffer->text + 6;
    unreadText("xy", 2);
    EXPECT_EQ(buffer->ownFrom, 6);
    EXPECT_EQ(tapeFind(buffer->cursor), nullptr);
    ASSERT_NE(tapeFind(t + 6), nullptr);
    EXPECT_EQ(tapeFind(t + 6)->code, 379); // nop
    // A different digit set changes the tables: the tape is dropped.
    OptionSet set = currentOptions;
    set.binaryDigits[0] = '.';
    applyOptionSet(set);
    EXPECT_EQ(tapeBuffer, nullptr);
    releaseBuffer(buffer);
}

TEST_F(TapeFixture, BodiesKeepTheirTapeWhileTextAndTablesStayTheSame)
{
    const std::string body = "\tld a, \\1\n\tdb x\\@, 2\n";
    LexBuffer* first = createTextBuffer(body.data(), body.size());
    tapeAttachBody(first);
    ASSERT_NE(first->tape.body, nullptr);
    std::vector<uint32_t> offsets;
    for (const TapeEntry& e : first->tape.body->entries)
        offsets.push_back(e.offset);
    // ld a , (\1 left) \n db (x\@ left) , 2 \n
    EXPECT_EQ(offsets, (std::vector<uint32_t>{1, 4, 5, 9, 11, 17, 19, 20}));

    LexBuffer* again = createTextBuffer(body.data(), body.size());
    tapeAttachBody(again);
    EXPECT_EQ(again->tape.body, first->tape.body);

    // Pushed into before it was read: no tape.
    LexBuffer* pushed = createTextBuffer(body.data(), body.size());
    setCurrentBuffer(pushed);
    pushed->cursor += 3;
    unreadChar('x');
    tapeAttachBody(pushed);
    EXPECT_EQ(pushed->tape.body, nullptr);

    // New tables: a tape of its own, and the old one is not used.
    OptionSet set = currentOptions;
    set.binaryDigits[0] = '.';
    applyOptionSet(set);
    EXPECT_EQ(tapeFindIn(first, first->text + 1), nullptr);
    LexBuffer* later = createTextBuffer(body.data(), body.size());
    tapeAttachBody(later);
    ASSERT_NE(later->tape.body, nullptr);
    EXPECT_NE(later->tape.body, first->tape.body);
    EXPECT_NE(tapeFindIn(later, later->text + 1), nullptr);
    for (LexBuffer* b : {first, again, pushed, later})
        releaseBuffer(b);
}

// The differential check: every source assembles to the same status, the
// same output and the same object with the tape read at once, read on a
// thread, and not read at all.
struct Outcome {
    int status;
    std::string out;
    std::string object;
};

// The timing line differs from run to run; only its start is kept.
std::string withoutTiming(std::string out)
{
    const std::size_t at = out.find("Success! ");
    if (at != std::string::npos)
        out.erase(at + 8, out.find('\n', at) - (at + 8));
    return out;
}

Outcome assemble(TapeMode mode, const std::string& source, const std::string& include)
{
    TapeModeScope scope(mode);
    TempDir dir;
    dir.write("main.asm", source);
    dir.write("part.inc", include);
    const RunResult run = runAssembler({"-oout.o", "main.asm"});
    return {run.status, withoutTiming(run.out), dir.exists("out.o") ? dir.read("out.o") : std::string()};
}

struct TapeCase {
    const char* name;
    std::string_view source; // may hold a NUL
    std::string_view include;
    int status = 0;
};

const TapeCase tapeCases[] = {
    {"plain",
     "\tsection \"a\", code\nstart:\tld a, [hl]\n\tld hl, start\n\tjr nz, start\n\tdb 1, \"ab\", $FF\n"
     "\tld [ix+3], a\n\tjp end\n\tcall start\nend:\tret\n",
     ""},
    {"string equates met by names on the tape",
     "\tsection \"a\", code\nX:\tnop\n\tdb X\nY\tequs \"2\"\n\tdb Y\nZZ\tequs \"ld a, b\"\n\tZZ\n\tpurge ZZ\n\tdb 3\n",
     ""},
    {"string equates of several lines and inside names",
     "\tsection \"a\", code\nTWO\tequs \"nop\\n\\tnop\"\n\tTWO\n\tTWO\nV\tequs \"3\"\n\tdb V+V\n", ""},
    {"options change the digits in the middle",
     "\tsection \"a\", code\n\tdb %101\n\tpusho\n\topt b10\n\tdb %101\n\topt b.X\n\tdb %X.X\n\topt g.oOx\n"
     "\tdw `.oOx\n\tpopo\n\tdb %11, `0123 & 255\n",
     ""},
    {"conditions and blocks skipped and captured",
     "\tsection \"a\", code\nN\tequ 2\n\tif N == 2\n\tdb 1\n\telse\n\tdb 2\n\tendc\n\tif N == 3\n\tdb 3\n\tendc\n"
     "MAC:\tmacro\nlbl\\@:\tdb \\1\n\tendm\n\tMAC 7\n\trept 3\n\tdb N\n\tendr\n",
     ""},
    {"include, fixed point, escapes and interpolation",
     "\tsection \"a\", code\n\tinclude \"part.inc\"\n\tdw 1.5 >> 16, 2.25 >> 16\n\tdb \"a\\tb\", \"{PART}\"\n"
     "\tdb {PART}\n\tprintf 1.5\n",
     "PART\tequ 5\n\tdb PART\n"},
    {"labels, locals and the program counter",
     "\tsection \"a\", code\nG1:\n.l:\tjr .l\nG2:\n.l:\tdjnz .l\n\tdw @, G2-G1\n\texport G1\n", ""},
    {"line ends, comments and a NUL", "\tsection \"a\", code\r\n\tnop ; one\r\tnop\n\tdb 1 ; \"x\n\tdb 2\n\0\tdb 3\n"sv,
     ""},
    {"macros: arguments in names, nesting, redefinition, options in a body",
     "\tsection \"a\", code\nMA:\tmacro\nl\\1\\@:\tdb \\1, %10\n\tjr l\\1\\@\n\tendm\n\tMA 1\n\tMA 2\n"
     "NA:\tmacro\n\tMA \\1\n\tMA \\2\n\tendm\n\tNA 3, 4\n\tpurge MA\nMA:\tmacro\nl\\1\\@:\tdw \\1, %10\n"
     "\tjr l\\1\\@\n\tendm\n\tNA 5, 6\nO:\tmacro\n\tdb %10\n\tpusho\n\topt b10\n\tdb %10, %01\n\tpopo\n"
     "\tdb %10\n\tendm\n\tO\n\tO\n\trept 3\nr\\@:\tdb 1\n\tendr\n",
     ""},
    {"a string equate redefined in every run of a repeat",
     "\tsection \"a\", code\nn\tset 0\nEQ\tequs \"n\"\n\trept 3\n\tdb EQ\n\tpurge EQ\nEQ\tequs \"n+1\"\n"
     "n\tset n+1\n\tendr\n",
     ""},
    {"errors", "\tsection \"a\", code\n\tld a, 300\n\tjr po, 0\n\tdb undefined_name\n\tfoo bar\n", "", 5},
    {"a fatal error", "\tsection \"a\", code\n\tdb 1\n\tfail \"stop\"\n\tdb 2\n", "", 5},
};

TEST(TapeOutput, IsTheSameWithAndWithoutTheTape)
{
    for (const TapeCase& c : tapeCases) {
        const std::string source(c.source);
        const std::string include(c.include);
        const Outcome off = assemble(TapeMode::Off, source, include);
        const Outcome inl = assemble(TapeMode::Inline, source, include);
        const Outcome thread = assemble(TapeMode::Thread, source, include);
        EXPECT_EQ(off.status, c.status) << c.name << "\n" << off.out;
        EXPECT_EQ(inl.status, off.status) << c.name;
        EXPECT_EQ(inl.out, off.out) << c.name;
        EXPECT_EQ(inl.object, off.object) << c.name;
        EXPECT_EQ(thread.status, off.status) << c.name;
        EXPECT_EQ(thread.out, off.out) << c.name;
        EXPECT_EQ(thread.object, off.object) << c.name;
    }
}

// Large enough that the reading thread's ring fills and wraps, with pushed
// back line ends (skipped conditions) all the way through.
TEST(TapeOutput, IsTheSameOnASourceLargerThanTheRing)
{
    std::string source = "V\tequs \"nop\"\n";
    for (int i = 0; i < 40000; i++) {
        const std::string n = std::to_string(i);
        if (i % 2000 == 0)
            source.append("\tsection \"s").append(n).append("\", code\n");
        source.append("L").append(n).append(":\tld a, [hl]\n\tjr nz, L").append(n).append("\n");
        if (i % 1000 == 0)
            source += "\tif 0\n\tdb 9\n\tendc\n\tV\n";
    }
    const Outcome off = assemble(TapeMode::Off, source, "");
    const Outcome thread = assemble(TapeMode::Thread, source, "");
    ASSERT_EQ(off.status, 0) << off.out;
    EXPECT_EQ(thread.status, off.status);
    EXPECT_EQ(thread.out, off.out);
    EXPECT_EQ(thread.object, off.object);
}

} // namespace
