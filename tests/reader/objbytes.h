// Builds object file bytes field by field for the reader tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct ObjBytes {
    std::string bytes;

    ObjBytes& raw(std::string_view text)
    {
        bytes.append(text);
        return *this;
    }
    ObjBytes& str(std::string_view text)
    { // bytes and a NUL
        bytes.append(text);
        bytes.push_back('\0');
        return *this;
    }
    ObjBytes& u8(uint8_t b)
    {
        bytes.push_back(static_cast<char>(b));
        return *this;
    }
    ObjBytes& u8s(std::initializer_list<uint8_t> list)
    {
        for (uint8_t b : list)
            u8(b);
        return *this;
    }
    ObjBytes& u32(uint32_t v)
    { // least significant byte first
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(v >> (8 * i)));
        return *this;
    }
    ObjBytes& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    ObjBytes& program(const std::vector<uint8_t>& rpn)
    { // length, then the bytes
        u32(static_cast<uint32_t>(rpn.size()));
        bytes.append(rpn.begin(), rpn.end());
        return *this;
    }
};

// RPN pieces: a constant, a symbol reference, a BANK reference (4-byte
// little-endian operands), and a program made of such pieces.
inline std::vector<uint8_t> rpnConst(int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    return {0x80, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
inline std::vector<uint8_t> rpnSym(uint32_t i)
{
    return {0x81, uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
}
inline std::vector<uint8_t> rpnBank(uint32_t i)
{
    return {0x15, uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
}
inline std::vector<uint8_t> rpnJoin(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
