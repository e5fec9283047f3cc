// The converter's rewrites, a table per kind: each case gives the dialect
// source, the Quorvex lines it must become and the bytes both give. The
// Quorvex side is converted, assembled and linked by the project's tools;
// the dialect side is assembled by pasmo after this file's own minimal
// preprocessing (or a pasmo text written out where pasmo reads the dialect
// otherwise), where pasmo can.
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert.h"
#include "convert/translate.h"
#include "convertrun.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {
// Feeds small dialect sources to the converter and checks the text it writes, the findings it
// reports and the bytes of the program built from its output. For the tables, checkRows takes each
// row through convertAndBuild, which converts in memory, runs make and cuts out the image, and
// then through pasmoImage, which has another assembler confirm the expected bytes. The report
// tests stop at the findings of convertProgram, while the program tests run the converter on real
// files and look at its status and output folder. The last test generates expressions and compares
// the built words with two evaluators defined here.
const std::string includeFolder = fs::path(QUORVEX_TEST_DATA).parent_path().string() + "/include/";

// Files in memory, the project's include folder from the disk.
class MemoryFiles : public ConvertFileSystem {
public:
    // Keyed by the normalized absolute path, which is the form the look-up in read brings every
    // request to; an entry with ".." in its key would never be found.
    std::map<std::string, std::string> files;
    std::optional<std::string> read(const std::string& path) const override
    {
        auto it = files.find(fs::path(path).lexically_normal().string());
        if (it != files.end())
            return it->second;
        // A prefix test: rfind from position 0 can match only at the start. Just the project's
        // include folder reaches the disk, so a missing include stays missing whatever the machine
        // holds.
        if (path.rfind(includeFolder, 0) == 0)
            return ConvertFileSystem::read(path);
        return std::nullopt;
    }
    std::vector<std::string> list(const std::string&) const override { return {}; }
};

// A newline at the end of the text adds no empty last line, and an empty text gives no lines at
// all.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Cuts a line at a tab followed by a semicolon, so a semicolon elsewhere, as in a string, does not
// count as a comment. A line that starts with a semicolon is a comment as a whole and is kept as
// it is.
std::string withoutComment(std::string line)
{
    size_t c = line.find("\t;");
    if (c != std::string::npos && line.rfind(';', 0) != 0)
        line.resize(c);
    return line;
}

std::string hex(const std::string& bytes)
{
    std::string s;
    // Exactly enough for the longest piece: a blank, two digits and the terminating zero.
    char b[4];
    // Read as unsigned char, because a negative char would be widened and printed as eight digits.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", c);
        s += b;
    }
    return s;
}

// The test's minimal preprocessing for pasmo: the dialect's directives
// under pasmo's names, and "a," dropped where pasmo refuses it.
std::string forPasmo(const std::string& source)
{
    std::string out;
    for (const std::string& line : splitLines(source)) {
        // statements on one line, one a line
        std::vector<std::string> stmts{""};
        for (size_t k = 0; k < line.size(); k++)
            if (line.compare(k, 3, " \\ ") == 0) {
                // The new statement starts with a blank, so that its first word does not stand in
                // the first column, where a label is read.
                stmts.push_back(" ");
                // Two more characters, and the loop's own step takes the third of the separator.
                k += 2;
            } else
                stmts.back() += line[k];
        for (std::string l : stmts) {
            for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
                     {".db", "db"}, {".byte", "db"}, {".dw", "dw"}, {".word", "dw"}, {".fill", "ds"}, {".block", "ds"},
                     {".equ", "equ"}, {"and a,", "and "}, {"cp a,", "cp "}, {"AND A,", "AND "}}) {
                // Each spelling is replaced at its first place in a statement: " and a,b" becomes
                // " and b". Rows that need more than this give their pasmo text themselves.
                size_t at = l.find(from);
                if (at != std::string::npos)
                    l = l.substr(0, at) + to + l.substr(at + from.size());
            }
            out += l + "\n";
        }
    }
    return out;
}

// One case of a table. The members from pasmo on have defaults, so most rows give just source,
// lines and bytes; naming a dialect means writing out the pasmo member before it, if only as "".
struct Row {
    const char* dialectLines; // after the program header
    // Other lines may stand between these: the check asks for their order, not for a complete
    // listing.
    std::vector<std::string> quorvexLines; // in the main file, in this order (comments aside)
    const char* bytes;       // the image from $9D95, hex
    const char* pasmo = "";  // "": minimal preprocessing; "-": pasmo cannot; else the pasmo text
    Dialect dialect = Dialect::Spasm;
    std::vector<std::pair<std::string, std::string>> defines = {};
};

// What one conversion and its build gave. The image stays empty when make fails or the built file
// is too short, and status is the converter's, not make's.
struct Built {
    std::string quorvexMain;
    std::string image;
    std::string report;
    int status = -1;
};

// Converts one row, builds the result with make and takes the image out of the linked file. The
// tag goes into the folder names, so rows that share a TempDir do not overwrite one another.
Built convertAndBuild(const Row& row, const TempDir& tmp, const std::string& tag)
{
    MemoryFiles files;
    std::string main = (tmp.path() / ("src" + tag) / "main.asm").string();
    // The two token bytes take $9D93 and $9D94, so the row's own code starts at $9D95, where
    // pasmoImage sets its origin as well.
    files.files[main] = std::string(".org $9D93\n.db $BB,$6D\n") + row.dialectLines + "\n";
    ConvertOptions opt;
    opt.dialect = row.dialect;
    opt.defines = row.defines;
    opt.includeFolder = includeFolder;
    // Fixes the name of the built file, T.8xp, which is read back below.
    opt.name = "T";
    ConvertOutput out = convertProgram(main, opt, files);
    Built b;
    // Taken before the build, so that the caller can still show them when make fails.
    b.report = out.report;
    b.status = out.status;
    fs::path dir = tmp.path() / ("out" + tag);
    for (const ConvertFile& f : out.files) {
        if (f.path == out.mainSource)
            b.quorvexMain = f.text;
        tmp.write(("out" + tag + "/") + f.path, f.text);
    }
    ToolRun make = runMake(dir);
    if (make.status != 0) {
        ADD_FAILURE() << "make failed:\n" << make.out << "\n" << b.quorvexMain;
        return b;
    }
    std::string p = readBytes(dir / "T.8xp");
    constexpr size_t ImageStart = 76; // after the headers, the variable's length and the tokens
    // The last two bytes of the file follow the image and are left out. The size test keeps the
    // subtraction from wrapping: a file of 79 bytes gives an image of one byte.
    if (p.size() >= ImageStart + 2)
        b.image = p.substr(ImageStart, p.size() - ImageStart - 2);
    return b;
}

