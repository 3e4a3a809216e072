/*
 * Parses typed slave addresses: blanks around the text are trimmed, and only a whole decimal
 * number inside the Modbus slave range is accepted.
 */
#include "address_text.h"

#include <charconv>

#include "registers.h"

namespace rezuz {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<std::uint8_t> parseSlaveAddress(std::string_view text) {
    const std::string_view digits = trimmed(text);
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // from_chars accepts no sign for an unsigned value. The leading-digit and empty checks refuse
    // anything that is not a digit before it is read as a number.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9' || error != std::errc{} ||
        stop != end || value < kMinAddress || value > kMaxAddress) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace rezuz
