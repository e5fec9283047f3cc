// The grammar's statement actions: lines, macro calls, repeats, sections, operand checks.
#include "parser/actions.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/diag.h"
#include "base/onepass.h"
#include "base/pass.h"
#include "expr/expr.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "listing/listing.h"
#include "output/section.h"
#include "parser/block.h"
#include "parser/hints.h"
#include "parser/stringfn.h"
#include "parser/value.h"
#include "symbols/define.h"
#include "symbols/symbol.h"

// Carries out statements whose operands have been read, handing the work to the symbols, the input
// contexts or the current section. Token texts and RPN programs sit in shared arenas that are
// emptied as each line completes, so no pointer into them may outlive its line. REPT and MACRO
// bodies pass through capturedBlock, which has to be filled before it is taken. The operand checks
// only report and return nothing, so they do not stop a caller from emitting.
void parserReleaseValues()
{
    textArena.reset();
    rpnArena.reset();
    parserReleaseExprs();
}

void parserLineDone()
{
    // Must precede the count: hintParenLoad compares hintParenLine with linesAssembled.
    hintParenLineDone();
    currentLine++;
    linesAssembled++;
    countWork();
    if (listActive)
        listLineDone();
    // Nothing of a completed line is read again: its token values are gone
    // from the parser's stack and no lookahead is pending.
    parserReleaseValues();
}

void parserInvokeMacro(std::string_view name)
{
    const Symbol* macro = findSymbolIn(name, nullptr);
    if (!macro) {
        reportError("No such macro");
        hintNoSuchMacro(name);
        macroArgs.pending = ArgSlots{};
        return;
    }
    // A name that is no macro is not turned away: its symbol's text is still invoked below.
    if (!(macro->flags & SymbolFlags::Macro)) {
        // A later MACRO may complete the record: pass 2 would call that.
        needPassTwo(PassTwoReason::MacroCall);
        // hintNotAMacro does not test hintsEnabled itself.
        if (hintsEnabled && pass == 1)
            hintNotAMacro(macro->name, macro->flags);
    }
    const std::string& body = symbolText(macro);
    // The smaller of the two lengths keeps the view inside the string.
    invokeMacro(name, std::string_view(body.data(), std::min<std::size_t>(symbolTextLength(macro), body.size())));
}

void parserDefineDotLabel(std::string_view name)
{
    if (!hintsEnabled || pass != 1 || !hintIsDialectDirective(name)) {
        defineLabel(name);
        return;
    }
    try {
        defineLabel(name);
    } catch (const AssemblyExit&) {
        // "Local label in main scope": the hint follows the report.
        hintLocalLabel(name, true);
        // Rethrown so that the exit still takes its course after the hint.
        throw;
    }
    hintLocalLabel(name);
}

void parserRepeat(int32_t count)
{
    if (count < 0)
        reportError("REPT count must not be negative");
    // The capture comes first in the condition so that a negative count still consumes the body;
    // otherwise its lines would be assembled as ordinary ones.
    if (captureRepeatBody() && count >= 0) {
        CapturedBlock body = takeCapturedBlock();
        startRepeat(count, std::move(body.text), body.length);
    }
}

void parserDefineMacro(std::string_view name)
{
    // Taking empties capturedBlock, so a second take without a new capture would give an empty
    // body.
    CapturedBlock body = takeCapturedBlock();
    defineMacro(name, std::move(body.text), body.length);
}

void parserReserveStructure(const char* name, int32_t count, int32_t size)
{
    // The name must get _RS before it advances: with _RS 4, count 3 and size 2, the name is 4 and
    // _RS becomes 10.
    defineEqu(name, constantSymbolValue("_RS"));
    defineSet("_RS", exprFold(RpnOp::Add, constantSymbolValue("_RS"), exprFold(RpnOp::Mul, size, count)));
}

void parserSection(const char* name, int32_t kind, int32_t org, int32_t bank, bool hasOrg, bool hasBank)
{
    if (hasBank && kind != static_cast<int32_t>(SectionKind::Code)) {
        reportError("BANK only allowed for CODE/DATA");
        return;
    }
    if (hasOrg && (org < 0 || org > 65535)) {
        reportError("Address must be 16-bit");
        return;
    }
    if (hasBank && (bank < 1 || bank > 255)) {
        reportError("BANK value out of range");
        return;
    }
    // -1 stands for an absent origin or bank, as in Section; the range checks keep given values
    // from colliding with it.
    sectSelectAt(name, static_cast<SectionKind>(kind), hasOrg ? org : -1, hasBank ? bank : -1);
}

void parserCheck8(const Expression& e)
{
    // Signed and unsigned bytes both pass, so -1 and 255 are accepted while -129 and 256 are not.
    // A relocatable value is not judged here.
    if (!exprIsRelocatable(e) && (e.value < -128 || e.value > 255)) {
        reportError("Expression must be 8-bit");
        // The second number is the value's 32-bit pattern: -129 is passed as 4294967167.
        reportHint(Hint::Range8, static_cast<long>(e.value),
                   static_cast<unsigned long>(static_cast<uint32_t>(e.value)));
    }
}

void parserCheck16(const Expression& e)
{
    if (!exprIsRelocatable(e) && (e.value < -32768 || e.value > 65535)) {
        reportError("Expression must be 16-bit");
        reportHint(Hint::Range16, static_cast<long>(e.value),
                   static_cast<unsigned long>(static_cast<uint32_t>(e.value)));
    }
}

void parserBitNumberError(int32_t bit)
{
    reportError("Immediate value must be 3-bit");
    reportHint(Hint::Range3, static_cast<long>(bit));
}

void parserCheckRelative(const Expression& e)
{
    if (!exprIsPcRelative(e))
        reportError("Expression must be PC-relative");
}

void parserStringNumber(Expression& result, const TokenValue& string)
{
    exprNumber(result, stringToNumber(string.text, string.textLength));
}

int32_t parserNameDifference(const char* left, const char* right)
{
    const int32_t a = definedSymbolValue(left);
    const int32_t b = definedSymbolValue(right);
    return exprFold(RpnOp::Sub, a, b);
}

void parserInterruptMode(Expression& e)
{
    // Indexed by the mode, which the checks below limit to 0 to 2; mode 1 emits 0xED, 0x56.
    static const int modes[] = {0x46, 0x56, 0x5E};
    if (exprIsRelocatable(e))
        reportError("Value of x for 'IM x' must be constant!");
    else if (e.value < 0 || e.value > 2)
        reportError("Invalid value for x in 'IM x'!");
    else {
        emitByte(0xED);
        emitByte(modes[e.value]);
    }
}

// The mask admits only multiples of 8 from 0 to 0x38, which add straight into the opcode: 0x18
// gives 0xDF, while 0x0A masks to 8 and is refused.
void parserRestart(Expression& e)
{
    if (exprIsRelocatable(e))
        reportError("Address for RST must be absolute");
    else if ((e.value & 0x38) != e.value)
        reportError("Invalid address for RST");
    else
        emitByte(0xC7 + e.value);
}
