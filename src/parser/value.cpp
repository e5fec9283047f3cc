#include "parser/value.h"

#include <memory>
#include <new>
#include <vector>

#include "driver/diag.h"

Arena textArena;

namespace {

// The expression pool: chunks that stay allocated from line to line, so a
// steady run of statements allocates nothing.
constexpr std::size_t ExprChunkRecords = 256;
std::vector<std::unique_ptr<Expression[]>>& exprChunks = *new std::vector<std::unique_ptr<Expression[]>>();
std::size_t exprChunk = 0; // the chunk records come from
std::size_t exprUsed = 0;  // records used in it

} // namespace

void parserCheckTextLength(std::size_t length)
{
    if (length > MaxTextLength)
        reportFatal("String too long");
}

void setTokenText(const char* text, std::size_t length)
{
    parserCheckTextLength(length);
    tokenValue.text = textArena.copyText(text, length);
    tokenValue.textLength = static_cast<uint32_t>(length);
}

Expression& parserExpr(TokenValue& v)
{
    if (exprUsed == ExprChunkRecords) {
        exprChunk++;
        exprUsed = 0;
    }
    if (exprChunk == exprChunks.size()) {
        try {
            exprChunks.push_back(std::make_unique<Expression[]>(ExprChunkRecords));
        } catch (const std::bad_alloc&) {
            reportFatal("Out of memory!");
        }
    }
    v.ex = &exprChunks[exprChunk][exprUsed++];
    return *v.ex;
}

void parserReleaseExprs()
{
    exprChunk = 0;
    exprUsed = 0;
}
