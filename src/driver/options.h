// Assembly options (byte order, digit characters, fill byte) and their stack.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OptionSet {
    int32_t endianness;     // 0 little, 1 big
    char graphicsDigits[4]; // characters for the values 0..3
    char binaryDigits[2];   // characters for 0 and 1
    int32_t fillByte;       // 0..255, or -1 for none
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
void applyOptionSet(const OptionSet& set);
// "b01", "g0123", "el", "zFF", "dNAME=3" (no leading '-').
void parseOptionString(const char* text);
void pushOptions();
void popOptions();
void resetOptions();
