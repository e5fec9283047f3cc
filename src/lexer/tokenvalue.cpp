/*
 * Holds the arena for token texts and stops over-long ones fatally.
 */
#include "lexer/tokenvalue.h"

#include "base/diag.h"

Arena textArena;

void parserCheckTextLength(std::size_t length)
{
    if (length > MaxTextLength)
        reportFatal("String too long");
}
