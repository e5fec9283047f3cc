/*
 * Defines the memo's shared state, which starts out empty.
 */
#include "symbols/symmemo.h"

Symbol* symMemoLast = nullptr;
uint32_t symMemoNumber = 0;