// Assembles the same case with pasmo, from the row's own text or, when that is empty, from the
// minimal preprocessing. A row marked "-" must not come here, since the mark would be taken as
// source text; checkRows holds those back.
std::string pasmoImage(const Row& row, const TempDir& tmp, const std::string& tag)
{
    std::string text = std::string(" org 9D95h\n") + (row.pasmo[0] ? std::string(row.pasmo) : forPasmo(row.dialectLines));
    tmp.write("p" + tag + ".asm", text);
    ToolRun r = runTool({"pasmo", "--bin", (tmp.path() / ("p" + tag + ".asm")).string(),
                         (tmp.path() / ("p" + tag + ".bin")).string()},
                        tmp.path() / ("p" + tag + ".log"));
    if (r.status != 0) {
        ADD_FAILURE() << "pasmo failed on:\n" << text << r.out;
        // An empty image, so the comparison in checkRows fails too and shows the bytes that were
        // expected.
        return "";
    }
    return readBytes(tmp.path() / ("p" + tag + ".bin"));
}

// Three checks for each row: the converter reports nothing, the wanted lines appear in order, and
// the built image has the wanted bytes. Pasmo then has to give the same bytes, which guards
// against a mistake in the table itself.
void checkRows(const std::vector<Row>& rows)
{
    TempDir tmp;
    for (size_t i = 0; i < rows.size(); i++) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.dialectLines);
        std::string tag = std::to_string(i);
        Built b = convertAndBuild(row, tmp, tag);
        EXPECT_EQ(b.status, 0) << b.report;
        // the Quorvex lines, in order
        std::vector<std::string> lines = splitLines(b.quorvexMain);
        // Only moves forward, so a wanted line that occurs solely before the previous match counts
        // as missing.
        size_t at = 0;
        for (const std::string& want : row.quorvexLines) {
            while (at < lines.size() && withoutComment(lines[at]) != want)
                at++;
            EXPECT_LT(at, lines.size()) << "missing line '" << want << "' in:\n" << b.quorvexMain;
            // The search has run off the end, so every later line would be reported missing as
            // well; the first is enough.
            if (at == lines.size())
                break;
        }
        EXPECT_EQ(hex(b.image), row.bytes) << b.quorvexMain;
        if (std::string(row.pasmo) != "-") {
            EXPECT_EQ(hex(pasmoImage(row, tmp, tag)), row.bytes);
        }
    }
}

// Numbers take one spelling per base, and characters inside strings that the target would not read
// plainly become their codes: in "a;b{c}" the semicolon and the braces turn into 59, 123 and 125.
// Words are stored low byte first, so the address $9D95 gives 95 9D.
TEST(ConvertRewrites, NumbersCharactersAndStrings)
{
    checkRows({
        {" .db $FF, 0FFh, %0101, 0101b, 12, 'A'", {"\tdb\t$FF, $FF, %0101, %0101, 12, \"A\""}, "FF FF 05 05 0C 41"},
        {" .db 0x1F, 9Dh, 12d", {"\tdb\t$1F, $9D, 12"}, "1F 9D 0C", " db 1Fh, 9Dh, 12"},
        {" .db \"a;b{c}\", 0", {"\tdb\t\"a\", 59, \"b\", 123, \"c\", 125, 0"}, "61 3B 62 7B 63 7D 00"},
        {" .db \"q\\\"\", '\\n', '\"'", {"\tdb\t\"q\", 34, 10, 34"}, "71 22 0A 22", " db \"q\", 34, 10, 34"},
        {" ld a,'{'", {"\tld\ta, 123"}, "3E 7B"},
        {" .dw $", {"\tdw\t@"}, "95 9D"},
    });
}

// Parentheses become brackets only when they enclose the whole operand. In "ld a,(5)+1" they
// merely group, so the result is the constant 6. Index offsets are one signed byte: (iy-3) is
// stored as 256 - 3 = 253, or FD.
TEST(ConvertRewrites, MemoryOperandsAndRegisters)
{
    checkRows({
        {" ld a,(hl) \\ ld (de),a \\ LD A,(BC)", {"\tld\ta, [hl]", "\tld\t[de], a", "\tld\ta, [bc]"}, "7E 12 0A"},
        {" ld (ix+5),a \\ ld c,(iy-3) \\ ld a,(ix) \\ inc (IX + 0)",
         {"\tld\t[ix+5], a", "\tld\tc, [iy+(-3)]", "\tld\ta, [ix+0]", "\tinc\t[ix+0]"},
         "DD 77 05 FD 4E FD DD 7E 00 DD 34 00"},
        {" jp (hl) \\ jp (ix) \\ ex (sp),hl", {"\tjp\t[hl]", "\tjp\t[ix]", "\tex\t[sp], hl"}, "E9 DD E9 E3"},
        {" in a,(1) \\ out (c),a \\ in b,(c)", {"\tin\ta, [1]", "\tout\t[c], a", "\tin\tb, [c]"}, "DB 01 ED 79 ED 40"},
        {" ld a,(1234h) \\ ld (1234h),a \\ ld bc,(1234h)", {"\tld\ta, [$1234]", "\tld\t[$1234], a", "\tld\tbc, [$1234]"},
         "3A 34 12 32 34 12 ED 4B 34 12"},
        {" ld a,(5)+1", {"\tld\ta, 5 + 1"}, "3E 06", " ld a,6"},
    });
}

