#include "symbols/symmemo.h"

Symbol* symMemoLast = nullptr;
