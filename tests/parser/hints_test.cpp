// Hints on standard error: each one's whole text after the message it
// explains, and -w silencing it with standard output and status unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/shipped.h"
#include "parser/hints.h"
#include "testutil.h"

namespace {

// One row of a table: a source fragment and what the assembler must give for it. The pointers own
// nothing, so a text built at run time has to stay alive in a named string for as long as the row
// is used.
struct HintCase {
    const char* source; // t.asm; "section" line and "count equ 2" in front
    // Compared as a whole, so an extra hint, a missing one or another order fails the case. An
    // empty string demands silence.
    const char* err;    // the whole of standard error
    // 0 where the source assembles in spite of the hint, 5 where the assembler rejects it. Hints
    // must not move this value, so a row with a hint and status 0 is as valid as one with 5.
    int status;
};

// Runs the case with and without -w: same output and status, no hints
// with -w.
void checkHints(const std::vector<std::string>& options, const HintCase& c)
{
    TempDir dir;
    // The conversion to std::string is needed for the +, since two plain character pointers cannot
    // be added. A change in the number of lines here shifts the line number in every row that goes
    // through this function.
    dir.write("t.asm", std::string("\tsection \"c\", code\ncount\tequ 2\n") + c.source);
    std::vector<std::string> args = options;
    args.push_back("t.asm");
    const RunResult hinted = runAssembler(args);
    // Put in front, so the options and the source name keep their order and the two runs differ in
    // this switch alone.
    args.insert(args.begin(), "-w");
    const RunResult quiet = runAssembler(args);
    // EXPECT and not ASSERT, so one mismatch still lets the other comparisons run; the source is
    // printed because a table row has no name of its own.
    EXPECT_EQ(hinted.err, c.err) << c.source;
    EXPECT_EQ(hinted.status, c.status) << c.source;
    // Error messages go to standard output and the hints to standard error, so with -w nothing at
    // all may be left here, even for a source that fails.
    EXPECT_EQ(quiet.err, "") << c.source;
    // A failed run may print no "Success!". Then find returns npos, substr(0, npos) keeps the
    // whole text, and the outputs below are compared in full, error messages included.
    EXPECT_EQ(quiet.status, hinted.status) << c.source;
    // The timing line's figures vary; everything before it must not.
    EXPECT_EQ(quiet.out.substr(0, quiet.out.find("Success!")), hinted.out.substr(0, hinted.out.find("Success!")))
        << c.source;
}

void checkHints(const HintCase& c)
{
    // The empty braces become an empty option list. A call with one braced argument reaches this
    // overload, and one with two arguments goes straight to the other.
    checkHints({}, c);
}

TEST(Hints, ParenthesizedLoadsThatAssemble)
{
    // Only where a brackets form exists, only when the whole operand is in
    // parentheses, once per line in pass 1; the bytes stay immediate loads.
    checkHints({"start:\tld a,(5)\n"
                "\tld hl, ($8000)\n"
                "\tld bc,(start)\n"
                "\tld ix,((start))\n"
                "\tld sp,(3)\n"
                "\tld b,(5)\n"
                "\tld a,(5)+1\n"
                "\tld a,(1)*(2)\n"
                "\tdb (1)\n"
                "\tld a,5\n"
                "\tjp (start)\n"
                "\tadd a,(5)\n",
                "t.asm(3): hint: parentheses only group, so '(5)' is the value itself, not memory: write '[5]' to use "
                "the memory at that address\n"
                "t.asm(4): hint: parentheses only group, so '($8000)' is the value itself, not memory: write "
                "'[$8000]' to use the memory at that address\n"
                "t.asm(5): hint: parentheses only group, so '(start)' is the value itself, not memory: write "
                "'[start]' to use the memory at that address\n"
                "t.asm(6): hint: parentheses only group, so '((start))' is the value itself, not memory: write "
                "'[(start)]' to use the memory at that address\n"
                "t.asm(7): hint: parentheses only group, so '(3)' is the value itself, not memory: write '[3]' to use "
                "the memory at that address\n",
                0});
    // In a macro the trace leads to the line, once per invocation; the
    // argument's expansion changed the line's text, so it is not quoted.
    checkHints({"get:\tmacro\n\tld a,(\\1)\n\tendm\n\tget 7\n\tget 8\n",
                "t.asm(6) -> get(1): hint: parentheses only group, so an operand wholly in parentheses is the value "
                "itself, not memory: write it in square brackets to use the memory at that address\n"
                "t.asm(7) -> get(1): hint: parentheses only group, so an operand wholly in parentheses is the value "
                "itself, not memory: write it in square brackets to use the memory at that address\n",
                0});
}

// Here the parentheses make the line fail, because a register pair or a port is no value that
// could be grouped. "ld ($8000),a" belongs here too: a value cannot be the target of a load, while
// "ld hl,($8000)" assembles as an immediate one.
TEST(Hints, ParenthesizedOperandsThatDoNotParse)
{
    // The operand is quoted as typed, with its case and inner blanks. The suggestion fits the
    // instruction: "ld a,(iy)" needs a displacement and gets "[iy+0]", while "jp (ix)" gets plain
    // "[ix]". In the last rows the token depends on what the instruction accepts: call and jp take
    // an expression, which may open with a parenthesis, so they stop at the register; push takes
    // none and stops at the parenthesis itself.
    const HintCase cases[] = {
        {"\tld a,(hl)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[hl]' for '(hl)'\n",
         5},
        {"\tld (ix+5), a\n",
         "t.asm(3): hint: memory operands are written in square brackets: write '[ix+5]' for '(ix+5)'\n", 5},
        {"\tadd a,(iy - 2)\n",
         "t.asm(3): hint: memory operands are written in square brackets: write '[iy - 2]' for '(iy - 2)'\n", 5},
        {"\tin a,(c)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[c]' for '(c)'\n", 5},
        {"\tin a,(5)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[5]' for '(5)'\n", 5},
        {"\tout (5),a\n", "t.asm(3): hint: memory operands are written in square brackets: write '[5]' for '(5)'\n", 5},
        {"\tex (sp),hl\n", "t.asm(3): hint: memory operands are written in square brackets: write '[sp]' for '(sp)'\n",
         5},
        {"\tjp (HL)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[HL]' for '(HL)'\n", 5},
        {"\tld ($8000),a\n",
         "t.asm(3): hint: memory operands are written in square brackets: write '[$8000]' for '($8000)'\n", 5},
        {"\tld a,(iy)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[iy+0]' for '(iy)'\n",
         5},
        {"\tjp (ix)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[ix]' for '(ix)'\n", 5},
        {"\tld a,(de)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[de]' for '(de)'\n",
         5},
        {"\tinc (hl)\n", "t.asm(3): hint: memory operands are written in square brackets: write '[hl]' for '(hl)'\n",
         5},
        // No brackets form: the token the line stopped at.
        {"\tcall (hl)\n", "t.asm(3): hint: the line stopped making sense at 'hl'\n", 5},
        {"\tjp (ix+2)\n", "t.asm(3): hint: the line stopped making sense at 'ix'\n", 5},
        {"\tpush (hl)\n", "t.asm(3): hint: the line stopped making sense at '('\n", 5},
    };
    for (const HintCase& c : cases)
        checkHints(c);
}

TEST(Hints, ParseErrorNamesTheToken)
{
    // The token appears in its source spelling: "LD" stays in capitals and a string keeps its
    // quotes. When the line ends too early there is no token to quote, so the text speaks of its
    // end. The last two rows replace the token by a cause: "count - 1" is read as the start of a
    // difference of two names, and "lbl set 3, a" as giving lbl the value 3, after which the comma
    // does not fit.
    const HintCase cases[] = {
        {"\tld a,b c\n", "t.asm(3): hint: the line stopped making sense at 'c'\n", 5},
        {"\tld a, 5 $10\n", "t.asm(3): hint: the line stopped making sense at '$10'\n", 5},
        {"\tld a, 5 LD\n", "t.asm(3): hint: the line stopped making sense at 'LD'\n", 5},
        {"\tld a, 5 \"x\"\n", "t.asm(3): hint: the line stopped making sense at '\"x\"'\n", 5},
        {"\tld a, 5 ?\n", "t.asm(3): hint: the line stopped making sense at '?'\n", 5},
        {"\tld a,\n", "t.asm(3): hint: the line stopped making sense at its end: something is missing there\n", 5},
        {"\tds count - 1\n",
         "t.asm(3): hint: in a constant expression a name and '-' start the difference of two names: write "
         "'(count) - 1' to subtract a number\n",
         5},
        {"lbl set 3, a\n",
         "t.asm(3): hint: after a label without a colon 'set' gives the label a value: write 'lbl: set' for the "
         "instruction, or put 'lbl' on a line of its own\n",
         5},
    };
    for (const HintCase& c : cases)
        checkHints(c);
}

TEST(Hints, NoSuchMacro)
{
    // An unknown word after blanks is taken as a macro call, so the hint has to work out what was
    // meant. "lda" is one edit from three keywords: dropping the a gives "ld", changing it gives
    // "ldd" or "ldi", and all three are listed. "INCLUDEE" shows that case does not matter in the
    // search. "missing" is near nothing, so the run fails without a hint.
    const HintCase cases[] = {
        {"\tlda a,1\n", "t.asm(3): hint: 'lda' is no instruction or directive: did you mean 'ld', 'ldd' or 'ldi'?\n",
         5},
        {"\tjnz loop\n", "t.asm(3): hint: 'jnz' is no instruction or directive: did you mean 'djnz'?\n", 5},
        {"\tpsuh af\n", "t.asm(3): hint: 'psuh' is no instruction or directive: did you mean 'push'?\n", 5},
        {"\tINCLUDEE \"x\"\n", "t.asm(3): hint: 'INCLUDEE' is no instruction or directive: did you mean 'include'?\n",
         5},
        {"\tdefb 1\n", "t.asm(3): hint: 'defb' is no instruction or directive here: write 'db'\n", 5},
        {"\tstart: nop\n",
         "t.asm(3): hint: a name after blanks is a macro call; labels start in the first column: write 'start:' with "
         "nothing before it\n",
         5},
        {"\tsize equ 5\n",
         "t.asm(3): hint: a name after blanks is a macro call; the name that 'equ' defines must stand in the first "
         "column\n",
         5},
        {"\tmissing a, b\n", "", 5},
    };
    for (const HintCase& c : cases)
        checkHints(c);
}

// What the TI dialect writes, and the form this assembler takes.
TEST(Hints, DialectFirstLines)
{
    // The %s is a plain marker that the lambda below replaces; no printf-style function reads this
    // text.
    const std::string org = "hint: '%s' is no instruction or directive here: the linker places the code, so write "
                            "'section \"main\", code' and leave the origin out; in a .8xp it starts at $9D95, and the "
                            "linker writes the $BB $6D in front of it\n";
    auto orgHint = [&](const std::string& name) {
        // A copy, since the template serves more than one spelling of the directive and must keep
        // its marker.
        std::string text = org;
        // The 2 is the length of the marker. The template has to contain it, because replace
        // throws when find returns npos.
        text.replace(text.find("%s"), 2, name);
        return "t.asm(3): " + text;
    };
    // Starts with the closing quote of the directive's name, so that "'.fill" or "'.block" can be
    // put in front of it and both directives share the rest.
    const std::string fill = "' is written 'ds count' here, which fills with the byte of option -z; for another value "
                             "write 'rept count', 'db value', 'endr'\n";
    // These need names of their own: the rows below keep only the c_str() pointers, and a pointer
    // into a temporary string would dangle before the loop reads it.
    const std::string orgIndented = orgHint("org"), orgDot = orgHint(".org"),
                      fillHint = "t.asm(3): hint: '.fill" + fill, blockHint = "t.asm(3): hint: '.block" + fill;
    // Most rows fail and end with 5. "start:" followed by ".end" ends with 0, because after a
    // global label the word is a valid local label, yet the hint still comes. Rewritten numbers
    // lose what their old notation needed: "0FFh" becomes "$FF" without the leading zero, and
    // "10101010b" becomes "%10101010". "%0101" is already in the right form and must stay silent.
    const HintCase cases[] = {
        {"#include \"ti83plus.inc\"\n", "t.asm(3): hint: '#include' is written 'include' here, without the '#'\n", 5},
        {"\t#INCLUDE \"x.inc\"\n", "t.asm(3): hint: '#include' is written 'include' here, without the '#'\n", 5},
        {"#define SIZE 5\n",
         "t.asm(3): hint: '#define' is written as an equate here: 'NAME equ value' with NAME in the first column, or "
         "'NAME equs \"text\"' for a text\n",
         5},
        {"#ifdef SIZE\n", "t.asm(3): hint: '#ifdef NAME' is written 'if def(NAME)' here, and '#endif' is 'endc'\n", 5},
        {"#ifndef SIZE\n", "t.asm(3): hint: '#ifndef NAME' is written 'if !def(NAME)' here, and '#endif' is 'endc'\n",
         5},
        {"#endif\n", "t.asm(3): hint: '#endif' is written 'endc' here\n", 5},
        {"#else\n", "t.asm(3): hint: '#else' is written 'else' here, without the '#'\n", 5},
        // The directives with a dot: in the first column a local label.
        {"\torg $9D93\n", orgIndented.c_str(), 5},
        {".org $9D93\n", orgDot.c_str(), 5},
        {"\t.org $9D93\n", orgDot.c_str(), 5},
        {"\t.db 1\n",
         "t.asm(3): hint: '.db' is written 'db' here, after a blank (in the first column '.db' is a local "
         "label)\n",
         5},
        {".DW 1\n",
         "t.asm(3): hint: '.DW' is written 'dw' here, after a blank (in the first column '.DW' is a local "
         "label)\n",
         5},
        {"\t.byte 1\n",
         "t.asm(3): hint: '.byte' is written 'db' here, after a blank (in the first column '.byte' is "
         "a local label)\n",
         5},
        {"\t.word 1\n",
         "t.asm(3): hint: '.word' is written 'dw' here, after a blank (in the first column '.word' is "
         "a local label)\n",
         5},
        {"\t.fill 5, 0\n", fillHint.c_str(), 5},
        {"\t.block 5\n", blockHint.c_str(), 5},
        {"\t.list\n",
         "t.asm(3): hint: '.list' has no counterpart here: leave it out (option -l<file> writes a "
         "listing)\n",
         5},
        // Before any global label the fatal "Local label in main scope";
        // after one, silently a local label.
        {".nolist\n",
         "t.asm(3): hint: '.nolist' has no counterpart here: leave it out (option -l<file> writes a "
         "listing)\n",
         5},
        {".org userMem-2\n", orgDot.c_str(), 5},
        {"start:\n.end\n",
         "t.asm(4): hint: '.end' is not needed: a source ends with its file, so leave it out (in "
         "the first column it is a local label)\n",
         0},
        // A local label of its own name, with a colon or more on its line,
        // stays silent.
        {"start:\n.loop\tjr .loop\n.end:\tnop\n.list nop\n", "", 0},
        // Numbers and characters.
        {"\tld a,28h\n", "t.asm(3): hint: '28h' is written '$28' here: a hex number starts with '$'\n", 5},
        {"\tld a,0FFh\n", "t.asm(3): hint: '0FFh' is written '$FF' here: a hex number starts with '$'\n", 5},
        {"\tld hl,0x9D95\n", "t.asm(3): hint: '0x9D95' is written '$9D95' here: a hex number starts with '$'\n", 5},
        {"\tld a,10101010b\n",
         "t.asm(3): hint: '10101010b' is written '%10101010' here: a binary number starts with '%'\n", 5},
        {"\tld a,%0101\n", "", 0},
        {"\tld a,'A'\n",
         "t.asm(3): hint: 'A' is written \"A\" here: a string in an expression stands for its character codes\n", 5},
        {"\tds 5, $FF\n",
         "t.asm(3): hint: 'ds' takes only a count here and fills with the byte of option -z; for the value $FF "
         "write 'rept 5', 'db $FF', 'endr'\n",
         5},
    };
    for (const HintCase& c : cases)
        checkHints(c);
}

// The macros of the shipped include, read from the file itself.
TEST(Hints, MacrosOfTheShippedInclude)
{
    // "b_call" only lacks the include, so the hint asks for that. The mixed spelling "B_call" gets
    // a different text that names "bcall", as adding the include is not what is wrong with it.
    const HintCase cases[] = {
        {"\tbcall _ClrLCDFull\n",
         "t.asm(3): hint: 'bcall' is a macro of ti83plus.inc: write 'include \"ti83plus.inc\"' before its first "
         "use\n",
         5},
        {"\tb_call(_ClrLCDFull)\n",
         "t.asm(3): hint: 'b_call' is a macro of ti83plus.inc: write 'include \"ti83plus.inc\"' before its first "
         "use\n",
         5},
        {"\tB_call(_ClrLCDFull)\n", "t.asm(3): hint: 'B_call' is written 'bcall' here, a macro of ti83plus.inc\n", 5},
    };
    for (const HintCase& c : cases)
        checkHints(c);
    // After its INCLUDE failed: the folder the shipped one is in; a macro of
    // a file whose names are unknown may be one of it.
    const std::string missing = "t.asm(3): hint: tried 'lib/ti83plus.inc'; a folder to search is added with "
                                "-i<folder>/\nt.asm(4): hint: 'bcall' is a macro of ti83plus.inc, which was not "
                                "found: pass its folder with -i" +
                                shippedIncludeFolder() + "\n";
    checkHints({"\tinclude \"lib/ti83plus.inc\"\n\tbcall _PutS\n", missing.c_str(), 5});
    // The names in defs.inc cannot be known, so the hint says only "may be", and it leaves
    // "<folder>" open where the shipped file gets a real path.
    checkHints({"\tinclude \"defs.inc\"\n\tsetup 1\n",
                "t.asm(3): hint: tried 'defs.inc'; a folder to search is added with -i<folder>/\n"
                "t.asm(4): hint: 'setup' may be a macro of defs.inc, which was not found: pass its folder with "
                "-i<folder>/\n",
                5});
    // Included, the spellings assemble without a hint (the parentheses are
    // the argument's own).
    const std::string include = "-i" + std::string(QUORVEX_TEST_DATA) + "/../include/";
    // The slash at the end of the path is required, since an include path is put directly before
    // the file name. With status 0 and no hint this also shows that "b_call(...)" is not mistaken
    // for a parenthesized memory operand.
    checkHints({include}, {"\tinclude \"ti83plus.inc\"\n\tb_call(_ClrLCDFull)\n\tB_CALL(_PutS)\n", "", 0});
}

TEST(Hints, NamesNotDefined)
{
    const HintCase cases[] = {
        // Defined further down by an equate: pass 1 (a constant) and pass 2.
        {"\tld a, SIZE\n\nSIZE equ 5\n",
         "t.asm(3): hint: 'SIZE' is defined by 'equ' further down, in line 5: an equate counts from its line on "
         "(pass 2 does not keep pass 1's), so define it above its first use\n",
         5},
        {"\tds SIZE\nSIZE = 5\n",
         "t.asm(3): hint: 'SIZE' is defined by '=' further down, in line 4: an equate counts from its line on (pass 2 "
         "does not keep pass 1's), so define it above its first use\n",
         5},
        // Case, one edit; a defined name before a name of the include.
        {"start:\n\tjp Start\n", "t.asm(4): hint: did you mean 'start'? Names are told apart by case\n", 5},
        {"start:\n\tjp strat\n", "t.asm(4): hint: did you mean 'start'?\n", 5},
        {"_GetKy:\n\tcall _GetKe\n", "t.asm(4): hint: did you mean '_GetKy'?\n", 5},
        // Names of the shipped include, not included.
        {"\tcall _ClrLCDFull\n",
         "t.asm(3): hint: '_ClrLCDFull' is a name of ti83plus.inc: write 'include \"ti83plus.inc\"' before its first "
         "use\n",
         5},
        {"\tcall _ClrLcdFull\n",
         "t.asm(3): hint: did you mean '_ClrLCDFull' of ti83plus.inc? Write 'include \"ti83plus.inc\"' before its "
         "first use\n",
         5},
        {"\tcall _Getkey\n",
         "t.asm(3): hint: did you mean '_getkey' or '_GetKey' of ti83plus.inc? Write 'include \"ti83plus.inc\"' "
         "before its first use\n",
         5},
        // Defined nowhere in the file (a local name cannot be imported).
        {"\tld a, missing\n",
         "t.asm(3): hint: if 'missing' is defined in another file, write 'import missing' here and 'export missing' "
         "there\n",
         5},
        {"start:\n\tjr .nowhere\n", "", 5},
        // A section kind where a name was meant.
        {"\tld hl, textShadow\n",
         "t.asm(3): hint: 'textShadow' is a section kind here, so it cannot be a name: ti83plus.inc names that "
         "address 'textShadowAddr'\n",
         5},
        {"\tld hl, PLOTSCREEN\n", "t.asm(3): hint: 'PLOTSCREEN' is a section kind here, so it cannot be a name\n", 5},
    };
    for (const HintCase& c : cases)
        checkHints(c);
}

// A call or jump to an OS routine's address assembles, but runs whatever
// the mapped page holds there.
TEST(Hints, CallOfAnOsRoutine)
{
    const std::string include = "-i" + std::string(QUORVEX_TEST_DATA) + "/../include/";
    checkHints({include}, {"\tinclude \"ti83plus.inc\"\n\tcall _ClrLCDFull\n\tjp nz, $4540\n\tbcall _PutS\n"
                           "\tcall z, $9000\n\tld hl, _PutS\n",
                           "t.asm(4): hint: $4540 is the OS routine _ClrLCDFull of ti83plus.inc: 'call' goes to that "
                           "address in whatever page is mapped in, not to the routine; write 'bcall _ClrLCDFull'\n"
                           "t.asm(5): hint: $4540 is the OS routine _ClrLCDFull of ti83plus.inc: 'jp' goes to that "
                           "address in whatever page is mapped in, not to the routine; write 'bjump _ClrLCDFull'\n",
                           0});
}

TEST(Hints, Sections)
{
    // The fatal message is one for two causes: the hint says which.
    checkHints({"\tsection \"v\", bss\n\tdb 1\n",
                "t.asm(4): hint: section \"v\" is of kind bss, which only reserves room (ds, rb, rw): put bytes in a "
                "code or data section\n",
                5});
    checkHints({"\tds $3FFF\n\tdw 1\n",
                "t.asm(4): hint: section \"c\" would grow to 16385 bytes, past the 16384 that one section holds: "
                "split it into more sections\n",
                5});
    checkHints({"\tsection \"v\", ram\n",
                "t.asm(3): hint: 'ram' is no section kind: the kinds are bss, code, data, savescreen, statvars, "
                "textshadow and plotscreen\n",
                5});
}

// A name that is defined but is no macro gives status 0, while an unknown one in NoSuchMacro gives
// 5. Nothing else tells the user that the line did nothing, so the hint names what the word really
// is. "count" comes from the line that checkHints puts in front.
TEST(Hints, IndentedNameThatIsNoMacro)
{
    // Runs an empty body: nothing emitted, nothing failed.
    checkHints({"start:\tnop\nvar\tset 1\n\tstart\n\tcount\n\tvar\n",
                "t.asm(5): hint: 'start' is a label, not a macro, so this line emits nothing\n"
                "t.asm(6): hint: 'count' is an equate, not a macro, so this line emits nothing\n"
                "t.asm(7): hint: 'var' is a variable, not a macro, so this line emits nothing\n",
                0});
    // The same text as for the undefined name in NoSuchMacro, but here start already exists, so
    // the run ends with 0.
    checkHints({"start:\tnop\n\tstart: nop\n",
                "t.asm(4): hint: a name after blanks is a macro call; labels start in the first column: write "
                "'start:' with nothing before it\n",
                0});
}

TEST(Hints, MissingFiles)
{
    checkHints({"\tinclude \"defs.inc\"\n",
                "t.asm(3): hint: tried 'defs.inc'; a folder to search is added with -i<folder>/\n", 5});
    // The list shows the order of the search: the bare name first, then each path in the order of
    // the options. "-iinc" has no slash and yields "incdefs.inc", which is what the changed ending
    // of the hint explains.
    checkHints({"-iinc", "-ilib/"},
               {"\tinclude \"defs.inc\"\n",
                "t.asm(3): hint: tried 'defs.inc', 'incdefs.inc', 'lib/defs.inc'; an include path is put directly "
                "before the name, so end each -i path with '/'\n",
                5});
    // INCBIN's is a fatal error: the hint still follows it.
    checkHints({"-iinc/"},
               {"\tincbin \"pic.bin\"\n",
                "t.asm(3): hint: tried 'pic.bin', 'inc/pic.bin'; add the folder that holds it with -i<folder>/\n", 5});
}

TEST(Hints, CommandLine)
{
    // This test runs the assembler itself instead of using checkHints, because the position of the
    // source name among the arguments is part of what it checks. The rows share one directory.
    TempDir dir;
    dir.write("t.asm", "\tsection \"c\", code\n\tnop\n");
    // Makes inc a real folder, which the rows depend on: "-iinc" gets a hint because such a folder
    // exists, while "-ilib_" passes silently because none of that name does.
    dir.write("inc/x.inc", "\n");
    const struct {
        std::vector<std::string> args;
        // These hints concern the command line and not a source line, so they begin with the
        // program's name instead of a file and a line number.
        const char* err;
        int status;
    } cases[] = {
        // The value detached: the next argument became the source.
        {{"-o", "out.o", "t.asm"},
         "quorvex: hint: the value of -o is attached to it, with no blank: write '-oout.o'\n",
         5},
        {{"-i", "inc/", "t.asm"},
         "quorvex: hint: the value of -i is attached to it, with no blank: write '-iinc/'\n",
         5},
        {{"-i", "inc", "t.asm"},
         "quorvex: hint: the value of -i is attached to it, with no blank: write '-iinc/'\n",
         5},
        {{"-o", "t.asm"}, "", 0},
        // A folder without its '/'; a prefix that is no folder is taken as meant.
        {{"-iinc", "t.asm"},
         "quorvex: hint: -iinc is put directly before the name of a file to include: write '-iinc/' to search that "
         "folder\n",
         0},
        {{"-iinc/", "-ilib_", "t.asm"}, "", 0},
    };
    for (const auto& c : cases) {
        const RunResult hinted = runAssembler(c.args);
        std::vector<std::string> quiet = c.args;
        quiet.insert(quiet.begin(), "-w");
        const RunResult silent = runAssembler(quiet);
        EXPECT_EQ(hinted.err, c.err) << c.args[0];
        EXPECT_EQ(hinted.status, c.status) << c.args[0];
        EXPECT_EQ(silent.err, "") << c.args[0];
        EXPECT_EQ(silent.status, hinted.status) << c.args[0];
        EXPECT_EQ(silent.out.substr(0, silent.out.find("Success!")), hinted.out.substr(0, hinted.out.find("Success!")));
    }
}

TEST(Hints, IncludedFileTrace)
{
    TempDir dir;
    dir.write("main.asm", "\tsection \"c\", code\n\tinclude \"inc.asm\"\n");
    dir.write("inc.asm", "\tnop\n\tld a,(hl)\n");
    EXPECT_EQ(runAssembler({"main.asm"}).err,
              "main.asm(2) -> inc.asm(2): hint: memory operands are written in square brackets: write '[hl]' for "
              "'(hl)'\n");
}

TEST(Hints, ValuesOutOfRange)
{
    // Most rows lie just one step past a limit. The negative value is also shown as 32 bits, so
    // -129 is $FFFFFF7F. Distances count from the end of the jump: "jr far" passes over 128 bytes
    // where 127 is the most, and "djnz back" has to cover the 127 reserved bytes and its own 2,
    // which makes -129 where -128 is the least.
    const HintCase cases[] = {
        {"\tld a,256\n", "t.asm(3): hint: the value is 256 ($100); an 8-bit operand takes -128 to 255\n", 5},
        {"\tdb -129\n", "t.asm(3): hint: the value is -129 ($FFFFFF7F); an 8-bit operand takes -128 to 255\n", 5},
        {"\tld bc,65536\n", "t.asm(3): hint: the value is 65536 ($10000); a 16-bit operand takes -32768 to 65535\n", 5},
        {"\tbit 8,a\n", "t.asm(3): hint: the bit number is 8; bits are numbered 0 to 7\n", 5},
        {"\tjr far\n\tds 128\nfar:\n",
         "t.asm(3): hint: the target is 128 bytes from the end of the instruction, and 'jr' reaches -128 to 127: "
         "write 'jp' for a jump that far\n",
         5},
        {"back:\tds 127\n\tdjnz back\n",
         "t.asm(4): hint: the target is -129 bytes from the end of the instruction, and 'djnz' reaches -128 to 127: "
         "write 'dec b' and 'jp nz,' for a loop that long\n",
         5},
    };
    for (const HintCase& c : cases)
        checkHints(c);
}

TEST(Hints, LineSplitAndNearWords)
{
    // The splitter and the keyword search are called directly below, so the test sets up the token
    // tables itself, and before the first call.
    initTokenTables();
    // The line's tokens as the scanner decides them; operands split at the
    // commas outside brackets, strings one token.
    const std::string line = "start:\tLD  a , ( x , \"a,b\" ) ,[hl]";
    const HintLine parts = hintSplitLine(line);
    // mnemonic is an index into tokens. ASSERT ends the test here when it is out of range, since
    // the next line would read past the end of the vector.
    ASSERT_LT(parts.mnemonic, parts.tokens.size());
    EXPECT_EQ(line.substr(parts.tokens[parts.mnemonic].start, parts.tokens[parts.mnemonic].length), "LD");
    std::vector<std::string> operands;
    // An operand is a half-open range of tokens, so its last token is at end - 1. Its text runs
    // from the start of the first token to the end of the last: the second operand starts at 15,
    // its closing parenthesis is at 27, and 27 + 1 - 15 gives 13 characters, with the blanks
    // inside kept and those around it dropped.
    for (const HintOperand& o : parts.operands) {
        const LineToken& first = parts.tokens[o.first];
        const LineToken& last = parts.tokens[o.end - 1];
        operands.push_back(line.substr(first.start, last.start + last.length - first.start));
    }
    // Only two of the line's four commas separate operands; one of the others is inside the
    // parentheses and one inside the string.
    EXPECT_EQ(operands, (std::vector<std::string>{"a", "( x , \"a,b\" )", "[hl]"}));
    EXPECT_TRUE(hintSplitLine("\tnop").operands.empty());

    // Changed, added, dropped, swapped; a keyword itself and farther names
    // are not near.
    EXPECT_EQ(hintKeywordsNear("ldir"), (std::vector<std::string>{"lddr", "ldi"}));
    // Swapping two neighbouring letters counts as a single edit.
    EXPECT_EQ(hintKeywordsNear("erpt"), std::vector<std::string>{"rept"});
    // The search ignores case and answers with the keyword in small letters.
    EXPECT_EQ(hintKeywordsNear("DJN"), std::vector<std::string>{"djnz"});
    // "xy" is only one letter away from the register name "iy", yet the list must be empty: not
    // every word one edit away is offered.
    EXPECT_EQ(hintKeywordsNear("xy"), std::vector<std::string>{});
}

} // namespace
