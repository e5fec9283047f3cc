// The parser's expression pool for the values of its grammar symbols (the
// value record itself, filled by the scanner, is lexer/tokenvalue.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "expr/arena.h"
#include "expr/expr.h"
#include "lexer/tokenvalue.h"

// The records of the expression pool's current chunk not handed out yet,
// the chunk's index, and the first chunk's records (null until it is made).
namespace exprPool {
extern Expression* next;
extern Expression* end;
extern std::size_t chunk;
extern Expression* first;
extern Expression* firstEnd;
} // namespace exprPool
// parserExpr when the current chunk is used up (or none is made yet).
Expression& parserExprFromNextChunk(TokenValue& v);
// A fresh expression from the statement's pool for the value v stands for;
// inline, as the parser takes one for every operand.
inline Expression& parserExpr(TokenValue& v)
{
    if (exprPool::next == exprPool::end)
        return parserExprFromNextChunk(v);
    v.ex = exprPool::next++;
    return *v.ex;
}
// Ends the statement's expressions (a completed line reads none again):
// the next one is the first chunk's first record.
inline void parserReleaseExprs()
{
    exprPool::chunk = 0;
    exprPool::next = exprPool::first;
    exprPool::end = exprPool::firstEnd;
}
