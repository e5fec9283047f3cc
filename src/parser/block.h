// Raw-text capture of REPT and MACRO bodies and skipping of IF branches.
// They scan the current buffer from its cursor, seeing only the block
// words (matched without regard to case between block blanks) and quoted
// strings, never tokens.
#pragma once
#include <cstdint>
#include <string>

struct CapturedBlock {
    std::string text;
    uint32_t length = 0;
};
// The body captured last, until the parser hands it on (startRepeat,
// defineMacro) with takeCapturedBlock.
extern CapturedBlock capturedBlock;
CapturedBlock takeCapturedBlock();

// False (after a counted error) when the buffer ends before the closing
// ENDR / ENDM: the rest of the buffer is passed over and nothing is kept.
bool captureRepeatBody();
bool captureMacroBody();
void skipFalseBranch();
void skipElseBranch();