// Instructions given as plain bytes, as a prefix byte before an ordinary instruction, or with a
// mask that keeps a value in range. For the masks: 300 & $FF is 44 (2C), -$93 & $FF is $6D, and
// 70000 & $FFFF is 4464, or $1170. Relative jumps count from the next instruction, so "jr $+4"
// stores 2 and "djnz $" stores -2, or FE.
TEST(ConvertRewrites, FormsQuorvexWritesOtherwise)
{
    checkRows({
        {" ld hl,(1234h) \\ ld (1234h),hl", {"\tld_hl_mem\t$1234", "\tld_mem_hl\t$1234"}, "2A 34 12 22 34 12"},
        {" halt", {"\tdb\t$76"}, "76"},
        {" in f,(c) \\ out (c),0", {"\tdb\t$ED, $70", "\tdb\t$ED, $71"}, "ED 70 ED 71", "-"},
        {" sll b \\ srl (ix+2) \\ ld a,r \\ ld r,a", {"\tdb\t$CB, $30", "\tdb\t$DD, $CB, 2, $3E", "\tdb\t$ED, $5F", "\tdb\t$ED, $4F"},
         "CB 30 DD CB 02 3E ED 5F ED 4F"},
        {" ld b,ixh \\ ld iyl,5 \\ add a,ixl", {"\tdb\t$DD", "\tld\tb, h", "\tdb\t$FD", "\tld\tl, 5", "\tdb\t$DD", "\tadd\ta, l"},
         "DD 44 FD 2E 05 DD 85"},
        {" and a,b \\ cp a,(hl) \\ sub (ix+1) \\ xor (iy+2)", {"\tand\tb", "\tcp\t[hl]", "\tsub\ta, [ix+1]", "\txor\t[iy+2]"},
         "A0 BE DD 96 01 FD AE 02"},
        {" ex af,af'", {"\tex\taf, af'"}, "08"},
        {" add a,-093h \\ .db 300 \\ .dw 70000", {"\tadd\ta, (-$093) & $FF", "\tdb\t(300) & $FF", "\tdw\t(70000) & $FFFF"},
         "C6 6D 2C 70 11", "-"},
        {" jr $+4 \\ nop \\ nop \\ djnz $", {"\tjr\t@ + 4", "\tdjnz\t@"}, "18 02 00 00 10 FE"},
    });
}

// The same text has different values by dialect: 1+2*3 is (1+2)*3 = 9 read from left to right, but
// 7 for Brass, which has precedence. The brackets in the output spell the grouping out. A define
// is handled likewise: TWO*3 with TWO as 1+1 gives 6 for Spasm, while Brass pastes the text and
// gets 1+1*3 = 4.
TEST(ConvertRewrites, ExpressionGrouping)
{
    checkRows({
        {" .db 1+2*3", {"\tdb\t(1 + 2) * 3"}, "09", " db (1+2)*3"},
        {" .db 1+2*3", {"\tdb\t1 + (2 * 3)"}, "07", "", Dialect::Brass},
        {" .db 2*3+4*5", {"\tdb\t((2 * 3) + 4) * 5"}, "32", " db ((2*3)+4)*5", Dialect::Tasm},
        {" .dw 10-2-3 \\ .db 1 << 2 + 1", {"\tdw\t(10 - 2) - 3", "\tdb\t(1 << 2) + 1"}, "05 00 05", " dw 5\n db 5"},
        {" .db 6|1 & 3 + 1", {"\tdb\t6 | (1 & (3 + 1))"}, "06", " db 6", Dialect::Brass},
        {"#define TWO 1+1\n .db TWO*3", {"\tdb\t(1 + 1) * 3"}, "06", " db 6"},
        {"#define TWO 1+1\n .db TWO*3", {"\tdb\t1 + (1 * 3)"}, "04", " db 4", Dialect::Brass},
        {"five .equ 5\n .db five-1", {"five\tequ\t5", "\tdb\t(five) - 1"}, "04"},
        {"five .equ 5\nthree .equ 3\nnsum .equ -five-three\n .db nsum, -five-1", {"nsum\tequ\t(-five) - three", "\tdb\tnsum, (-five) - 1"}, "F8 FA", " db (-5)-3, (-5)-1"},
    });
}

// Names ignore case in the dialects, so foo and FOO both become the spelling of the definition,
// and a label named like an instruction gets an underscore. An equate that uses $ must keep the
// address of its own line, which the extra __pc_ label holds: len is 2 after two bytes of msg, and
// len2, two bytes further on, is 4. Moving the origin from $9D96 to $9D98 leaves two zero bytes.
TEST(ConvertRewrites, NamesAndEquates)
{
    checkRows({
        {"Foo .equ 5\n ld a,foo \\ ld b,FOO", {"Foo\tequ\t5", "\tld\ta, Foo", "\tld\tb, Foo"}, "3E 05 06 05", " ld a,5\n ld b,5"},
        {"add: .db 1\n .dw add", {"add_:\tdb\t1", "\tdw\tadd_"}, "01 95 9D", "lbl: db 1\n dw lbl"},
        {" ld a,later\nlater .equ 7", {"\tld\ta, 7", "later\tequ\t7"}, "3E 07"},
        {"start: nop\nhere = start+1\n .dw 1+here*0", {"here\tequs\t\"(start + 1)\"", "\tdw\t1 + (here * 0)"}, "00 01 00",
         " nop\n dw 1", Dialect::Brass},
        {"start: nop\nhere .equ start+1\n .dw here-start", {"here\tequs\t\"(start + 1)\"", "\tdw\there - start"}, "00 01 00"},
        {"msg: .db 1,2\nlen .equ $-msg\n .db len, len2\nlen2 .equ $-msg", {"__pc_len:", "len\tequs\t\"(__pc_len - msg)\"", "\tdb\tlen, (__pc_len2 - msg)"},
         "01 02 02 04", "msg: db 1,2\nlen equ $-msg\n db len, len2\nlen2 equ $-msg"},
        {"x = 1\nx = x+1\n .db x", {"x\tset\t1", "x\tset\tx + 1", "\tdb\tx"}, "02", " db 2"},
        {"_: nop\n djnz -_\n jr +_\n_: nop", {"__anon1:\tnop", "\tdjnz\t__anon1", "\tjr\t__anon2", "__anon2:\tnop"},
         "00 10 FD 18 00 00", "a1: nop\n djnz a1\n jr a2\na2: nop"},
        {" .db 1\n.org 9D98h\n .db 2", {"\tsection\t\"org_9D98\", code[$9D98]", "\tdb\t2"}, "01 00 00 02", " db 1,0,0\n db 2"},
        {"    loop: dec a\n    jr nz,loop", {"loop:\tdec\ta", "\tjr\tnz, loop"}, "3D 20 FD"},
    });
}

