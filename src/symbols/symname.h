// Comparing symbol names: the table, its index and the memo all compare
// the name of a record with the name looked up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The bytes at p as one word (memcpy: any alignment, one load).
template <typename Word>
inline Word symLoadWord(const char* p)
{
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Names are short: a few word compares in place beat a call of the
// library's compare and a byte loop alike. Every length is covered by two
// words that may overlap: the first and the last of the name.
template <typename Word>
inline bool symWordsEqual(const char* p, const char* q, std::size_t n)
{
    return symLoadWord<Word>(p) == symLoadWord<Word>(q) &&
           symLoadWord<Word>(p + n - sizeof(Word)) == symLoadWord<Word>(q + n - sizeof(Word));
}

inline bool symbolNameEquals(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= sizeof(uint64_t)) {
        for (std::size_t i = 0; i + sizeof(uint64_t) < n; i += sizeof(uint64_t))
            if (symLoadWord<uint64_t>(p + i) != symLoadWord<uint64_t>(q + i))
                return false;
        return symLoadWord<uint64_t>(p + n - sizeof(uint64_t)) == symLoadWord<uint64_t>(q + n - sizeof(uint64_t));
    }
    if (n >= sizeof(uint32_t))
        return symWordsEqual<uint32_t>(p, q, n);
    if (n >= sizeof(uint16_t))
        return symWordsEqual<uint16_t>(p, q, n);
    return n == 0 || p[0] == q[0];
}
