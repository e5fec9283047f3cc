// The symbol table, the defining statements in both passes and the
// predefined symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/options.h"
#include "driver/driver.h"
#include "input/context.h"
#include "output/object.h"
#include "output/patch.h"
#include "output/section.h"
#include "symbols/define.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"
#include "symbols/symnotes.h"
#include "testutil.h"

namespace {

std::string errorText(const std::string& message)
{
    return "*ERROR*\tt.asm(1) :\n\t" + message + "\n";
}

// A MACRO statement whose body the block capture has just read.
void captureMacro(const char* name, const char* body)
{
    std::string text = body;
    const auto length = static_cast<uint32_t>(text.size());
    defineMacro(name, std::move(text), length);
}

class SymbolTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetAssembler();
        currentName = "t.asm";
    }
    void TearDown() override { calendarClock = savedClock_; }

    // The driver's step between the passes, as far as symbols go.
    void startPass2()
    {
        pass = 2;
        errorCount = 0;
        currentOffset = 0;
        resetSymbolsForPass2();
        defineCommandLineSymbols();
        sectResetForPass();
    }

    static std::vector<std::string> bucketNames(uint32_t bucket)
    {
        std::vector<std::string> names;
        for (Symbol* s = symbolBuckets[bucket]; s; s = s->next)
            names.emplace_back(s->name);
        return names;
    }

private:
    CalendarFunction savedClock_ = calendarClock;
};

TEST_F(SymbolTest, HashIsTheSignedByteSumModulo73)
{
    EXPECT_EQ(symbolHash("@"), 64u);
    EXPECT_EQ(symbolHash("ab"), 49u);
    EXPECT_EQ(symbolHash("ba"), 49u);
    EXPECT_EQ(symbolHash("\xff"), 31u); // -1 read as unsigned, modulo 73
    EXPECT_EQ(symbolHash(""), 0u);
}

TEST_F(SymbolTest, BucketsKeepCreationOrderAndKeysAreExact)
{
    Symbol* ab = createSymbol("ab");
    Symbol* ba = createSymbol("ba");
    EXPECT_EQ(bucketNames(49), (std::vector<std::string>{"ab", "ba"}));
    EXPECT_EQ(findSymbol("ab"), ab);
    EXPECT_EQ(findSymbol("ba"), ba);

    Symbol* upper = createSymbol("Loop");
    Symbol* lower = createSymbol("loop");
    EXPECT_NE(upper, lower);
    EXPECT_EQ(findSymbol("Loop"), upper);
    EXPECT_EQ(findSymbol("loop"), lower);
    EXPECT_EQ(findSymbol("LOOP"), nullptr);

    const std::string longName(MaxSymbolNameLength, 'n');
    Symbol* whole = createSymbol(longName);
    EXPECT_EQ(findSymbol(longName), whole);
    EXPECT_EQ(findSymbol(longName.substr(1)), nullptr);

    // createSymbol does not look: a second record of the same key stays
    // behind the first, and takes over when the first is unlinked.
    Symbol* twin = createSymbol("ab");
    EXPECT_EQ(findSymbol("ab"), ab);
    unlinkSymbol(ab);
    EXPECT_EQ(findSymbol("ab"), twin);
    EXPECT_EQ(bucketNames(49), (std::vector<std::string>{"ba", "ab"}));
    unlinkSymbol(twin);
    EXPECT_EQ(findSymbol("ab"), nullptr);
}

// A lookup right after a hit compares the new name with the one found
// last, so a name that differs in one character, at any position of any
// length up to a few words, checks the name compare itself.
TEST_F(SymbolTest, NamesDifferingInOneCharacterAreDistinct)
{
    constexpr std::size_t LongestName = 20; // within the alphabet below
    for (std::size_t length = 1; length <= LongestName; length++) {
        const std::string name = std::string("abcdefghijklmnopqrstuvwxyz").substr(0, length);
        Symbol* made = createSymbol(name);
        for (std::size_t at = 0; at < length; at++) {
            std::string other = name;
            other[at] = 'Z';
            ASSERT_EQ(findSymbol(name), made);
            EXPECT_EQ(findSymbol(other), nullptr) << other;
        }
    }
}