// Macro arguments show both treatments: SQ(3) becomes 3 * 3, and TWICE(1+1) gets brackets, so it
// loads 4. A name used before its definition is replaced by its value, as with LATER and FOO.
// Conditions count in 32 bits: $FFFFFFFF + 1 and $40000000*4 both wrap to 0, so both of those
// blocks are kept.
TEST(ConvertRewrites, DefinesMacrosAndConditions)
{
    checkRows({
        {"#define SIZE 8\n .db SIZE", {"SIZE\tequ\t8", "\tdb\tSIZE"}, "08", " db 8"},
        {" .db LATER+1\n#define LATER 4", {"\tdb\t(4) + 1"}, "05", " db 5"},
        {"#define SQ(x) x*x\n .db SQ(3)", {"\tdb\t3 * 3"}, "09", " db 9"},
        {"#define PUSHALL push af \\ push bc\n PUSHALL", {"PUSHALL:\tmacro", "\tpush\taf", "\tpush\tbc", "\tendm", "\tPUSHALL"},
         "F5 C5", " push af\n push bc"},
        {"#macro LDA(v)\n ld a,v\n#endmacro\n LDA(5) \\ LDA(FOO)\nFOO .equ 6",
         {"LDA:\tmacro", "\tld\ta, \\1", "\tendm", "\tLDA\t5", "\tLDA\t6"}, "3E 05 3E 06", " ld a,5\n ld a,6"},
        {"#macro TWICE(v)\n ld a,v*2\n#endmacro\n TWICE(1+1)", {"\tld\ta, (1 + 1) * 2"}, "3E 04", " ld a,4"},
        {"#ifdef X\n .db 1\n#else\n .db 2\n#endif", {"\tif\tdef(X)", "\tdb\t1", "\telse", "\tdb\t2", "\tendc"}, "02", " db 2"},
        {"#ifndef X\n .db 1\n#endif\n#define X\n#ifdef X\n .db 2\n#endif", {"\tdb\t1", "\tdb\t2"}, "01 02", " db 1, 2"},
        {"#ifdef X\n .db 1\n#else\n .db 2\n#endif", {"\tdb\t1"}, "01", " db 1", Dialect::Spasm, {{"X", ""}}},
        {"#if N > 2\n .db N\n#endif\n#ifndef N\n .db 0\n#endif", {"\tdb\t3"}, "03", " db 3", Dialect::Spasm, {{"N", "3"}}},
        {"#define LEVEL 2\n#if LEVEL > 1\n .db 1\n#else\n .db 2\n#endif", {"LEVEL\tequ\t2", "\tdb\t1"}, "01", " db 1"},
        {"#if $FFFFFFFF + 1 == 0\n .db 1\n#endif\n#if ($40000000*4) / -1 = 0\n .db 2\n#endif", {"\tdb\t1", "\tdb\t2"}, "01 02",
         " db 1, 2"},
        {" .fill 3, $AA \\ .fill 2 \\ .block 1", {"\topt\tzAA", "\tds\t3", "\tds\t2", "\tds\t1"}, "AA AA AA 00 00 00"},
        {".nolist\n .echo \"size \", 2*3\n .db 1\n.list\n.end\n .db 2", {"\tprintt\t\"size \"", "\tprintv\t2 * 3", "\tdb\t1"}, "01", " db 1"},
        {" .dw 1 \\ .dw * \\ .dw 2*3", {"\tdw\t@", "\tdw\t2 * 3"}, "01 00 97 9D 06 00", " dw 1\n dw 9D97h\n dw 6", Dialect::Tasm},
        {"#include \"ti83plus.inc\"\n bcall(_PutS) \\ b_call _HomeUp", {"\tbcall\t_PutS", "\tbcall\t_HomeUp"},
         "EF 0A 45 EF 58 45", " rst 28h\n dw 450Ah\n rst 28h\n dw 4558h"},
    });
}

TEST(ConvertReport, WhatNeedsAPersonIsMarkedAndListed)
{
    MemoryFiles files;
    files.files["/m/p.asm"] = ".org $9D93\n.db $BB,$6D\n ld a,undefinedName\n frobnicate 3\n#include \"gone.inc\"\n.dw 1\n";
    ConvertOptions opt;
    opt.includeFolder = includeFolder;
    ConvertOutput out = convertProgram("/m/p.asm", opt, files);
    EXPECT_EQ(out.status, 1);
    ASSERT_EQ(out.findings.size(), 3u) << out.report;
    EXPECT_EQ(out.findings[0].line, 5);
    EXPECT_EQ(out.findings[0].reason, "include file 'gone.inc' not found");
    EXPECT_EQ(out.findings[1].line, 3);
    EXPECT_EQ(out.findings[1].reason, "'undefinedName' is defined neither by the program nor by an include");
    EXPECT_EQ(out.findings[2].line, 4);
    EXPECT_EQ(out.findings[2].reason, "unknown instruction or directive 'frobnicate'");
    const std::string& main = out.files[0].text;
    // The original line stays in the output as a comment directly under its mark, so nothing of
    // the source is lost.
    EXPECT_NE(main.find("; CONVERT: unknown instruction or directive 'frobnicate'\n; frobnicate 3\n"), std::string::npos) << main;
    EXPECT_NE(out.report.find("/m/p.asm:4: unknown instruction or directive 'frobnicate'"), std::string::npos);
    // No name was given in the options, so it comes from p.asm, in capitals.
    EXPECT_EQ(out.name, "P");
}

