/*
 * Turns values into the text rezuz-ctl prints: one-line JSON with invalid UTF-8 replaced, reals
 * rounded to the device's places, and spaced hex dumps.
 */
#include "output.h"

#include <cmath>
#include <cstdio>

namespace rezuz::ctl {

std::string jsonLine(const Json& object) {
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json jsonReal(double value, int decimals) {
    if (!std::isfinite(value)) {
        return nullptr;
    }
    // Rounded to the places the device gives, so 21.5 does not print as
    // 21.499999999999996.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string hexBytes(Bytes bytes) {
    std::string text;
    char two[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        // Two upper-case digits per byte, with spaces only between them: {0x01, 0x03} gives "01
        // 03".
        text += (text.empty() ? "" : " ") + std::string(two);
    }
    return text;
}

}  // namespace rezuz::ctl
