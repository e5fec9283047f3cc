// The expression pool: chunks of records for the grammar's values, kept from line to line.
#include "parser/value.h"

#include <memory>
#include <new>
#include <vector>

#include "base/diag.h"

namespace {

// The expression pool: chunks that stay allocated from line to line, so a
// steady run of statements allocates nothing.
constexpr std::size_t ExprChunkRecords = 256;
std::vector<std::unique_ptr<Expression[]>>& exprChunks = *new std::vector<std::unique_ptr<Expression[]>>();
} // namespace

namespace exprPool {
Expression* next = nullptr;
Expression* end = nullptr;
std::size_t chunk = 0;
Expression* first = nullptr;
Expression* firstEnd = nullptr;
} // namespace exprPool

Expression& parserExprFromNextChunk(TokenValue& v)
{
    // No chunk is current only before the first one is made.
    const std::size_t chunk = exprPool::end ? exprPool::chunk + 1 : 0;
    if (chunk == exprChunks.size()) {
        try {
            exprChunks.push_back(std::make_unique<Expression[]>(ExprChunkRecords));
        } catch (const std::bad_alloc&) {
            reportFatal("Out of memory!");
        }
    }
    exprPool::chunk = chunk;
    exprPool::next = exprChunks[chunk].get();
    exprPool::end = exprPool::next + ExprChunkRecords;
    if (chunk == 0) {
        exprPool::first = exprPool::next;
        exprPool::firstEnd = exprPool::end;
    }
    v.ex = exprPool::next++;
    return *v.ex;
}
