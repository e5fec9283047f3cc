// A small stand-in for the TI-83 Plus OS's text routines, for the tests
// that run programs and apps in libz80ex: a 16 x 8 text screen whose
// cursor is kept in RAM where the OS keeps it, and scripted keys. The
// machines around it decide how memory is mapped and how a call returns.
#pragma once
#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

constexpr int Ti83ScreenColumns = 16;
constexpr int Ti83ScreenRows = 8;
constexpr uint16_t Ti83CurRow = 0x844B, Ti83CurCol = 0x844C;

// The OS routines the stand-in knows, by their addresses.
constexpr uint16_t Ti83ClrLCDFull = 0x4540, Ti83HomeUp = 0x4558, Ti83PutS = 0x450A, Ti83NewLine = 0x452E,
                   Ti83DispHL = 0x4507, Ti83GetKey = 0x4972;

inline std::string ti83Hex4(uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", value);
    return text;
}

class Ti83TextOs {
public:
    using Read = std::function<uint8_t(uint16_t)>;
    using Write = std::function<void(uint16_t, uint8_t)>;
    // Strings for _PutS are read with `readText`, which may refuse an
    // address by setting the error.
    Ti83TextOs(Read read, Write write, std::deque<uint8_t> keys)
        : read_(std::move(read)), write_(std::move(write)), keys_(std::move(keys))
    {
        screen_.assign(Ti83ScreenRows, std::string(Ti83ScreenColumns, ' '));
    }

    const std::vector<std::string>& screen() const { return screen_; }

    // Runs the routine; false with the error set when it is unknown or
    // fails. `from` is the address of the rst, for messages.
    bool call(Z80EX_CONTEXT* cpu, uint16_t routine, uint16_t from, std::string& error,
              const std::function<bool(uint16_t, std::string&)>& textAllowed = {})
    {
        switch (routine) {
        case Ti83ClrLCDFull:
            screen_.assign(Ti83ScreenRows, std::string(Ti83ScreenColumns, ' '));
            return true;
        case Ti83HomeUp:
            write_(Ti83CurRow, 0);
            write_(Ti83CurCol, 0);
            return true;
        case Ti83PutS: {
            uint16_t hl = z80ex_get_reg(cpu, regHL);
            if (textAllowed && !textAllowed(hl, error))
                return false;
            for (uint8_t c; (c = read_(hl)) != 0; hl++)
                putChar(c);
            z80ex_set_reg(cpu, regHL, static_cast<uint16_t>(hl + 1));
            return true;
        }
        case Ti83NewLine:
            newLine();
            return true;
        case Ti83DispHL: {
            char text[8];
            std::snprintf(text, sizeof text, "%5u", static_cast<unsigned>(z80ex_get_reg(cpu, regHL)));
            for (const char* c = text; *c; c++)
                putChar(static_cast<uint8_t>(*c));
            return true;
        }
        case Ti83GetKey: {
            if (keys_.empty()) {
                error = "_GetKey called from " + ti83Hex4(from) + " with no scripted key left";
                return false;
            }
            const uint16_t af = z80ex_get_reg(cpu, regAF);
            z80ex_set_reg(cpu, regAF, static_cast<uint16_t>(keys_.front() << 8 | (af & 0xFF)));
            keys_.pop_front();
            return true;
        }
        default:
            error = "unknown OS routine " + ti83Hex4(routine) + " called from " + ti83Hex4(from);
            return false;
        }
    }

private:
    void putChar(uint8_t c)
    {
        uint8_t row = read_(Ti83CurRow), col = read_(Ti83CurCol);
        if (row >= Ti83ScreenRows)
            row = Ti83ScreenRows - 1;
        if (col >= Ti83ScreenColumns)
            col = 0;
        screen_[row][col] = static_cast<char>(c);
        write_(Ti83CurRow, row);
        write_(Ti83CurCol, static_cast<uint8_t>(col + 1));
        if (col + 1 == Ti83ScreenColumns)
            newLine();
    }
    // To the start of the next row; at the bottom the screen scrolls up.
    void newLine()
    {
        write_(Ti83CurCol, 0);
        const uint8_t row = read_(Ti83CurRow);
        if (row + 1 < Ti83ScreenRows) {
            write_(Ti83CurRow, static_cast<uint8_t>(row + 1));
            return;
        }
        std::rotate(screen_.begin(), screen_.begin() + 1, screen_.end());
        screen_.back().assign(Ti83ScreenColumns, ' ');
        write_(Ti83CurRow, Ti83ScreenRows - 1);
    }

    Read read_;
    Write write_;
    std::deque<uint8_t> keys_;
    std::vector<std::string> screen_;
};

// The rows given, padded to the screen's size.
inline std::vector<std::string> ti83Screen(std::vector<std::string> rows)
{
    for (std::string& row : rows)
        row.resize(Ti83ScreenColumns, ' ');
    rows.resize(Ti83ScreenRows, std::string(Ti83ScreenColumns, ' '));
    return rows;
}
