// The last-found memo's record and its number.
#include "symbols/symmemo.h"

Symbol* symMemoLast = nullptr;
uint32_t symMemoNumber = 0;
