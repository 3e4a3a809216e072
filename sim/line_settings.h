// The settings a request was sent with, as far as the line shows them.
#pragma once

#include <cstdint>
#include <optional>

#include "registers.h"

namespace rezuz::sim {

struct LineSettings {
    std::uint32_t baud = 9600;
    // nullopt where the line cannot tell: a pseudo-terminal carries no parity.
    std::optional<Parity> parity = Parity::None;

    bool operator==(const LineSettings&) const = default;
};

}  // namespace rezuz::sim