// A word in the first column is a label in the dialects; an instruction's
// name there may be either, so it is converted as the instruction and
// reported. A label, with or without its colon, is not.
TEST(ConvertReport, InstructionNamesInTheFirstColumn)
{
    struct Case {
        const char* line;
        Dialect dialect;
        // Compared as a prefix, which lets the b_call row give just the start of the message.
        const char* reason; // "" for none
    };
    const Case cases[] = {
        {"nop", Dialect::Spasm, "'nop' starts in the first column, where the dialect reads a label: converted as the instruction"},
        {"LD A,1", Dialect::Tasm, "'LD' starts in the first column, where the dialect reads a label: converted as the instruction"},
        {"b_call(_ClrLCDFull)", Dialect::Brass, "'b_call' starts in the first column"},
        {"start", Dialect::Spasm, ""},
        {"nop: nop", Dialect::Spasm, ""},
        {"ret = 5", Dialect::Tasm, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MemoryFiles files;
        files.files["/m/p.asm"] = std::string(".org $9D93\n.db $BB,$6D\n#include \"ti83plus.inc\"\n") + c.line + "\n";
        ConvertOptions opt;
        opt.dialect = c.dialect;
        opt.includeFolder = includeFolder;
        ConvertOutput out = convertProgram("/m/p.asm", opt, files);
        if (!*c.reason) {
            EXPECT_EQ(out.status, 0) << out.report;
            continue;
        }
        ASSERT_EQ(out.findings.size(), 1u) << out.report;
        // Three lines stand before the tested one in the source built above.
        EXPECT_EQ(out.findings[0].line, 4);
        EXPECT_EQ(out.findings[0].reason.rfind(c.reason, 0), 0u) << out.report;
        EXPECT_NE(out.files[0].text.find(std::string("; CONVERT: ") + c.reason), std::string::npos) << out.files[0].text;
    }
}

// Hostile sources end with a finding, never a loop or a crash.
TEST(ConvertReport, HostileSourcesAreReported)
{
    struct Case {
        const char* source;
        const char* reason;
    };
    // The two macro cases need separate limits. With one call in its body a macro only nests
    // deeper, but with three the calls triple at each level: 3 to the 12th is 531441, past 250000
    // lines long before the 64th level.
    const Case cases[] = {
        {"#define A B\n#define B A\n .db A\n", "#define expansion does not end (a define refers to itself)"},
        {"#include \"/m/p.asm\"\n", "includes nest more than 64 levels"},
        {"#macro M()\nagain: M()\n#endmacro\n M()\n", "macros nest more than 64 levels"},
        {"#macro M()\nx: M()\n M()\n M()\n#endmacro\n M()\n", "the program expands to more than 250000 lines"},
        {"#ifdef X\n#define Y\n .db 1\n", "an #if/#ifdef block is not closed by #endif"},
        {"#endif\n", "#endif without #if"},
        {"#if foo > 1\n.db 1\n#endif\n", "#if condition 'foo > 1' has no value at conversion time (taken as false)"},
        {"#if (($80000000*$80000000*2) / -1) << 40\n .db 1\n#endif\n", "#if condition '(($80000000*$80000000*2) / -1) << 40' has no value"},
        {" ret\n", "code before any .org: the dialect assembles it from address 0"},
        {".org $9D95\n ret\n", ".org $9D95 without the tokens $BB $6D at $9D93"},
        {"#bogus 1\n", "unknown directive #bogus"},
        {" .fill 2, later\nlater: nop\n", "the fill value 'later' has no value at conversion time"},
        {" .db (1\n", "cannot read the expression '(1': a ')' is missing"},
        {" ld a,ixh+1\n", "'ixh' is defined neither by the program nor by an include"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        MemoryFiles files;
        files.files["/m/p.asm"] = c.source;
        ConvertOptions opt;
        opt.includeFolder = includeFolder;
        ConvertOutput out = convertProgram("/m/p.asm", opt, files);
        EXPECT_EQ(out.status, 1);
        // The reason may stand anywhere among the findings, because a source can earn several:
        // code before any .org, for one, is a finding of its own.
        bool found = false;
        for (const ConvertFinding& f : out.findings)
            found = found || f.reason.rfind(c.reason, 0) == 0;
        EXPECT_TRUE(found) << out.report;
    }
}

// The converter as a program: its options, its files and its status.
TEST(ConvertProgram, OptionsFilesAndStatus)
{
    TempDir tmp;
    tmp.write("src/GAME.z80", ".org $9D93\n.db $BB,$6D\n#include \"lib/x.inc\"\n ret\n");
    // Not beside the source, so it can be found only through "-I inc". The xor a in it depends on
    // -DFAST, so the AF in the image below shows that both options took effect.
    tmp.write("inc/lib/x.inc", "#ifdef FAST\n xor a\n#endif\n");
    std::string out = (tmp.path() / "out").string();
    std::string inc = "--include-folder=" + includeFolder;
    EXPECT_EQ(runConverter({inc, "-I", "inc", "-DFAST", "-o", out, "src/GAME.z80"}, tmp.path() / "l1").status, 0);
    EXPECT_TRUE(tmp.exists("out/GAME.asm"));
    EXPECT_TRUE(tmp.exists("out/lib/x.asm"));
    std::string mk = tmp.read("out/Makefile");
    EXPECT_NE(mk.find("NAME = GAME\n"), std::string::npos) << mk;
    EXPECT_NE(mk.find("INCLUDE ?= " + includeFolder), std::string::npos) << mk;
    ToolRun make = runMake(tmp.path() / "out");
    ASSERT_EQ(make.status, 0) << make.out;
    std::string p = tmp.read("out/GAME.8xp");
    // 76 bytes before the image and 2 after it, as in convertAndBuild.
    EXPECT_EQ(hex(p.substr(76, p.size() - 78)), "AF C9");

    // Command lines that are refused before any conversion, with status 2; status 1 means that the
    // program was converted but has findings. In turn: no output folder, no source, an unknown
    // dialect, an unknown option, two sources, a source that does not exist, -o without its value,
    // and two names that a program cannot have.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"src/GAME.z80"}, {"-o", out}, {"--dialect", "masm", "-o", out, "src/GAME.z80"}, {"-q", "-o", out, "src/GAME.z80"},
             {"-o", out, "src/GAME.z80", "second.z80"}, {"-o", out, "src/missing.z80"}, {"-o"},
             {"--name", "my-game", "-o", out, "src/GAME.z80"}, {"--name", "TOOLONGNAME", "-o", out, "src/GAME.z80"}})
        EXPECT_EQ(runConverter(bad, tmp.path() / "l2").status, 2) << bad.back();
    // an include found through -I above that folder is written inside the output folder
    tmp.write("up/src/main.z80", ".org $9D93\n.db $BB,$6D\n#include \"../other/x.inc\"\n ret\n");
    tmp.write("up/lib/other/x.inc", " nop\n");
    // Makes sure the folder exists: "../other" is looked up starting from it, and a path through a
    // missing folder cannot be opened.
    tmp.write("up/lib/inc/.keep", "");
    EXPECT_EQ(runConverter({inc, "-I", (tmp.path() / "up/lib/inc").string(), "-o", (tmp.path() / "up/out").string(),
                            (tmp.path() / "up/src/main.z80").string()},
                           tmp.path() / "l7").status, 0);
    // Where the file would land if "../other/x" were kept relative to the output folder up/out.
    EXPECT_FALSE(tmp.exists("up/other/x.asm"));
    ASSERT_EQ(runMake(tmp.path() / "up/out").status, 0);
    std::string up = tmp.read("up/out/MAIN.8xp");
    EXPECT_EQ(hex(up.substr(76, up.size() - 78)), "00 C9");

    // an output folder where a converted file would replace the one read
    const std::string same = ".org $9D93\n.db $BB,$6D\n ld a,(hl)\n";
    tmp.write("same/P.asm", same);
    // The converted P.asm would go over the source of the same name, so the run is refused, and
    // the checks below show that nothing was written, not even the Makefile.
    EXPECT_EQ(runConverter({inc, "-o", (tmp.path() / "same").string(), (tmp.path() / "same/P.asm").string()},
                           tmp.path() / "l6").status, 2);
    EXPECT_EQ(tmp.read("same/P.asm"), same);
    EXPECT_FALSE(tmp.exists("same/Makefile"));
    // The same source without -I: its include is not found, which is a finding and not a refused
    // command, hence status 1.
    ToolRun marked = runConverter({inc, "-o", out, "--name", "G2", "src/GAME.z80"}, tmp.path() / "l3");
    EXPECT_EQ(marked.status, 1) << marked.out;
    EXPECT_NE(marked.out.find("include file 'lib/x.inc' not found"), std::string::npos) << marked.out;

    // what converts but does not build is found by the converter's own build
    tmp.write("twice.z80", ".org $9D93\n.db $BB,$6D\nfoo: nop\nFOO: ret\n");
    // foo and FOO are one name when case is ignored. The conversion itself has no complaint, so
    // the clash appears only when the converter builds its own output.
    ToolRun twice = runConverter({inc, "-o", (tmp.path() / "o2").string(), "twice.z80"}, tmp.path() / "l4");
    EXPECT_EQ(twice.status, 1) << twice.out;
    EXPECT_NE(twice.out.find("twice.asm:5: the converted program does not build here: 'foo' already defined"),
              std::string::npos)
        << twice.out;
    EXPECT_NE(tmp.read("o2/twice.asm").find("; CONVERT: does not build: 'foo' already defined\nfoo:\tret"), std::string::npos)
        << tmp.read("o2/twice.asm");
    EXPECT_EQ(tmp.read("o2/convert-report.txt"), twice.out);
    // Without that build the same source gives status 0, since nothing else is wrong with it.
    EXPECT_EQ(runConverter({inc, "--no-check", "-o", (tmp.path() / "o3").string(), "twice.z80"}, tmp.path() / "l5").status, 0);
}

