#include "typed_values.h"

#include <algorithm>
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

// The exponent after 'e', saturated far beyond any double's.
long exponentPart(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    constexpr long kFarBeyond = 1'000'000'000;
    long value = 0;
    for (std::size_t i = 0; i < text.size() && isDigit(text[i]); ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kFarBeyond);
    }
    return negative ? -value : value;
}

// Whether a number too far out for a double ("1e-400", "-0.001e-999")
// lies below 1 in magnitude: the power of ten of its first significant
// digit is negative.
bool belowOne(std::string_view number) {
    std::size_t i = number.front() == '-' ? 1 : 0;
    while (i < number.size() && number[i] == '0') {
        ++i;
    }
    long power = -1;
    for (; i < number.size() && isDigit(number[i]); ++i) {
        ++power;
    }
    if (power < 0 && i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && number[i] == '0'; ++i) {
            --power;
        }
    }
    const std::size_t exponent = number.find_first_of("eE");
    if (exponent != std::string_view::npos) {
        power += exponentPart(number.substr(exponent + 1));
    }
    return power < 0;
}

double outOfRange(std::string_view number) {
    const bool negative = number.front() == '-';
    if (belowOne(number)) {
        return negative ? -0.0 : 0.0;
    }
    return negative ? -HUGE_VAL : HUGE_VAL;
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
        return outOfRange(text.substr(0, static_cast<std::size_t>(end - text.data())));
    }
    return error == std::errc{} ? value : 0.0;
}

float toSingle(double value) {
    // Halfway between the largest float and the next power of two: from
    // here on, rounding to nearest gives infinity.
    constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
    if (std::fabs(value) >= kRoundsToInfinity) {
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        return value > 0 ? kInfinity : -kInfinity;
    }
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -kMax, kMax));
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
    // Beyond the float range the milliamperes become infinity, which sends 0.
    const float product = toSingle(parseDecimal(text)) * 1000.0F;
    return truncatedLow16(product);
}

std::uint16_t microampsDouble(std::string_view text) {
    return truncatedLow16(parseDecimal(text) * 1000.0);
}

}  // namespace rezuz
