// Raw-text capture of REPT and MACRO bodies and skipping of IF branches.
// They scan the current buffer from its cursor, seeing only the block
// words (matched without regard to case between block blanks) and quoted
// strings, never tokens.
#pragma once
#include <cstdint>
#include <string>

struct CapturedBlock {
    std::string text; // taken over by startRepeat / defineMacro
    uint32_t length = 0;
};
extern CapturedBlock capturedBlock;

// False (after a counted error) when the buffer ends before the closing
// ENDR / ENDM: the rest of the buffer is passed over and nothing is kept.
bool captureRepeatBody();
bool captureMacroBody();
void skipFalseBranch();
void skipElseBranch();
