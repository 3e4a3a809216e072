// The framing rules of the receive check, over any byte view: which headers
// announce a frame the tool reads, how long that frame is, and whether its
// checksum (or closing AA) is right. The receive check runs them over the
// ReceiveRing; the traffic log runs the same rules over the bytes it
// recorded, so both cut a byte stream into the same frames.
//
// A view offers unread() (bytes available from the frame's first byte on)
// and at(k) (the byte k places after it, k < unread()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crc16.h"
#include "registers.h"

namespace rezuz::framing {

enum class Verdict { Complete, NeedMore, NoFrame };

// Only the layouts some request code reads are judged; a header announcing
// any other length fits no frame, so noise such as "AA C8" or "addr 03 C8"
// is dropped at once rather than holding every reply behind it until that
// many bytes have come.
inline constexpr std::size_t kWriteReplyLength = 8;
inline constexpr std::size_t kExceptionReplyLength = 5;
// Longest frame the rules accept: a readReply with 6 data bytes.
inline constexpr std::size_t kLongestFrame = 11;

inline bool readByteCountUsed(std::size_t byteCount) {
    return byteCount == 2 || byteCount == 4 || byteCount == 6;
}

inline bool serviceLengthUsed(std::size_t length) {
    return length == service::kFloatReplyLength || length == service::kSettingsReplyLength;
}

// Bytes 0 to length - 3 against the checksum in the last two, low byte first.
template <class View>
Verdict judgeChecksum(const View& view, std::size_t length) {
    if (view.unread() < length) {
        return Verdict::NeedMore;
    }
    std::array<std::uint8_t, kLongestFrame> frame{};
    for (std::size_t k = 0; k < length; ++k) {
        frame[k] = view.at(k);
    }
    const std::uint16_t crc = crc16Modbus(frame.data(), length - 2);
    const bool matches = frame[length - 2] == static_cast<std::uint8_t>(crc) &&
                         frame[length - 1] == static_cast<std::uint8_t>(crc >> 8);
    return matches ? Verdict::Complete : Verdict::NoFrame;
}

// The Modbus reply layouts: readReply (N 2, 4, 6), writeReply, exceptionReply.
template <class View>
Verdict judgeModbus(const View& view) {
    if (view.unread() < 2) {
        return Verdict::NeedMore;
    }
    switch (view.at(1)) {
        case function::kReadHolding: {
            if (view.unread() < 3) {
                return Verdict::NeedMore;
            }
            const std::size_t byteCount = view.at(2);
            if (!readByteCountUsed(byteCount)) {
                return Verdict::NoFrame;
            }
            return judgeChecksum(view, byteCount + 5);
        }
        case function::kWriteMultiple:
            return judgeChecksum(view, kWriteReplyLength);
        case function::kReadRefused:
        case function::kWriteRefused:
            return judgeChecksum(view, kExceptionReplyLength);
        default:
            return Verdict::NoFrame;
    }
}

// The service replies: AA L ... AA with L 8 or 9.
template <class View>
Verdict judgeServiceFrame(const View& view) {
    if (view.at(0) != service::kDelimiter) {
        return Verdict::NoFrame;
    }
    if (view.unread() < 2) {
        return Verdict::NeedMore;
    }
    const std::size_t length = view.at(1);
    if (!serviceLengthUsed(length)) {
        return Verdict::NoFrame;
    }
    if (view.unread() < length) {
        return Verdict::NeedMore;
    }
    return view.at(length - 1) == service::kDelimiter ? Verdict::Complete : Verdict::NoFrame;
}

// Either kind of frame, for bytes whose request is not known.
template <class View>
Verdict judgeEither(const View& view) {
    const Verdict service =
        view.at(0) == service::kDelimiter ? judgeServiceFrame(view) : Verdict::NoFrame;
    const Verdict modbus = judgeModbus(view);
    if (service == Verdict::Complete || modbus == Verdict::Complete) {
        return Verdict::Complete;
    }
    if (service == Verdict::NeedMore || modbus == Verdict::NeedMore) {
        return Verdict::NeedMore;
    }
    return Verdict::NoFrame;
}

// The length of the complete frame a view starts with (its Complete verdict).
template <class View>
std::size_t completeLength(const View& view) {
    if (view.at(0) == service::kDelimiter && view.unread() >= 2 && serviceLengthUsed(view.at(1)) &&
        judgeServiceFrame(view) == Verdict::Complete) {
        return view.at(1);
    }
    switch (view.at(1)) {
        case function::kReadHolding:
            return view.at(2) + 5u;
        case function::kWriteMultiple:
            return kWriteReplyLength;
        default:
            return kExceptionReplyLength;
    }
}

}  // namespace rezuz::framing
