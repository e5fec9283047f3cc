// The parser: one pass over the whole input.
#pragma once

// 0 accepted, 1 syntax error, 2 parser stack exhausted.
int parseSource();
