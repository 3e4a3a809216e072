// A slave address typed by the engineer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rezuz {

// The address the whole text names once blanks around it are trimmed: a
// whole number 1..247 in decimal digits. Anything else ("", "0", "248",
// "257", "5x", "-3", "1.5") is no address: a number that wrapped or was cut
// short would reach another device.
std::optional<std::uint8_t> parseSlaveAddress(std::string_view text);

}  // namespace rezuz
