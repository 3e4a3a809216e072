#include "receive_handler.h"

#include <array>
#include <span>

#include "crc16.h"
#include "registers.h"
#include "request_codes.h"

namespace rezuz {

namespace {

enum class Verdict { Complete, NeedMore, NoFrame };

// Only the layouts some request code reads are judged; a header announcing
// any other length fits no frame, so noise such as "AA C8" or "addr 03 C8"
// is dropped at once rather than holding every reply behind it until that
// many bytes have come.
constexpr std::size_t kWriteReplyLength = 8;
constexpr std::size_t kExceptionReplyLength = 5;

bool readByteCountUsed(std::size_t byteCount) {
    return byteCount == 2 || byteCount == 4 || byteCount == 6;
}

bool serviceLengthUsed(std::size_t length) {
    return length == service::kFloatReplyLength || length == service::kSettingsReplyLength;
}

// Bytes 0 to length - 3 against the checksum in the last two, low byte first.
Verdict judgeChecksum(const ReceiveRing& ring, std::size_t length) {
    if (ring.unread() < length) {
        return Verdict::NeedMore;
    }
    std::array<std::uint8_t, ReceiveRing::kSize> frame{};
    for (std::size_t k = 0; k < length; ++k) {
        frame[k] = ring.at(k);
    }
    const std::uint16_t crc = crc16Modbus(frame.data(), length - 2);
    const bool matches = frame[length - 2] == static_cast<std::uint8_t>(crc) &&
                         frame[length - 1] == static_cast<std::uint8_t>(crc >> 8);
    return matches ? Verdict::Complete : Verdict::NoFrame;
}

Verdict judgeModbus(const ReceiveRing& ring) {
    if (ring.unread() < 2) {
        return Verdict::NeedMore;
    }
    switch (ring.at(1)) {
        case function::kReadHolding: {
            if (ring.unread() < 3) {
                return Verdict::NeedMore;
            }
            const std::size_t byteCount = ring.at(2);
            if (!readByteCountUsed(byteCount)) {
                return Verdict::NoFrame;
            }
            return judgeChecksum(ring, byteCount + 5);
        }
        case function::kWriteMultiple:
            return judgeChecksum(ring, kWriteReplyLength);
        case function::kReadRefused:
        case function::kWriteRefused:
            return judgeChecksum(ring, kExceptionReplyLength);
        default:
            return Verdict::NoFrame;
    }
}

Verdict judgeServiceFrame(const ReceiveRing& ring) {
    if (ring.at(0) != service::kDelimiter) {
        return Verdict::NoFrame;
    }
    if (ring.unread() < 2) {
        return Verdict::NeedMore;
    }
    const std::size_t length = ring.at(1);
    if (!serviceLengthUsed(length)) {
        return Verdict::NoFrame;
    }
    if (ring.unread() < length) {
        return Verdict::NeedMore;
    }
    return ring.at(length - 1) == service::kDelimiter ? Verdict::Complete : Verdict::NoFrame;
}

enum class Layout { Modbus, Service, Undecided };

Layout chooseLayout(const ReceiveRing& ring, const LinkState& state) {
    if (ring.at(0) == state.currentAddress.load() || state.scanning() ||
        state.pendingRequest.load() == toByte(RequestCode::PollRead)) {
        return Layout::Modbus;
    }
    // An address change may be answered from the old address: a writeReply
    // naming start register 2 is taken whatever its first byte.
    if (ring.unread() < 2) {
        return Layout::Undecided;
    }
    if (ring.at(1) != function::kWriteMultiple) {
        return Layout::Service;
    }
    if (ring.unread() < 4) {
        return Layout::Undecided;
    }
    return ring.at(3) == reg::kAddress ? Layout::Modbus : Layout::Service;
}

Verdict judge(const ReceiveRing& ring, const LinkState& state) {
    switch (chooseLayout(ring, state)) {
        case Layout::Modbus:
            return judgeModbus(ring);
        case Layout::Service:
            return judgeServiceFrame(ring);
        case Layout::Undecided:
            break;
    }
    return Verdict::NeedMore;
}

}  // namespace

void checkFrame(ReceiveRing& ring, const LinkState& state) {
    if (!ring.readyToJudge()) {
        return;
    }
    while (ring.unread() > 0) {
        switch (judge(ring, state)) {
            case Verdict::Complete:
                ring.markFrameReady();
                return;
            case Verdict::NeedMore:
                return;
            case Verdict::NoFrame:
                ring.dropFront();
                break;
        }
    }
}

int ReceiveHandler::onCommReceive(int port) {
    if (port != source_.portNumber()) {
        return 1;
    }
    std::array<std::uint8_t, kMaxTake> taken{};
    do {
        const std::size_t count = source_.take(taken.data(), taken.size());
        ring_.append(std::span(taken.data(), count));
        checkFrame(ring_, state_);
    } while (source_.waiting() != 0);
    return 0;
}

}  // namespace rezuz
