/*
 * Formats numbers without any locale and counts UTF-8 characters. Milliseconds are worked out in
 * integer arithmetic, and decimals come from std::to_chars.
 */
#include "plain_text.h"

#include <charconv>

namespace rezuz {

std::string millisecondsText(std::int64_t nanos) {
    constexpr std::int64_t kTenth = 100'000;
    const bool negative = nanos < 0;
    // The magnitude is taken as unsigned, so even the most negative int64 negates without
    // overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(nanos) : static_cast<std::uint64_t>(nanos);
    const std::uint64_t tenths = (magnitude + kTenth / 2) / kTenth;
    // A value that rounds to zero tenths, such as -40000, prints as 0.0 with no minus sign.
    std::string text = negative && tenths != 0 ? "-" : "";
    text += std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
    return text;
}

std::string decimalText(double value, int places) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    return std::string(buffer, result.ptr);
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        // Continuation bytes (10xxxxxx) belong to the character before.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace rezuz
