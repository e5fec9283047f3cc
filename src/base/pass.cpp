// The pass counters and the exception that ends a run.
#include "base/pass.h"

int pass = 1;
int32_t errorCount = 0;
int32_t linesAssembled = 0;
int32_t conditionalDepth = 0;

void exitAssembler(int status)
{
    throw AssemblyExit{status};
}

void resetPassState()
{
    pass = 1;
    errorCount = 0;
    linesAssembled = 0;
    conditionalDepth = 0;
}
