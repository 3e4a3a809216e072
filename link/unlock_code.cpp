/*
 * Turns the unlock-code setting's text into a 16-bit code, or refuses it.
 */
#include "unlock_code.h"

#include <charconv>

#include "registers.h"

namespace rezuz {

std::optional<std::uint16_t> unlockCodeFromSetting(const char* setting) {
    std::string_view text = setting == nullptr ? std::string_view{} : std::string_view{setting};
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        // Null, empty or all-blank text gives the default code.
        return kDefaultUnlockCode;
    }
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    constexpr std::size_t kMostDigits = 4;
    // This check comes after "0x" is removed, so "0x" alone is refused; four hex digits at most
    // keep the value within 16 bits ("FFFF" is 65535).
    if (text.empty() || text.size() > kMostDigits) {
        return std::nullopt;
    }
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    // "12G" stops at G and is refused, as is the lock value.
    if (error != std::errc{} || stop != end || value == kLockValue) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace rezuz
