// The code that unlocks a transmitter's configuration, taken from the
// setting REZUZ_UNLOCK_CODE (the environment) instead of being built in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rezuz {

inline constexpr char kUnlockCodeSetting[] = "REZUZ_UNLOCK_CODE";

// The code a setting names: unset or blank gives the factory code 0xC4D9;
// otherwise the trimmed text must be 1 to 4 hexadecimal digits, with or
// without "0x", and not 0 (0x0000 is the value that locks). Anything else
// is nullopt: the setting is wrong and nothing may be sent.
std::optional<std::uint16_t> unlockCodeFromSetting(const char* setting);

}  // namespace rezuz