TEST_F(SymbolTest, LocalLabelsBelongToTheirGlobalLabel)
{
    sectSelect("code", SectionKind::Code);
    defineLabel("copy");
    defineLabel(".x");
    emitReserve(4);
    defineLabel("fill");
    defineLabel(".x");
    Symbol* copy = findSymbol("copy");
    Symbol* fill = findSymbol("fill");
    Symbol* underCopy = findSymbolIn(".x", copy);
    Symbol* underFill = findSymbolIn(".x", fill);
    ASSERT_TRUE(underCopy && underFill);
    EXPECT_NE(underCopy, underFill);
    EXPECT_EQ(findSymbol(".x"), underFill);
    EXPECT_EQ(underFill->value, 4);
    EXPECT_EQ(underFill->flags, SymbolFlags::Label | SymbolFlags::Local | SymbolFlags::Defined);
    EXPECT_EQ(underFill->scope, fill);
    EXPECT_EQ(findSymbolIn(".x", nullptr), nullptr);
}

TEST_F(SymbolTest, ManySymbolsAreAllFound)
{
    constexpr int Count = 200000;
    std::vector<Symbol*> made;
    made.reserve(Count);
    for (int i = 0; i < Count; i++)
        made.push_back(createSymbol("sym" + std::to_string(i)));
    for (int i = 0; i < Count; i += 997)
        EXPECT_EQ(findSymbol("sym" + std::to_string(i)), made[i]);
    std::size_t linked = 0;
    forEachSymbol([&](Symbol*) { linked++; });
    EXPECT_EQ(linked, static_cast<std::size_t>(Count));

    // Taking every third one out leaves the others reachable.
    for (int i = 0; i < Count; i += 3)
        unlinkSymbol(made[i]);
    int wrong = 0;
    for (int i = 0; i < Count; i++) {
        const Symbol* found = findSymbol("sym" + std::to_string(i));
        wrong += found != (i % 3 == 0 ? nullptr : made[i]);
    }
    EXPECT_EQ(wrong, 0);
    Symbol* again = createSymbol("sym0");
    EXPECT_EQ(findSymbol("sym0"), again);
}

// The walks in creation order see exactly the linked records: heads of
// chains and records alone in their bucket included, whether linked or not.
TEST_F(SymbolTest, CreationOrderWalksSeeTheLinkedRecords)
{
    std::vector<Symbol*> made;
    for (int i = 0; i < 500; i++) {
        std::string name = "s";
        name += std::to_string(i);
        made.push_back(createSymbol(name));
        made.back()->flags = i % 4 == 0 ? SymbolFlags::Export : SymbolFlags::Label;
    }
    Symbol* alone = createSymbol(std::string(1, '\x7f')); // bucket 54 of its own
    alone->flags = SymbolFlags::Export;
    for (int i = 0; i < 500; i += 7)
        unlinkSymbol(made[i]);
    unlinkSymbol(symbolBuckets[49]);

    std::set<Symbol*> inChains;
    forEachSymbol([&](Symbol* s) { inChains.insert(s); });
    std::vector<Symbol*> linked;
    for (Symbol* s : made)
        if (inChains.count(s))
            linked.push_back(s);
    std::vector<Symbol*> visited;
    forEachRecord([&](Symbol* s) {
        if (s != alone)
            visited.push_back(s);
    });
    EXPECT_EQ(visited, linked);
    EXPECT_EQ(linked.size(), 500u - 72u - 1u);

    std::vector<Symbol*> exported;
    forEachSymbol([&](Symbol* s) {
        if (s->flags & SymbolFlags::Export)
            exported.push_back(s);
    });
    EXPECT_EQ(symbolsInBucketOrder(SymbolFlags::Export), exported);
    unlinkSymbol(alone);
    EXPECT_FALSE(symbolIsLinked(alone));
    exported.erase(std::find(exported.begin(), exported.end(), alone));
    EXPECT_EQ(symbolsInBucketOrder(SymbolFlags::Export), exported);
}

