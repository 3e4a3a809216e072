#include "reply_timing.h"

#include "byte_codec.h"
#include "registers.h"

namespace rezuz {

std::size_t expectedReplyLength(Bytes r) {
    if (r.size() >= service::kMinLength && r[0] == service::kDelimiter && r[1] == r.size()) {
        switch (r[2]) {
            case service::kReadSettings:
                return service::kSettingsReplyLength;
            case service::kReadProcessValue:
            case service::kReadColdJunction:
                return service::kFloatReplyLength;
            default:
                return 8;  // the writes are acknowledged by a writeReply
        }
    }
    if (r.size() < 8 || r[0] == kBroadcastAddress) {
        return 0;
    }
    if (r[1] == function::kReadHolding) {
        return 5u + 2u * getU16BE(&r[4]);
    }
    return 8;
}

std::chrono::milliseconds replyDeadline(Bytes request, std::uint32_t baud,
                                        std::chrono::milliseconds receiveInterval) {
    const std::uint64_t characters = request.size() + expectedReplyLength(request);
    const std::uint64_t bits = characters * 11;
    const std::uint64_t lineMs = baud == 0 ? 0 : (bits * 1000 + baud - 1) / baud;
    return std::chrono::milliseconds(lineMs) + receiveInterval + kReplyMargin;
}

}  // namespace rezuz
