// Macro arguments \1..\9 and the unique-label suffix \@.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

constexpr int MaxMacroArgs = 9;

// Slots share their texts; a text lives as long as some slot holds it.
using ArgText = std::shared_ptr<const std::string>;

struct ArgSlots {
    ArgText arg[MaxMacroArgs]; // null = absent
    ArgText suffix;
};

struct MacroArgs {
    ArgSlots current;
    ArgSlots pending;
};

extern MacroArgs macroArgs;

void addMacroArg(const char* text); // null = absent argument
void makeUniqueSuffix(int32_t counter);
void activatePendingArgs();
void copyArgsToPending();
// 1..9: argument; -1: suffix; 0: always absent. Null when absent.
const std::string* getMacroArg(int index);
int countMacroArgs();
void shiftMacroArgs();
// Copy the ten current slots into, or back from, a saved context's slots.
void saveMacroArgs(ArgSlots& into);
void restoreMacroArgs(const ArgSlots& from);
void releaseMacroArgs();
void resetMacroArgs(); // all slots absent
