// Hex strings as the documentation writes frames: "01 03 00 00 00 01 84 0A".
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rezuz::test {

// Turns uppercase hex digit pairs into bytes and skips blanks anywhere, so "0 1 0A" gives {0x01,
// 0x0A}; lowercase digits and other separators throw.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ') {
            continue;
        }
        const char* table = "0123456789ABCDEF";
        const char* at = std::char_traits<char>::find(table, 16, c);
        if (!at) {
            throw std::invalid_argument("not a hex digit");
        }
        // A digit's value is its place in the table: 'A' sits at 10, so "84" builds 8*16+4 = 132.
        value = value * 16 + static_cast<unsigned>(at - table);
        if (++digits == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    // A lone trailing digit throws rather than being dropped.
    if (digits != 0) {
        throw std::invalid_argument("odd number of hex digits");
    }
    return bytes;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char cell[4];
    for (std::uint8_t b : bytes) {
        // Four chars hold a blank, two digits and the terminator; only the first byte has no
        // leading blank, so {0x01, 0x0A} gives "01 0A".
        std::snprintf(cell, sizeof cell, text.empty() ? "%02X" : " %02X", b);
        text += cell;
    }
    return text;
}

}  // namespace rezuz::test
