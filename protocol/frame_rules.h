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

#include "frame_length.h"
#include "registers.h"

namespace rezuz::framing {

enum class Verdict { Complete, NeedMore, NoFrame };

// Longest frame the rules accept: a readReply with 6 data bytes.
inline constexpr std::size_t kLongestFrame = 11;

// Only the layouts some request code reads are judged; a header announcing
// any other length fits no frame, so noise such as "AA C8" or "addr 03 C8"
// is dropped at once rather than holding every reply behind it until that
// many bytes have come.
inline bool readByteCountUsed(std::size_t byteCount) {
    return byteCount == 2 || byteCount == 4 || byteCount == 6;
}

inline bool serviceLengthUsed(std::size_t length) {
    return length == service::kFloatReplyLength || length == service::kSettingsReplyLength;
}

// The receive check's acceptance rule for the length functions.
inline constexpr LengthRule kReceiveRule{readByteCountUsed, serviceLengthUsed};

// The first bytes of a view, as many as the length functions look at.
template <class View>
std::size_t copyHead(const View& view, std::array<std::uint8_t, kLengthHeader>& head) {
    const std::size_t count = view.unread() < head.size() ? view.unread() : head.size();
    for (std::size_t k = 0; k < count; ++k) {
        head[k] = view.at(k);
    }
    return count;
}

template <class View>
FrameLength announcedReply(const View& view, Framing framing) {
    std::array<std::uint8_t, kLengthHeader> head{};
    const std::size_t count = copyHead(view, head);
    return replyLength(Bytes(head.data(), count), framing, kReceiveRule);
}

// The whole frame of `length` bytes, once it has arrived, is judged by its
// checksum (Modbus) or its closing delimiter (service).
template <class View>
Verdict judgeWhole(const View& view, const FrameLength& length, Framing framing) {
    if (length.state == FrameLength::State::NeedMore) {
        return Verdict::NeedMore;
    }
    if (!length.known()) {
        return Verdict::NoFrame;
    }
    if (view.unread() < length.bytes) {
        return Verdict::NeedMore;
    }
    std::array<std::uint8_t, kLongestFrame> frame{};
    for (std::size_t k = 0; k < length.bytes; ++k) {
        frame[k] = view.at(k);
    }
    return frameIntact(Bytes(frame.data(), length.bytes), framing) ? Verdict::Complete
                                                                   : Verdict::NoFrame;
}

// The Modbus reply layouts: readReply (N 2, 4, 6), writeReply, exceptionReply.
template <class View>
Verdict judgeModbus(const View& view) {
    return judgeWhole(view, announcedReply(view, Framing::Modbus), Framing::Modbus);
}

// The service replies: AA L ... AA with L 8 or 9.
template <class View>
Verdict judgeServiceFrame(const View& view) {
    return judgeWhole(view, announcedReply(view, Framing::Service), Framing::Service);
}

// Either kind of frame, for bytes whose request is not known.
template <class View>
Verdict judgeEither(const View& view) {
    const Verdict service = judgeServiceFrame(view);
    const Verdict modbus = judgeModbus(view);
    if (service == Verdict::Complete || modbus == Verdict::Complete) {
        return Verdict::Complete;
    }
    if (service == Verdict::NeedMore || modbus == Verdict::NeedMore) {
        return Verdict::NeedMore;
    }
    return Verdict::NoFrame;
}

// The length of the complete frame a view starts with (its Complete verdict):
// a service frame where one is complete, else the Modbus frame.
template <class View>
std::size_t completeLength(const View& view) {
    if (judgeServiceFrame(view) == Verdict::Complete) {
        return announcedReply(view, Framing::Service).bytes;
    }
    return announcedReply(view, Framing::Modbus).bytes;
}

}  // namespace rezuz::framing