// Files from outside the source's folder keep only their last name part;
// two with the same name are numbered, never one written over the other.
TEST(ConvertProgram, SameNamesFromOutsideTheFolder)
{
    TempDir tmp;
    tmp.write("src/main.z80", ".org $9D93\n.db $BB,$6D\n#include \"../a/x.inc\"\n#include \"../b/x.inc\"\n"
                              "#incbin \"../a/pic.bin\"\n#incbin \"../b/pic.bin\"\n#incbin \"../a/pic.bin\"\n ret\n");
    // Keeps the -I folder in existence, so that "../a" and "../b" can be followed from it to lib/a
    // and lib/b.
    tmp.write("lib/inc/.keep", "");
    tmp.write("lib/a/x.inc", " nop\n");
    tmp.write("lib/b/x.inc", " xor a\n");
    tmp.write("a/pic.bin", "\x11\x22");
    tmp.write("b/pic.bin", "\x33");
    ToolRun conv = runConverter({"--include-folder=" + includeFolder, "-I", (tmp.path() / "lib/inc").string(), "-o",
                                 (tmp.path() / "out").string(), (tmp.path() / "src/main.z80").string()},
                                tmp.path() / "l1");
    EXPECT_EQ(conv.status, 0) << conv.out;
    EXPECT_EQ(tmp.read("out/pic.bin"), "\x11\x22");
    // The second pic.bin gets a number. The third #incbin names the first file again and must
    // reuse its copy, so the image below holds 11 22, then 33, then 11 22 once more.
    EXPECT_EQ(tmp.read("out/pic_2.bin"), "\x33");
    ToolRun make = runMake(tmp.path() / "out");
    ASSERT_EQ(make.status, 0) << make.out;
    std::string p = tmp.read("out/MAIN.8xp");
    // Stops the test here when the file is too short, before p.size() - 78 could wrap.
    ASSERT_GT(p.size(), 78u);
    EXPECT_EQ(hex(p.substr(76, p.size() - 78)), "00 AF 11 22 33 11 22 C9");
}