// Pass 2 finds each global label at the record pass 1 noted for the same
// definition, and falls back on the look-up where the definitions differ
// (one more in either pass) or the noted record is no longer linked.
TEST_F(SymbolTest, Pass2FindsLabelsWherePass1NotedThem)
{
    sectSelect("code", SectionKind::Code);
    for (const char* name : {"a", "b", "gone", "c", "p", "d"}) {
        defineGlobalLabel(name);
        emitReserve(1);
    }
    Symbol* p = findSymbol("p");
    startPass2();
    sectSelect("code", SectionKind::Code);
    purgeSymbol("p");
    std::vector<std::string> seen;
    // The sizes keep every label of pass 1 in its place: "extra" takes
    // none, "b" also the byte of "gone".
    const std::pair<const char*, int> pass2[] = {{"a", 1}, {"extra", 0}, {"b", 2}, {"c", 1}, {"p", 1}, {"d", 1}};
    for (const auto& [name, size] : pass2) {
        Symbol* before = findSymbolIn(name, nullptr);
        defineGlobalLabel(name);
        emitReserve(size);
        ASSERT_NE(currentScope, nullptr) << name;
        EXPECT_EQ(currentScope, findSymbolIn(name, nullptr)) << name;
        if (before) {
            EXPECT_EQ(currentScope, before) << name;
        }
        seen.push_back(std::string(currentScope->name) + "=" + std::to_string(currentScope->value));
    }
    EXPECT_NE(findSymbol("p"), p); // made anew: the noted record was purged
    EXPECT_EQ(seen, (std::vector<std::string>{"a=0", "extra=1", "b=1", "c=3", "p=4", "d=5"}));
    EXPECT_EQ(errorCount, 0);
}

// An expression's name as the grammar looks it up: the record, then the
// value (which in pass 1 makes the record of a forward reference).
Symbol* expressionName(const char* name)
{
    Symbol* s = findExpressionSymbol(name);
    expressionSymbolValue(name);
    return s;
}

// Pass 2 answers each expression name as the look-up does, from pass 1's
// note where it can: a forward reference's record, an equate's record made
// again in pass 2, a local label, and the fallbacks where the names differ
// (one more in either pass), the removed equate was not defined again or
// was purged again, or the scope of a local name is another.
TEST_F(SymbolTest, Pass2FindsExpressionNamesWherePass1NotedThem)
{
    sectSelect("code", SectionKind::Code);
    defineEqu("k", 1);
    defineEqu("gone", 2);
    defineEqu("purged", 3);
    defineGlobalLabel("lab");
    defineLocalLabel(".x");
    for (const char* name : {"k", "fwd", "lab", ".x", "gone", "k", "only1", "lab", "fwd", ".x", "purged"})
        expressionName(name);
    defineGlobalLabel("fwd");
    Symbol* oldK = findSymbol("k");

    startPass2();
    sectSelect("code", SectionKind::Code);
    defineEqu("k", 1);
    defineEqu("purged", 3);
    purgeSymbol("purged"); // its successor goes too
    defineGlobalLabel("lab");
    errorCount = 0;
    std::vector<std::string> seen;
    for (const char* name : {"k", "fwd", "extra", "lab", ".x", "gone", "k", "lab", "fwd", "", ".x", "purged"}) {
        if (!*name) {
            defineGlobalLabel("lab2"); // the last ".x" now in another scope
            continue;
        }
        const Symbol* expected = findSymbol(name);
        const Symbol* got = findExpressionSymbol(name);
        EXPECT_EQ(got, expected) << name;
        seen.push_back(got ? std::string(got->name) + (got->scope ? "@" + std::string(got->scope->name) : "") : "-");
    }
    EXPECT_NE(findSymbol("k"), oldK); // made anew in pass 2
    EXPECT_EQ(seen, (std::vector<std::string>{"k", "fwd", "-", "lab", ".x@lab", "-", "k", "lab", "fwd", "-", "-"}));
}

