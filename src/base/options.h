// Assembly options (byte order, digit characters, fill byte) and their stack.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t OptionGraphicsDigits = 4;
constexpr std::size_t OptionBinaryDigits = 2;

struct OptionSet {
    int32_t endianness;                        // 0 little, 1 big
    char graphicsDigits[OptionGraphicsDigits]; // characters for the values 0..3
    char binaryDigits[OptionBinaryDigits];     // characters for 0 and 1
    int32_t fillByte;                          // 0..255, or -1 for none
};

extern OptionSet currentOptions;
extern OptionSet commandLineOptions;

struct CommandLineDefinition {
    std::string name;
    int32_t value;
};
// Newest first.
extern std::vector<CommandLineDefinition> commandLineDefinitions;
// PUSHO / POPO, newest last.
extern std::vector<OptionSet> optionStack;

OptionSet defaultOptionSet();
// Makes set the current options, then tells optionsChangeHook.
void applyOptionSet(const OptionSet& set);
// Told of every change of the current options, from old to now: the lexer
// re-shapes its digit patterns (lexer/tokens.h installs it).
using OptionsChangeHook = void (*)(const OptionSet& old, const OptionSet& now);
extern OptionsChangeHook optionsChangeHook;
// "b01", "g0123", "el", "zFF", "dNAME=3" (no leading '-').
void parseOptionString(const char* text);
void pushOptions();
void popOptions();
void resetOptions();
