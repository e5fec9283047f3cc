// Limits shared by several subsystems.
#pragma once
#include <cstddef>

// Longest symbol name after argument substitution (also the longest name
// option d may define).
constexpr std::size_t MaxSymbolNameLength = 256;