// A repeat block may look names up without end: pass 1 keeps a bounded
// number of notes, and pass 2 looks up what lies past them.
TEST_F(SymbolTest, NotesStopAtTheirBound)
{
    defineEqu("k", 1);
    for (std::size_t i = 0; i < MaxSymbolNotes + 3; i++)
        findExpressionSymbol("k");
    findExpressionSymbol("late");
    expressionSymbolValue("late"); // made now, past the bound
    EXPECT_EQ(symbolNoteCount(), MaxSymbolNotes);

    startPass2();
    defineEqu("k", 2);
    for (std::size_t i = 0; i < MaxSymbolNotes + 3; i++)
        ASSERT_EQ(findExpressionSymbol("k"), findSymbol("k")) << i;
    const Symbol* late = findExpressionSymbol("late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->name, "late");
    forgetNotedLookups();
    EXPECT_EQ(symbolNoteCount(), 0u);
}

TEST_F(SymbolTest, ValueQueriesAndTheirMessages)
{
    defineEqu("k", 7);
    defineEqus("s", "text");
    captureMacro("m", "nop\n");
    sectSelect("code", SectionKind::Code);
    defineGlobalLabel("lab");

    EXPECT_EQ(constantSymbolValue("k"), 7);
    EXPECT_TRUE(isSymbolConstant("k"));
    EXPECT_FALSE(isSymbolConstant("lab"));
    EXPECT_TRUE(isStringSymbol("s"));
    EXPECT_FALSE(isStringSymbol("k"));
    ASSERT_NE(stringSymbolText("s"), nullptr);
    EXPECT_EQ(*stringSymbolText("s"), "text");

    struct Case {
        std::function<int32_t()> query;
        int32_t value;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {[] { return constantSymbolValue("none"); }, 0, errorText("'none' not defined"), -1},
        {[] { return constantSymbolValue("lab"); }, 0, errorText("Expression must have a constant value"), 5},
        {[] { return definedSymbolValue("none"); }, 0, errorText("'none' not defined"), -1},
        {[] { return definedSymbolValue("lab"); }, 0, "", -1},
        {[] { return definedSymbolValue("m"); }, 0, errorText("'m' is a macro or string symbol"), -1},
        {[] { return expressionSymbolValue("s"); }, 0, errorText("'s' is a macro or string symbol"), -1},
        {[] { return expressionSymbolValue("k"); }, 7, "", -1},
        {[] { return stringSymbolText("none") ? 1 : 0; }, 0, errorText("Stringsymbol 'none' not defined"), -1},
    };
    for (const Case& c : cases) {
        int32_t got = -99;
        RunResult r = captureStdout([&] { got = c.query(); });
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status) << c.out;
        if (c.status < 0) {
            EXPECT_EQ(got, c.value) << c.out;
        }
    }
}

TEST_F(SymbolTest, ForwardReferencesMakePlaceholders)
{
    RunResult r = captureStdout([] { EXPECT_EQ(expressionSymbolValue("later"), 128); });
    EXPECT_EQ(r.out, "");
    Symbol* placeholder = findSymbol("later");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->flags, 0u);
    EXPECT_EQ(expressionSymbolValue("later"), 128);
    EXPECT_EQ(findSymbol("later"), placeholder); // completed, not duplicated

    sectSelect("code", SectionKind::Code);
    emitReserve(9);
    defineGlobalLabel("later");
    EXPECT_EQ(findSymbol("later"), placeholder);
    importSymbol("ext");

    startPass2();
    EXPECT_EQ(expressionSymbolValue("later"), 9);
    EXPECT_EQ(expressionSymbolValue("ext"), 128);
    r = captureStdout([] {
        EXPECT_EQ(expressionSymbolValue("never"), 0);
        EXPECT_EQ(expressionSymbolValue("never"), 0);
    });
    EXPECT_EQ(r.out, errorText("'never' not defined") + errorText("'never' not defined"));
    EXPECT_EQ(findSymbol("never"), nullptr);
}

TEST_F(SymbolTest, ForwardLocalReferencesShareOneMainScopeRecord)
{
    // ".x" used under two scopes before any definition: one placeholder in
    // the main scope, found there, not one record per use.
    sectSelect("code", SectionKind::Code);
    for (const char* scope : {"a", "b"}) {
        defineGlobalLabel(scope);
        EXPECT_EQ(expressionSymbolValue(".x"), 128);
        EXPECT_EQ(expressionSymbolValue(".x"), 128);
    }
    EXPECT_EQ(bucketNames(symbolHash(".x")), (std::vector<std::string>{".x"}));
    EXPECT_EQ(findSymbolIn(".x", nullptr)->flags, 0u);
}

