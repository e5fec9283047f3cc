// The symbols the assembler defines by itself, re-created for pass 2.
#include "symbols/predefined.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "base/limits.h"
#include "base/options.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "symbols/define.h"
#include "symbols/purgechain.h"
#include "symbols/symbol.h"
#include "symbols/symnotes.h"

Symbol* pcSymbol = nullptr;
std::string timeText, dateText;

namespace {

constexpr const char* PreVersionText = "1.10";
constexpr std::size_t PreClockTextSize = 256; // 255 characters and the NUL

constexpr double PreFixOne = 65536.0; // 1.0 in 16.16 fixed point
constexpr int PreMonthCount = 12;

// Month names in English whatever the locale says.
constexpr const char* preMonthNames[PreMonthCount] = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

bool preSystemClock(std::tm& local)
{
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        return false;
    const std::tm* converted = std::localtime(&now);
    if (!converted)
        return false;
    local = *converted;
    return true;
}

int32_t preNargCallback(Symbol*)
{
    return countMacroArgs();
}

int32_t preLineCallback(Symbol*)
{
    return currentLine;
}

// The version text read as a double, in 16.16 fixed point.
int32_t preVersionValue()
{
    return static_cast<int32_t>(std::strtod(PreVersionText, nullptr) * PreFixOne);
}

int32_t prePiValue()
{
    return static_cast<int32_t>(std::acos(-1.0) * PreFixOne);
}

// "%H:%M:%S" and "%d %B %Y", formatted by hand so the locale plays no part.
void preFormatClock()
{
    timeText.clear();
    dateText.clear();
    std::tm local{};
    if (!calendarClock || !calendarClock(local))
        return;
    char text[PreClockTextSize];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    timeText = text;
    const char* month = local.tm_mon >= 0 && local.tm_mon < PreMonthCount ? preMonthNames[local.tm_mon] : "";
    std::snprintf(text, sizeof text, "%02d %s %04ld", local.tm_mday, month, static_cast<long>(local.tm_year) + 1900);
    dateText = text;
}

// The equates made afresh for every pass, after "@" and before _PI.
void preDefineComputedEquates()
{
    defineEqu("_NARG", 0);
    symbolExtra(findSymbolIn("_NARG", nullptr)).valueCallback = preNargCallback;
    defineEqu("__LINE__", 0);
    symbolExtra(findSymbolIn("__LINE__", nullptr)).valueCallback = preLineCallback;
    defineEqu("__ASM__", preVersionValue());
}

} // namespace

CalendarFunction calendarClock = preSystemClock;

void initPredefinedSymbols()
{
    resetMacroArgs();
    clearSymbolTable();
    defineStartPass();
    defineGlobalLabel("@");
    pcSymbol = findSymbolIn("@", nullptr);
    preDefineComputedEquates();
    defineSet("_RS", 0);
    preFormatClock();
    // Both are defined even when the clock could not be read (as empty
    // texts), so that the two passes see the same symbols.
    defineEqus("__TIME__", timeText);
    defineEqus("__DATE__", dateText);
    currentScope = nullptr;
    rewindNotedLookups();
    defineEqu("_PI", prePiValue());
}

void resetSymbolsForPass2()
{
    // The order of the removals does not matter: each name is remembered
    // and each record taken out or reset on its own.
    forEachRecord([](Symbol* s) {
        if (s->flags & SymbolPassLocalKinds) {
            rememberRemovedName(s);
            if (s->extra) {
                std::string().swap(s->extra->text);
                s->extra->textLength = 0;
                s->extra->valueCallback = nullptr;
            }
            if (s->flags & SymbolFlags::Export) {
                // The export mark survives: the record stays where it
                // is as a placeholder that pass 2's definition completes.
                s->flags = SymbolFlags::Export;
                s->value = 0;
                s->section = nullptr;
            } else {
                unlinkSymbol(s);
            }
        }
    });
    purgeChainRewind();
    defineStartPass();
    if (pcSymbol)
        pcSymbol->value = 0;
    currentScope = nullptr;
    defineEqus("__TIME__", timeText);
    defineEqus("__DATE__", dateText);
    defineSet("_RS", 0);
    preDefineComputedEquates();
    defineEqu("_PI", prePiValue());
}

void defineCommandLineSymbols()
{
    // commandLineDefinitions is kept newest first.
    for (const CommandLineDefinition& definition : commandLineDefinitions) {
        std::string_view name = definition.name;
        if (name.size() > MaxSymbolNameLength)
            name = name.substr(0, MaxSymbolNameLength);
        defineEqu(name, definition.value);
    }
}

void resetPredefined()
{
    // calendarClock is left as it is: it is how the run reads the time
    // (tests put their own in before a run), not state of the run.
    pcSymbol = nullptr;
    timeText.clear();
    dateText.clear();
}

bool isPredefinedName(std::string_view name)
{
    static constexpr std::string_view names[] = {"@",        "_NARG",    "__LINE__", "__ASM__", "_RS",
                                                 "__TIME__", "__DATE__", "_PI",      "__FILE__"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}
