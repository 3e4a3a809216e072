/*
 * Estimates the longest wait for a reply as line time for request plus reply, the port's receive
 * interval and a fixed margin.
 */
#include "reply_timing.h"

#include "frame_length.h"

namespace rezuz {

std::chrono::milliseconds replyDeadline(Bytes request, std::uint32_t baud,
                                        std::chrono::milliseconds receiveInterval) {
    const std::uint64_t characters = request.size() + expectedReplyLength(request);
    const std::uint64_t bits = characters * 11;
    // Rounds up, so 15 characters (165 bits) at 9600 baud give 18 ms rather than 17; a baud of 0
    // adds no line time.
    const std::uint64_t lineMs = baud == 0 ? 0 : (bits * 1000 + baud - 1) / baud;
    return std::chrono::milliseconds(lineMs) + receiveInterval + kReplyMargin;
}

}  // namespace rezuz
