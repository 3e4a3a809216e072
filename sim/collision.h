// What the line carries when several devices answer at once. On RS-485 the
// drivers fight; a 0 from any of them wins over the idle 1 (as with biased,
// fail-safe receivers), and no two devices start their reply in the same bit
// time. The replies are laid out as UART bit streams (start 0, eight data
// bits least significant first, stop 1), reply k starting k x kSkewBits
// later, ANDed bit by bit and read back as a receiver would.
#pragma once

#include <span>

#include "frames.h"

namespace rezuz::sim {

// 1.3 characters: the bytes of two replies overlap across their edges.
inline constexpr std::size_t kSkewBits = 13;

// One reply comes through unchanged; several come out garbled.
Frame collide(std::span<const Frame> replies);

}  // namespace rezuz::sim
