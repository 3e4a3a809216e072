#include "typed_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace rezuz {

namespace {

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view skipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    return text.substr(i);
}

}  // namespace

std::int32_t parseWholeNumber(std::string_view text) {
    text = skipBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Unsigned arithmetic wraps, so an over-long number keeps its low bits.
    std::uint32_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            break;
        }
        value = value * 10U + static_cast<std::uint32_t>(c - '0');
    }
    return static_cast<std::int32_t>(negative ? 0U - value : value);
}

double parseDecimal(std::string_view text) {
    text = skipBlanks(text);
    // from_chars takes no leading '+' and ignores the locale, which is what
    // keeps "." the only decimal separator.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return 0.0;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return error == std::errc{} ? value : 0.0;
}

std::uint16_t truncatedLow16(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // fmod keeps the low 16 bits of the truncated integer for any magnitude,
    // where a plain cast of a large double would be undefined.
    const double low = std::fmod(std::trunc(value), 65536.0);
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(low));
}

std::uint16_t offsetTenths(std::string_view text) {
    return truncatedLow16(parseDecimal(text) * 10.0);
}

std::uint16_t microampsSingle(std::string_view text) {
    const double typed = parseDecimal(text);
    // Narrowing a double beyond float's range is undefined; infinity is what
    // the hardware conversion would give, and it sends 0.
    if (std::fabs(typed) > std::numeric_limits<float>::max()) {
        return 0;
    }
    const float product = static_cast<float>(typed) * 1000.0F;
    return truncatedLow16(product);
}

std::uint16_t microampsDouble(std::string_view text) {
    return truncatedLow16(parseDecimal(text) * 1000.0);
}

}  // namespace rezuz