TEST_F(SymbolTest, DefFunction)
{
    defineEqu("e", 1);
    defineSet("v", 1);
    defineEqus("s", "x");
    captureMacro("m", "");
    importSymbol("imp");
    expressionSymbolValue("fwd");
    defineEqu("gone", 1);
    purgeSymbol("gone");
    for (const char* yes : {"e", "v", "s", "m"})
        EXPECT_EQ(defFunction(yes), 1) << yes;
    for (const char* no : {"none", "imp", "fwd", "gone"})
        EXPECT_EQ(defFunction(no), 0) << no;

    sectSelect("code", SectionKind::Code);
    defineGlobalLabel("lab");
    RunResult r = captureStdout([] { defFunction("lab"); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, errorText("'lab' is not allowed as argument to the DEF function"));
}

TEST_F(SymbolTest, PurgeKeepsTheRecordForThoseWhoHoldIt)
{
    sectSelect("code", SectionKind::Code);
    defineGlobalLabel("main");
    defineLocalLabel(".loop");
    Symbol* main = findSymbol("main");
    Symbol* loop = findSymbol(".loop");
    purgeSymbol("main");
    EXPECT_EQ(findSymbol("main"), nullptr);
    EXPECT_EQ(bucketNames(symbolHash("main")), std::vector<std::string>{});
    EXPECT_EQ(currentScope, main); // still a live record
    EXPECT_EQ(main->name, "main");
    EXPECT_EQ(loop->scope->name, "main");
    EXPECT_EQ(findSymbol(".loop"), loop);

    RunResult r = captureStdout([] { purgeSymbol("main"); });
    EXPECT_EQ(r.out, errorText("'main' not defined"));
    EXPECT_EQ(defFunction("main"), 0);
}

// Look-ups of other names in between, so that each one goes past the
// memo of the last record found to the slots of recent keys.
TEST_F(SymbolTest, APurgedAndRedefinedNameIsFoundAnew)
{
    sectSelect("code", SectionKind::Code);
    defineGlobalLabel("alpha");
    defineGlobalLabel("beta");
    Symbol* first = findSymbol("alpha");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(findSymbol("beta"), nullptr);
    EXPECT_EQ(findSymbol("alpha"), first);
    EXPECT_NE(findSymbol("beta"), nullptr);
    purgeSymbol("alpha");
    EXPECT_NE(findSymbol("beta"), nullptr);
    EXPECT_EQ(findSymbol("alpha"), nullptr);
    defineGlobalLabel("alpha");
    EXPECT_NE(findSymbol("beta"), nullptr);
    Symbol* second = findSymbol("alpha");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(findSymbol("beta"), nullptr);
    EXPECT_EQ(findSymbol("alpha"), second);
}

// Pass 2 replays the PURGEs of pass 1: between two PURGEs a name stands
// for the record it had there in pass 1 (an equate's stretch for none until
// its definition comes round), and a PURGE more than pass 1 had shows none.
TEST_F(SymbolTest, PassTwoShowsTheRecordOfEachStretch)
{
    sectSelect("code", SectionKind::Code);
    defineGlobalLabel("a");
    Symbol* first = findSymbol("a");
    emitReserve(1);
    purgeSymbol("a");
    defineEqu("a", 5);
    purgeSymbol("a");
    defineGlobalLabel("a");
    Symbol* third = findSymbol("a");
    exportSymbol("a");

    startPass2();
    sectSelect("code", SectionKind::Code);
    EXPECT_EQ(findSymbol("a"), first);
    EXPECT_EQ(bucketNames(symbolHash("a")), std::vector<std::string>{"a"});
    defineGlobalLabel("a");
    EXPECT_EQ(currentScope, first);
    emitReserve(1);
    purgeSymbol("a");
    EXPECT_EQ(findSymbol("a"), nullptr);
    defineEqu("a", 5);
    EXPECT_EQ(constantSymbolValue("a"), 5);
    purgeSymbol("a");
    EXPECT_EQ(findSymbol("a"), third);
    EXPECT_EQ(symbolsInBucketOrder(SymbolFlags::Export), std::vector<Symbol*>{third});
    defineGlobalLabel("a");
    EXPECT_EQ(third->value, 1);
    purgeSymbol("a");
    EXPECT_EQ(findSymbol("a"), nullptr);
    defineGlobalLabel("a");
    EXPECT_NE(findSymbol("a"), third);
    EXPECT_EQ(errorCount, 0);
}

TEST_F(SymbolTest, RedefinitionRulesPerStatement)
{
    struct Case {
        const char* what;
        std::function<void()> statements;
        std::string pass1, pass2;
    };
    const std::string again = errorText("'x' already defined");
    const Case cases[] = {
        {"label twice",
         [] {
             defineGlobalLabel("x");
             defineGlobalLabel("x");
         },
         again, ""},
        {"EQU twice, same value",
         [] {
             defineEqu("x", 5);
             defineEqu("x", 5);
         },
         again, ""},
        {"SET twice",
         [] {
             defineSet("x", 1);
             defineSet("x", 2);
         },
         "", ""},
        {"EQU then SET",
         [] {
             defineEqu("x", 1);
             defineSet("x", 2);
         },
         "", ""},
        {"SET then EQU",
         [] {
             defineSet("x", 1);
             defineEqu("x", 2);
         },
         again, ""},
        {"EQUS twice",
         [] {
             defineEqus("x", "a");
             defineEqus("x", "b");
         },
         again, again},
        {"MACRO twice",
         [] {
             captureMacro("x", "a");
             captureMacro("x", "b");
         },
         again, ""},
        {"IMPORT twice",
         [] {
             importSymbol("x");
             importSymbol("x");
         },
         again, ""},
        {"IMPORT of a label",
         [] {
             defineGlobalLabel("x");
             importSymbol("x");
         },
         again, ""},
        {"EXPORT twice, never defined",
         [] {
             exportSymbol("x");
             exportSymbol("x");
         },
         "", errorText("'x' not defined") + errorText("'x' not defined")},
        {"GLOBAL", [] { globalSymbol("x"); }, "", ""},
    };
    for (const Case& c : cases) {
        SetUp();
        sectSelect("code", SectionKind::Code);
        const std::string first = captureStdout(c.statements).out;
        startPass2();
        sectSelect("code", SectionKind::Code);
        const std::string second = captureStdout(c.statements).out;
        EXPECT_EQ(first, c.pass1) << c.what;
        EXPECT_EQ(second, c.pass2) << c.what;
    }
}

TEST_F(SymbolTest, DefinitionsSetFieldsAndPassTwoKeepsPassOne)
{
    sectSelect("code", SectionKind::Code);
    emitReserve(2);
    defineGlobalLabel("x");
    emitReserve(3);
    captureStdout([] { defineGlobalLabel("x"); }); // redefinition replaces
    Symbol* x = findSymbol("x");
    EXPECT_EQ(x->value, 5);
    defineEqu("k", 4);
    defineSet("k", 6);
    EXPECT_EQ(findSymbol("k")->value, 6);
    EXPECT_EQ(findSymbol("k")->flags,
              SymbolFlags::Equ | SymbolFlags::Set | SymbolFlags::Defined | SymbolFlags::Constant);
    captureMacro("m", "ld a, b\n");
    EXPECT_EQ(symbolText(findSymbol("m")), "ld a, b\n");
    EXPECT_EQ(symbolTextLength(findSymbol("m")), 8u);
    EXPECT_EQ(findSymbol("m")->value, 5);

    startPass2();
    sectSelect("code", SectionKind::Code);
    defineGlobalLabel("x"); // kept at its pass-1 value, silently
    EXPECT_EQ(findSymbol("x"), x);
    EXPECT_EQ(x->value, 5);
    EXPECT_EQ(currentScope, x);
    EXPECT_EQ(findSymbol("k"), nullptr); // removed before pass 2
    defineEqu("k", 4);
    defineEqu("k", 9); // a later EQU of pass 2 is skipped
    EXPECT_EQ(findSymbol("k")->value, 4);
    captureMacro("m", "other\n");
    EXPECT_EQ(symbolText(findSymbol("m")), "ld a, b\n");
}

TEST_F(SymbolTest, LocalLabelInMainScopeIsFatal)
{
    RunResult r = captureStdout([] { defineLabel(".loop"); });
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, errorText("Local label in main scope"));
}