// Every configuration the switches make is built: one on a side of a
// switch that never builds is reported; a program that needs exactly one
// of its switches is not; switches past the limit are reported unchecked.
TEST(ConvertProgram, EveryConfigurationOfTheSwitchesIsBuilt)
{
    struct Case {
        const char* body;
        int status;
        const char* message; // in the report, "" for none
    };
    // In the first case 300 does not fit a byte, so only the configurations with BIG fail. In the
    // second, run is missing with neither switch and defined twice with both; each switch alone
    // builds, so the status is 0 and the report just names the others. The third has six switches,
    // of which the first four are tried, or 2 to the 4th = 16 configurations.
    const std::vector<Case> cases{
        {"#ifdef BIG\nVAL .equ 300\n#else\nVAL .equ 3\n#endif\n#ifdef FAST\n xor a\n#endif\n .db VAL\n", 1,
         "m.asm:12: the converted program does not build here: with -dBIG: Expression must be 8-bit"},
        {"#ifdef PART1\nrun: nop\n#endif\n#ifdef PART2\nrun: xor a\n#endif\n jp run\n", 0,
         "not with no switch defined, -dPART1 -dPART2"},
        {"#ifdef A1\n nop\n#endif\n#ifdef A2\n nop\n#endif\n#ifdef A3\n nop\n#endif\n#ifdef A4\n nop\n#endif\n"
         "#ifdef A5\n nop\n#endif\n#ifdef A6\n nop\n#endif\n",
         1, "only the configurations of the first 4 switches were built; those with 'A5', 'A6' defined were not checked"},
    };
    TempDir tmp;
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].body);
        std::string dir = "c" + std::to_string(i);
        tmp.write(dir + "/m.z80", std::string(".org $9D93\n.db $BB,$6D\n") + cases[i].body + " ret\n");
        ToolRun conv = runConverter({"--include-folder=" + includeFolder, "-o", (tmp.path() / dir / "out").string(),
                                     (tmp.path() / dir / "m.z80").string()},
                                    tmp.path() / (dir + ".log"));
        EXPECT_EQ(conv.status, cases[i].status) << conv.out;
        EXPECT_NE(conv.out.find(cases[i].message), std::string::npos) << conv.out;
    }
}

// File names with blanks, '$' and '#' reach make and the shell as names,
// never as text they act on; a name make cannot hold is reported.
TEST(ConvertProgram, OddFileNamesInTheMakefile)
{
    TempDir tmp;
    // Three things make would act on if the name were not quoted: blanks separate names, "$("
    // starts an expansion and "#" a comment. An expansion would run touch and leave a file PWNED
    // behind.
    tmp.write("my game.z80", ".org $9D93\n.db $BB,$6D\n#include \"x $(shell touch PWNED) #1.inc\"\n ret\n");
    tmp.write("x $(shell touch PWNED) #1.inc", " xor a\n");
    std::string inc = "--include-folder=" + includeFolder;
    ToolRun conv = runConverter({inc, "-o", (tmp.path() / "o 1").string(), (tmp.path() / "my game.z80").string()},
                                tmp.path() / "l1");
    EXPECT_EQ(conv.status, 0) << conv.out;
    ToolRun make = runMake(tmp.path() / "o 1");
    ASSERT_EQ(make.status, 0) << make.out;
    // Looked for in the folder make ran in, which is where touch would have put it.
    EXPECT_FALSE(tmp.exists("o 1/PWNED"));
    // The blank is dropped from the program's name and the rest put in capitals.
    std::string p = tmp.read("o 1/MYGAME.8xp");
    ASSERT_GT(p.size(), 78u);
    EXPECT_EQ(hex(p.substr(76, p.size() - 78)), "AF C9");

    tmp.write("semi.z80", ".org $9D93\n.db $BB,$6D\n#include \"a;b.inc\"\n ret\n");
    tmp.write("a;b.inc", " nop\n");
    ToolRun semi = runConverter({inc, "-o", (tmp.path() / "o2").string(), (tmp.path() / "semi.z80").string()},
                                tmp.path() / "l2");
    // The files are still converted; the name that cannot go into the Makefile is a finding, so
    // the status is 1 and not 2.
    EXPECT_EQ(semi.status, 1);
    EXPECT_NE(semi.out.find("the Makefile cannot name the file 'a;b.asm'"), std::string::npos) << semi.out;
    // a finding of the whole program has no line, and the header claims no mark for it
    EXPECT_NE(semi.out.find("Needs a person (1; each at a line above 0 is marked '; CONVERT:' there in the converted "
                            "sources):\n  a;b.asm:0: the Makefile"),
              std::string::npos)
        << semi.out;
}

// Left-to-right grouping checked over generated expressions: the
// converted text, assembled by Quorvex, gives what a left-to-right
// evaluator (and, for Brass, a precedence evaluator) computes. Operands
// are numbers and equates, some with a prefix '-'; each expression is
// used as data and as the value of an equate, where Quorvex reads
// "name - name" as one unit.
constexpr int GenNames = 6;
// The value of the equates n0 to n5, by index: n2 is 40. The generated source defines them from
// this same table.
const int64_t genNameValue[GenNames] = {3, 17, 40, 5, 29, 11};

