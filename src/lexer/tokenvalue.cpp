// The arena of token texts and the check of a text's length.
#include "lexer/tokenvalue.h"

#include "base/diag.h"

Arena textArena;

void parserCheckTextLength(std::size_t length)
{
    if (length > MaxTextLength)
        reportFatal("String too long");
}
