#include "parser/value.h"

Arena textArena;
TokenValue tokenValue;

void setTokenText(const char* text, std::size_t length)
{
    tokenValue.text = textArena.copyText(text, length);
    tokenValue.textLength = static_cast<uint32_t>(length);
}
