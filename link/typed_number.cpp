#include "typed_number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "single_precision.h"

namespace rezuz {

namespace {

// The number a text spells: the significant digits (no leading zeros) and
// the power of ten of the last of them, value = digits x 10^exponent.
struct DecimalNumber {
    bool negative = false;
    std::string digits;  // empty for zero
    long exponent = 0;
};

constexpr std::string_view kTypographicMinus = "\xE2\x88\x92";
// Far beyond the exponent of any number a register or a double holds, and
// far from overflowing a long when digit counts are added to it.
constexpr long kExponentLimit = 1'000'000'000;

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<DecimalNumber> parseNumber(std::string_view text) {
    text = trimmed(text);
    DecimalNumber number;
    if (text.starts_with(kTypographicMinus)) {
        number.negative = true;
        text.remove_prefix(kTypographicMinus.size());
    } else if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        number.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t i = 0;
    bool anyDigit = false;
    bool separator = false;
    long fractionDigits = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (!number.digits.empty() || c != '0') {
                number.digits.push_back(c);
            }
            fractionDigits += separator ? 1 : 0;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i == text.size() || !isDigit(text[i])) {
            return std::nullopt;
        }
        for (; i < text.size() && isDigit(text[i]); ++i) {
            exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentLimit);
        }
        exponent = negativeExponent ? -exponent : exponent;
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    number.exponent = exponent - fractionDigits;
    return number;
}

}  // namespace

Typed<std::int32_t> typedScaled(std::string_view text, int decimals, std::int32_t min,
                                std::int32_t max) {
    const std::optional<DecimalNumber> number = parseNumber(text);
    if (!number) {
        return {TypedCheck::NotANumber, 0};
    }
    // Far beyond any register; the first digit is never 0, so a number
    // this large is reached within a few digits.
    constexpr std::int64_t kBeyondAnyRegister = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    if (!number->digits.empty()) {
        // Digits that stand before the decimal point once scaled; the rest
        // are cut off.
        const long wholeDigits =
            static_cast<long>(number->digits.size()) + number->exponent + decimals;
        for (long k = 0; k < wholeDigits && magnitude <= kBeyondAnyRegister; ++k) {
            const char digit = k < static_cast<long>(number->digits.size())
                                   ? number->digits[static_cast<std::size_t>(k)]
                                   : '0';
            magnitude = magnitude * 10 + (digit - '0');
        }
    }
    const std::int64_t value = number->negative ? -magnitude : magnitude;
    if (value < min || value > max) {
        return {TypedCheck::OutOfRange, 0};
    }
    return {TypedCheck::Ok, static_cast<std::int32_t>(value)};
}

Typed<std::uint16_t> typedMicroamps(std::string_view text) {
    constexpr int kMilli = 3;  // mA to uA
    constexpr std::int32_t kMaxMicroamps = 65534;
    const Typed<std::int32_t> scaled = typedScaled(text, kMilli, 0, kMaxMicroamps);
    return {scaled.check, static_cast<std::uint16_t>(scaled.value)};
}

Typed<float> typedSingle(std::string_view text) {
    const std::optional<DecimalNumber> number = parseNumber(text);
    if (!number) {
        return {TypedCheck::NotANumber, 0.0F};
    }
    const float sign = number->negative ? -1.0F : 1.0F;
    if (number->digits.empty()) {
        return {TypedCheck::Ok, sign * 0.0F};
    }
    // Power of ten of the leading digit: far out either way needs no
    // conversion, and keeps the exponent text short.
    const long power = static_cast<long>(number->digits.size()) - 1 + number->exponent;
    constexpr long kBeyondDouble = 400;
    if (power > kBeyondDouble) {
        return {TypedCheck::OutOfRange, 0.0F};
    }
    if (power < -kBeyondDouble) {
        return {TypedCheck::Ok, sign * 0.0F};
    }
    const std::string normal = number->digits + "e" + std::to_string(number->exponent);
    double magnitude = 0.0;
    const auto [end, error] =
        std::from_chars(normal.data(), normal.data() + normal.size(), magnitude);
    if (error == std::errc::result_out_of_range) {
        magnitude = power < 0 ? 0.0 : HUGE_VAL;
    }
    const float value = toSingle(number->negative ? -magnitude : magnitude);
    if (!std::isfinite(value)) {
        return {TypedCheck::OutOfRange, 0.0F};
    }
    return {TypedCheck::Ok, value};
}

}  // namespace rezuz
