// Error reports. Everything goes to standard output.
#include "driver/diag.h"

#include <cstdio>

#include "driver/driver.h"
#include "input/context.h"

namespace {
char messageText[MessageTextSize];
}

const char* formatMessage(const char* format, const char* name)
{
    // snprintf truncates at the buffer's end whatever the name's length.
    std::snprintf(messageText, sizeof messageText, format, name);
    return messageText;
}

void printContextTrace()
{
    for (const SourceContext& context : contextStack)
        std::printf("%s(%ld) -> ", context.name.c_str(), static_cast<long>(context.line));
    std::printf("%s(%ld)", currentName.c_str(), static_cast<long>(currentLine));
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
