// When a timed read stops waiting, the same for every kind of line: at its
// total deadline or, once bytes have come, at the interval after the last
// one (the quiet that ends a frame), whichever is first.
#pragma once

#include <chrono>
#include <cstdint>

namespace rezuz::line {

using ReadClock = std::chrono::steady_clock;

// Whole milliseconds left until deadline, 0 once it has passed. Rounded up:
// the waits count whole milliseconds, and a read must not end before its
// interval has really passed.
inline int remainingMs(ReadClock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - ReadClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The moment a read holding `got` bytes, the last taken at lastByte, stops.
inline ReadClock::time_point readStopsAt(ReadClock::time_point deadline, std::uint32_t got,
                                         ReadClock::time_point lastByte,
                                         std::chrono::milliseconds interval) {
    if (got > 0 && interval.count() > 0 && lastByte + interval < deadline) {
        return lastByte + interval;
    }
    return deadline;
}

}  // namespace rezuz::line
