#include "typed_number.h"

#include <algorithm>
#include <string>

namespace rezuz {

namespace {

constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";  // U+2212

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::size_t takeDigits(std::string_view text, std::size_t from, std::string* into) {
    while (from < text.size() && isDigit(text[from])) {
        if (into != nullptr) {
            into->push_back(text[from]);
        }
        ++from;
    }
    return from;
}

}  // namespace

TypedNumber parseTypedNumber(std::string_view text, int decimals, std::int32_t min,
                             std::int32_t max) {
    using Status = TypedNumber::Status;
    text = trimmed(text);
    bool negative = false;
    if (text.starts_with(kUnicodeMinus)) {
        negative = true;
        text.remove_prefix(kUnicodeMinus.size());
    } else if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    // All significant digits in one string; point says how many of them
    // stand before the decimal point.
    std::string digits;
    std::size_t at = takeDigits(text, 0, &digits);
    long point = static_cast<long>(digits.size());
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        at = takeDigits(text, at + 1, &digits);
    }
    if (digits.empty()) {
        return {};
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t from = at + 1;
        bool exponentNegative = false;
        if (from < text.size() && (text[from] == '-' || text[from] == '+')) {
            exponentNegative = text[from] == '-';
            ++from;
        }
        std::string exponentDigits;
        at = takeDigits(text, from, &exponentDigits);
        if (exponentDigits.empty()) {
            return {};
        }
        // Saturated far beyond any exponent that could still matter.
        long exponent = 0;
        for (char c : exponentDigits) {
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000L);
        }
        point += exponentNegative ? -exponent : exponent;
    }
    if (at != text.size()) {
        return {};
    }

    point += decimals;
    const auto leadingZeros = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, leadingZeros);
    point -= static_cast<long>(leadingZeros);

    // The whole part after scaling: the first `point` digits, zeros added.
    std::int64_t magnitude = 0;
    if (!digits.empty() && point > 0) {
        constexpr long kMostDigits = 12;  // far beyond any 32-bit register
        if (point > kMostDigits) {
            return {Status::OutOfRange, 0};
        }
        for (long i = 0; i < point; ++i) {
            const auto index = static_cast<std::size_t>(i);
            magnitude = magnitude * 10 + (index < digits.size() ? digits[index] - '0' : 0);
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < min || value > max) {
        return {Status::OutOfRange, 0};
    }
    return {Status::Ok, static_cast<std::int32_t>(value)};
}

}  // namespace rezuz
