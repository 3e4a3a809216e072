// Character timing of the serial line, shared by the request parser (end of
// a request) and the line server (response delay, pacing).
#pragma once

#include <chrono>
#include <cstdint>

namespace rezuz::sim {

// Modbus RTU counts 11 bits a character: start, eight data bits, parity (or a
// second stop bit) and stop.
inline constexpr std::int64_t kBitsPerCharacter = 11;

// One character at 9600 baud: 11 / 9600 s = 1.146 ms.
constexpr std::chrono::nanoseconds characterTime(std::uint32_t baud) {
    return std::chrono::nanoseconds(1'000'000'000LL * kBitsPerCharacter / baud);
}

// Above 19200 baud Modbus fixes the inter-frame gap at 1.75 ms instead of
// letting it shrink with the character time.
inline constexpr std::chrono::microseconds kFastLineSilence{1750};

// 3.5 characters of silence end a request: at 9600 baud 3.5 x 11 / 9600 s =
// 4.01 ms; at 1200 baud 32.1 ms.
constexpr std::chrono::nanoseconds frameSilence(std::uint32_t baud) {
    if (baud > 19200) {
        return kFastLineSilence;
    }
    return characterTime(baud) * 7 / 2;
}

// A device answers a little after the 4.01 ms frame gap at 9600 baud, as a
// real transmitter's firmware does.
inline constexpr std::chrono::milliseconds kDefaultResponseDelay{5};

}  // namespace rezuz::sim
