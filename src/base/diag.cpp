// Error reports. Everything goes to standard output.
#include "base/diag.h"

#include <cstdio>

#include "base/pass.h"

namespace {
char messageText[MessageTextSize];
}

const char* formatMessage(const char* format, const char* name)
{
    // snprintf truncates at the buffer's end whatever the name's length.
    std::snprintf(messageText, sizeof messageText, format, name);
    return messageText;
}

ContextTraceHook contextTraceHook = nullptr;

void printContextTrace()
{
    if (contextTraceHook)
        contextTraceHook();
}

void reportError(const char* message)
{
    std::fputs("*ERROR*\t", stdout);
    printContextTrace();
    std::printf(" :\n\t%s\n", message);
    // The fatal report counts once more, so it does not come back here.
    if (++errorCount == MaxErrorsPerPass)
        reportFatal("Too many errors");
}

void reportFatal(const char* message)
{
    reportError(message);
    exitAssembler(5);
}
