// Assembly options and the option stack. Changing the digit characters
// re-shapes the lexer's binary and graphics patterns at once (through
// optionsChangeHook).
#include "base/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/diag.h"
#include "base/limits.h"
#include "base/onepass.h"

OptionSet currentOptions = defaultOptionSet();
OptionSet commandLineOptions = defaultOptionSet();
std::vector<CommandLineDefinition> commandLineDefinitions;
std::vector<OptionSet> optionStack;
OptionsChangeHook optionsChangeHook = nullptr;

namespace {

// Both arrays hold char, so sizeof is also the number of digits.
constexpr std::size_t BinaryDigitCount = sizeof(OptionSet::binaryDigits);
constexpr std::size_t GraphicsDigitCount = sizeof(OptionSet::graphicsDigits);
static_assert(OptionBinaryDigits == BinaryDigitCount && OptionGraphicsDigits == GraphicsDigitCount);
// Longest value of option z: one or two hex digits.
constexpr std::size_t FillByteDigits = 2;
// Digit characters index the lexer's 7-bit character tables.
constexpr int LowestDigitCode = 1;
constexpr int HighestDigitCode = 127;

// The cast keeps bytes from 128 up positive where char is signed, so 0x80 is refused as 128, above
// the highest code.
bool digitCodesValid(const char* digits, std::size_t count)
{
    for (std::size_t i = 0; i < count; i++) {
        const int c = static_cast<unsigned char>(digits[i]);
        if (c < LowestDigitCode || c > HighestDigitCode)
            return false;
    }
    return true;
}

// "?" stores -1 for no fill byte, an empty value leaves the set as it was, and hex digits give the
// byte: "F" is 15, "FF" is 255. The two-digit bound keeps the result within 0..255.
void parseFillByte(OptionSet& set, const char* value)
{
    if (std::strcmp(value, "?") == 0) {
        set.fillByte = -1;
        return;
    }
    const std::size_t length = std::strlen(value);
    if (length == 0)
        return;
    // The value must start with a hex digit: %lx alone would also skip
    // blanks and take a sign.
    unsigned long byte = 0;
    if (length > FillByteDigits || !std::isxdigit(static_cast<unsigned char>(value[0])) ||
        std::sscanf(value, "%lx", &byte) != 1)
        reportPlainFatal("Invalid argument for option 'z'");
    set.fillByte = static_cast<int32_t>(byte);
}

// "NAME=3" defines NAME as 3; without an equals sign the value is -1, and "NAME=" gives 0 because
// strtol finds no digits.
void addDefinition(const char* text)
{
    const char* equals = std::strchr(text, '=');
    const std::size_t nameLength = equals ? static_cast<std::size_t>(equals - text) : std::strlen(text);
    if (nameLength > MaxSymbolNameLength)
        reportPlainFatal("Symbol name too long for option 'd'");
    // atoi's conversion, without its undefined behaviour on overflow.
    const int32_t value = equals ? static_cast<int32_t>(std::strtol(equals + 1, nullptr, 10)) : -1;
    // Inserted at the front to keep the list newest first.
    commandLineDefinitions.insert(commandLineDefinitions.begin(), {std::string(text, nameLength), value});
}

} // namespace

OptionSet defaultOptionSet()
{
    // The values follow OptionSet's field order. Its first and last fields share a type, so
    // swapping them there would still compile but exchange byte order and fill byte here.
    return OptionSet{0, {'0', '1', '2', '3'}, {'0', '1'}, -1};
}

void applyOptionSet(const OptionSet& set)
{
    // Copied before the assignment, since the hook is given both the old and the new set.
    const OptionSet old = currentOptions;
    currentOptions = set;
    if (optionsChangeHook)
        optionsChangeHook(old, currentOptions);
}

void parseOptionString(const char* text)
{
    // Cases edit this copy, and currentOptions changes only through applyOptionSet at the end.
    // Option d leaves the copy alone, yet the hook is still called.
    OptionSet set = currentOptions;
    // For an empty string value stays on the terminator instead of passing it, and the switch
    // takes the default case.
    const char* value = text + (text[0] ? 1 : 0);
    switch (text[0]) {
    case 'b':
        if (std::strlen(value) != BinaryDigitCount)
            reportPlainFatal("Must specify exactly 2 characters for option 'b'");
        if (!digitCodesValid(value, BinaryDigitCount))
            reportPlainFatal("Characters of option 'b' must have codes 1 to 127");
        // No terminator is copied: the digit arrays are exactly full and must not be used as C
        // strings.
        std::memcpy(set.binaryDigits, value, BinaryDigitCount);
        break;
    case 'g':
        if (std::strlen(value) != GraphicsDigitCount)
            reportPlainFatal("Must specify exactly 4 characters for option 'g'");
        if (!digitCodesValid(value, GraphicsDigitCount))
            reportPlainFatal("Characters of option 'g' must have codes 1 to 127");
        std::memcpy(set.graphicsDigits, value, GraphicsDigitCount);
        break;
    case 'e':
        needPassTwo(PassTwoReason::OptionEndian);
        // Only the first character of the value counts, so "ebig" acts like "eb".
        if (value[0] == 'b') {
            set.endianness = 1;
            printPlainWarning("Endianness forced to BIG for destination CPU");
        } else if (value[0] == 'l') {
            set.endianness = 0;
            printPlainWarning("Endianness forced to LITTLE for destination CPU");
        } else {
            reportPlainFatal("Argument to option -e must be 'b' or 'l'");
        }
        break;
    case 'z':
        parseFillByte(set, value);
        break;
    case 'd':
        needPassTwo(PassTwoReason::OptionDefine);
        addDefinition(value);
        break;
    default:
        reportFatal("Unknown option");
    }
    applyOptionSet(set);
}

void pushOptions()
{
    try {
        optionStack.push_back(currentOptions);
    } catch (const std::bad_alloc&) {
        reportFatal("No memory for option stack");
    }
}

void popOptions()
{
    if (optionStack.empty())
        reportFatal("No entries in the option stack");
    // The argument is a reference into the stack, so the entry may be removed only after it has
    // been applied.
    applyOptionSet(optionStack.back());
    optionStack.pop_back();
}

void resetOptions()
{
    // Goes through applyOptionSet so that an installed hook also sees the return to the defaults;
    // the command line's set is assigned directly, without a hook call.
    applyOptionSet(defaultOptionSet());
    commandLineOptions = defaultOptionSet();
    commandLineDefinitions.clear();
    optionStack.clear();
    optionStack.shrink_to_fit();
}