TEST_F(SymbolTest, ImportExportAndGlobalMarks)
{
    sectSelect("code", SectionKind::Code);
    exportSymbol("early");
    defineGlobalLabel("early");
    defineGlobalLabel("lab");
    defineGlobalLabel("name");
    exportSymbol("name"); // the «name::» form
    importSymbol("ext");
    globalSymbol("y"); // nothing in pass 1
    EXPECT_EQ(findSymbol("y"), nullptr);

    startPass2();
    sectSelect("code", SectionKind::Code);
    EXPECT_EQ(captureStdout([] {
                  exportSymbol("early");
                  globalSymbol("y");
                  globalSymbol("lab");
              }).out,
              "");
    EXPECT_EQ(findSymbol("early")->flags & (SymbolFlags::Export | SymbolFlags::Defined),
              SymbolFlags::Export | SymbolFlags::Defined);
    EXPECT_EQ(findSymbol("y")->flags, SymbolFlags::Import);
    EXPECT_TRUE(findSymbol("lab")->flags & SymbolFlags::Export);
    EXPECT_TRUE(findSymbol("name")->flags & SymbolFlags::Export);
    EXPECT_EQ(findSymbol("ext")->flags, SymbolFlags::Import);
}

// The three ways to export an equate; each must leave k an exported
// constant in the object file, without messages in either pass.
TEST_F(SymbolTest, ExportedEquatesSurviveIntoPassTwo)
{
    struct Case {
        const char* what;
        std::function<void()> statements;
    };
    const Case cases[] = {
        {"EQU then EXPORT",
         [] {
             defineEqu("k", 3);
             exportSymbol("k");
         }},
        {"EXPORT then EQU",
         [] {
             exportSymbol("k");
             defineEqu("k", 3);
         }},
        {"GLOBAL then EQU",
         [] {
             globalSymbol("k");
             defineEqu("k", 3);
         }},
        {"EQU then GLOBAL",
         [] {
             defineEqu("k", 3);
             globalSymbol("k");
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        initPredefinedSymbols();
        const std::string first = captureStdout(c.statements).out;
        startPass2();
        const std::string second = captureStdout(c.statements).out;
        EXPECT_EQ(first + second, "") << c.what;
        const Symbol* k = findSymbol("k");
        ASSERT_NE(k, nullptr) << c.what;
        EXPECT_EQ(k->flags & (SymbolFlags::Export | SymbolFlags::Constant | SymbolFlags::Import),
                  SymbolFlags::Export | SymbolFlags::Constant)
            << c.what;
        const std::string image = objImage();
        const std::string record = std::string("k\0\x02\xff\xff\xff\xff\x03\0\0\0", 11);
        EXPECT_NE(image.find(record), std::string::npos) << c.what;
        EXPECT_EQ(objectSymbols.size(), 1u) << c.what;
        resetPatches();
    }
}

TEST_F(SymbolTest, ExportedPlaceholderStaysInPlaceAndReferencesStillFail)
{
    createSymbol("ab");
    defineEqu("ba", 1); // same bucket, after ab
    exportSymbol("ba");
    startPass2();
    const std::vector<std::string> bucket = bucketNames(49);
    ASSERT_GE(bucket.size(), 2u);
    EXPECT_EQ(bucket[0], "ab");
    EXPECT_EQ(bucket[1], "ba");
    EXPECT_EQ(findSymbol("ba")->flags, SymbolFlags::Export);
    // The equate is only defined again when its line comes round.
    RunResult r = captureStdout([] { EXPECT_EQ(expressionSymbolValue("ba"), 0); });
    EXPECT_EQ(r.out, errorText("'ba' not defined"));
    // A name pass 1 never defined is still refused by EXPORT in pass 2 and
    // imported by GLOBAL.
    r = captureStdout([] {
        exportSymbol("ghost");
        globalSymbol("ghost");
    });
    EXPECT_EQ(r.out, errorText("'ghost' not defined"));
    EXPECT_EQ(findSymbol("ghost")->flags, SymbolFlags::Import);
}

bool fixedClock(std::tm& local)
{
    local = std::tm{};
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_mday = 3;
    local.tm_mon = 8;
    local.tm_year = 2024 - 1900;
    return true;
}

bool brokenClock(std::tm&)
{
    return false;
}

TEST_F(SymbolTest, PredefinedSymbolsInBothPasses)
{
    calendarClock = fixedClock;
    initPredefinedSymbols();
    const std::vector<std::string> order = [] {
        std::vector<std::string> names;
        for (const auto& s : {"@", "_NARG", "__LINE__", "__ASM__", "_RS", "__TIME__", "__DATE__", "_PI"})
            names.push_back(s);
        return names;
    }();
    for (int p = 1; p <= 2; p++) {
        if (p == 2) {
            findSymbol("_RS")->value = 40;
            pcSymbol->value = 77;
            startPass2();
        }
        SCOPED_TRACE(p);
        EXPECT_EQ(currentScope, nullptr);
        EXPECT_EQ(findSymbol("@"), pcSymbol);
        EXPECT_EQ(pcSymbol->flags, SymbolFlags::Label | SymbolFlags::Defined);
        EXPECT_EQ(pcSymbol->value, 0);
        EXPECT_EQ(constantSymbolValue("__ASM__"), 72089);
        EXPECT_EQ(constantSymbolValue("_PI"), 205887);
        EXPECT_EQ(constantSymbolValue("_RS"), 0);
        EXPECT_EQ(findSymbol("_RS")->flags, SymbolFlags::Set | SymbolFlags::Defined | SymbolFlags::Constant);
        currentLine = 12;
        EXPECT_EQ(constantSymbolValue("__LINE__"), 12);
        currentLine = 1;
        EXPECT_EQ(constantSymbolValue("_NARG"), countMacroArgs());
        EXPECT_EQ(*stringSymbolText("__TIME__"), "07:05:09");
        EXPECT_EQ(*stringSymbolText("__DATE__"), "03 September 2024");
        for (const std::string& name : order)
            EXPECT_TRUE(isSymbolDefined(name)) << name;
        EXPECT_EQ(errorCount, 0);
    }
}

TEST_F(SymbolTest, UnreadableClockGivesEmptyTextsInBothPasses)
{
    calendarClock = brokenClock;
    initPredefinedSymbols();
    ASSERT_NE(stringSymbolText("__TIME__"), nullptr);
    EXPECT_EQ(*stringSymbolText("__TIME__"), "");
    EXPECT_EQ(*stringSymbolText("__DATE__"), "");
    startPass2();
    EXPECT_TRUE(isStringSymbol("__TIME__"));
    EXPECT_EQ(*stringSymbolText("__DATE__"), "");
}

TEST_F(SymbolTest, CommandLineDefinitionsNewestFirst)
{
    initPredefinedSymbols();
    commandLineDefinitions = {{"A", 2}, {"A", 1}, {"B", -1}, {"_PI", 3}};
    RunResult r = captureStdout([] { defineCommandLineSymbols(); });
    EXPECT_EQ(r.out, errorText("'A' already defined") + errorText("'_PI' already defined"));
    EXPECT_EQ(constantSymbolValue("A"), 1); // the redefinition still replaces
    EXPECT_EQ(constantSymbolValue("B"), -1);

    commandLineDefinitions = {{"A", 2}, {"B", -1}};
    startPass2();
    EXPECT_EQ(errorCount, 0);
    EXPECT_EQ(constantSymbolValue("A"), 2);
}

} // namespace

namespace {

// The export forms through the whole assembler: each source writes k as an
// exported constant and nothing else.
TEST(SymbolRun, ExportedEquatesThroughTheAssembler)
{
    const char* sources[] = {
        "k EQU 3\n EXPORT k\n",
        " EXPORT k\nk EQU 3\n",
        " GLOBAL k\nk EQU 3\n",
    };
    const std::string expected = std::string("VRX2\1\0\0\0\0\0\0\0k\0\2\xff\xff\xff\xff\3\0\0\0", 23);
    for (const char* source : sources) {
        TempDir dir;
        dir.write("k.asm", source);
        const RunResult r = runAssembler({"-ok.obj", "k.asm"});
        EXPECT_EQ(r.status, 0) << source << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        ASSERT_TRUE(dir.exists("k.obj")) << source;
        EXPECT_EQ(dir.read("k.obj"), expected) << source;
    }
}

} // namespace
