// Statement-level actions of the grammar that need more than one call.
#pragma once
#include <cstdint>
#include <string_view>

#include "symbols/define.h"

struct Expression;
struct TokenValue;

// Forgets every text, RPN program and expression record of the statements
// read so far (at each line's end, and before a parse or a run starts).
void parserReleaseValues();
// A completed line: counts it and releases the line's texts and programs.
void parserLineDone();
// Runs the macro, or reports "No such macro" and drops the arguments
// already collected for the call, so they never reach a later call.
void parserInvokeMacro(std::string_view name);
// defineLabel, with the hint for a directive of the TI dialect in the first
// column (".end"), which is a local label here.
void parserDefineDotLabel(std::string_view name);
inline void parserDefineLabel(std::string_view name)
{
    if (!name.empty() && name[0] == '.')
        parserDefineDotLabel(name);
    else
        defineLabel(name);
}
// REPT: takes in the body and runs it count times. A negative count is
// reported at the REPT line and its body passed over.
void parserRepeat(int32_t count);
// The macro body captured last becomes the macro's.
void parserDefineMacro(std::string_view name);
// name RB/RW count: name EQU _RS, then _RS advances by count * size.
void parserReserveStructure(const char* name, int32_t count, int32_t size);
// The SECTION forms with an origin and/or a bank, checks in their order.
void parserSection(const char* name, int32_t kind, int32_t org, int32_t bank, bool hasOrg, bool hasBank);
void parserCheck8(const Expression& e);
void parserCheck16(const Expression& e);
// "Immediate value must be 3-bit" for a bit number outside 0 to 7.
void parserBitNumberError(int32_t bit);
void parserCheckRelative(const Expression& e);
// A bare string where a number goes: the number its characters make.
void parserStringNumber(Expression& result, const TokenValue& string);
int32_t parserNameDifference(const char* left, const char* right);
void parserInterruptMode(Expression& e);
void parserRestart(Expression& e);