// Makes random expressions and keeps their tokens for the evaluators. The seed is fixed, the
// sequence of mt19937 is laid down by the standard and the draws are reduced with %, so every run
// tests the same expressions and a failing number can be found again.
struct Gen {
    std::mt19937 rng{29};
    std::vector<std::string> tokens;
    // Gives the expression as text and leaves it in tokens as operand, operator, operand and so
    // on, with a minus sign kept inside its operand. The next call replaces the tokens, so they
    // must be evaluated before it.
    std::string make(int terms)
    {
        static const char* ops[] = {"+", "-", "*", "&", "|", "^"};
        std::string s;
        tokens.clear();
        for (int i = 0; i < terms; i++) {
            if (i) {
                std::string op = ops[rng() % 6];
                tokens.push_back(op);
                s += op;
            }
            // 0 is a number, 1 a negated number, 2 a name and 3 a negated name: the upper half
            // picks names and odd values add the sign.
            unsigned kind = rng() % 4;
            std::string n = kind < 2 ? std::to_string(rng() % 48) : "n" + std::to_string(rng() % GenNames);
            if (kind % 2)
                n = "-" + n;
            tokens.push_back(n);
            s += n;
        }
        return s;
    }
};

// The value of one operand token, with its sign applied before any operator sees it: "-n2" is -40
// and "-7" is -7.
int64_t operand(const std::string& t)
{
    bool neg = t[0] == '-';
    std::string v = neg ? t.substr(1) : t;
    int64_t x = v[0] == 'n' ? genNameValue[std::stoi(v.substr(1))] : std::stoll(v);
    return neg ? -x : x;
}

// Works in 64 bits without a check for overflow. Operands are at most 47 in size and an expression
// has at most six of them, so even a product of all stays near 10 to the 10th.
int64_t applyOp(const std::string& op, int64_t a, int64_t b)
{
    if (op == "+") return a + b;
    if (op == "-") return a - b;
    if (op == "*") return a * b;
    if (op == "&") return a & b;
    if (op == "|") return a | b;
    return a ^ b;
}

// Folds the tokens in the order written, so 1+2*3 is (1+2)*3 = 9. Needs at least one operand.
int64_t leftToRight(const std::vector<std::string>& t)
{
    int64_t v = operand(t[0]);
    for (size_t i = 1; i + 1 < t.size(); i += 2)
        v = applyOp(t[i], v, operand(t[i + 1]));
    return v;
}

// Only the order of the levels matters to withPrecedence. The last result, 0, is that of "|", the
// weakest operator generated.
int precedence(const std::string& op)
{
    return op == "*" ? 5 : op == "+" || op == "-" ? 4 : op == "&" ? 2 : op == "^" ? 1 : 0;
}

// Reads an operand, then takes operators as long as they bind at least as tightly as minLevel. The
// position i is shared with the inner calls, so each goes on where the other stopped. For 6|1&3+1
// the inner calls give 3+1 = 4, then 1&4 = 0, and the outer one 6|0 = 6.
int64_t withPrecedence(const std::vector<std::string>& t, size_t& i, int minLevel)
{
    int64_t v = operand(t[i++]);
    while (i < t.size() && precedence(t[i]) >= minLevel) {
        std::string op = t[i++];
        // One level higher for the right side, so operators of equal level group to the left: in
        // 10-2-3 the inner call returns 2 at the second minus, giving 8 and then 5, not 10-(2-3) =
        // 11.
        int64_t r = withPrecedence(t, i, precedence(op) + 1);
        v = applyOp(op, v, r);
    }
    return v;
}

TEST(ConvertPrecedence, GeneratedExpressionsKeepTheirValue)
{
    for (Dialect d : {Dialect::Spasm, Dialect::Brass}) {
        // A new generator for each dialect starts from the same seed, so both get the same 300
        // expressions.
        Gen g;
        std::string src;
        for (int k = 0; k < GenNames; k++)
            src += "n" + std::to_string(k) + " .equ " + std::to_string(genNameValue[k]) + "\n";
        std::vector<int64_t> want;
        for (int k = 0; k < 300; k++) {
            std::string e = g.make(2 + k % 5);
            // Moved along by withPrecedence, so it starts again at 0 for every expression.
            size_t i = 0;
            want.push_back(d == Dialect::Spasm ? leftToRight(g.tokens) : withPrecedence(g.tokens, i, 0));
            // Three lines for each expression: its value as data, an equate with the same text,
            // and the equate's value as data. That makes two words, or 4 bytes, in the image.
            src += " .dw " + e + "\ne" + std::to_string(k) + " .equ " + e + "\n .dw e" + std::to_string(k) + "\n";
        }
        // The row only points into src, which must therefore stay alive and unchanged until the
        // build is done.
        Row row{src.c_str(), {}, "", "-", d};
        TempDir tmp;
        Built b = convertAndBuild(row, tmp, "x");
        EXPECT_EQ(b.status, 0) << b.report;
        // Stops the test on a wrong size, since the loop below indexes the image without further
        // checks.
        ASSERT_EQ(b.image.size(), want.size() * 4) << b.quorvexMain;
        for (size_t k = 0; k < want.size(); k++)
            for (size_t use = 0; use < 2; use++) {
                // The second use of expression 2, for example, is at 4 * 2 + 2 = 10.
                size_t at = 4 * k + 2 * use;
                // Low byte first. The casts keep a byte of $80 or more from being extended with
                // its sign.
                unsigned got = static_cast<unsigned char>(b.image[at]) | static_cast<unsigned char>(b.image[at + 1]) << 8;
                // Expected values may be negative or too large for a word, so they are cut to 16
                // bits as the image is: -8 is compared as $FFF8.
                EXPECT_EQ(got, static_cast<unsigned>(want[k] & 0xFFFF))
                    << "expression " << k << (use ? " as an equate" : " as data") << " in " << dialectRules(d).name;
            }
    }
}
} // namespace
