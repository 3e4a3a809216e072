// How long the answer to a request can take on the line: the request and
// the reply at 11 bits a character (start, 8 data, parity or stop, stop),
// the port's receive interval, which may hold the reply back before the
// window hears of it, and a margin for the device and the worker's pass.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "frame_length.h"

namespace rezuz {

inline constexpr std::chrono::milliseconds kReplyMargin{150};

std::chrono::milliseconds replyDeadline(Bytes request, std::uint32_t baud,
                                        std::chrono::milliseconds receiveInterval);

}  // namespace rezuz
