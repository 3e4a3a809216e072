/*
 * Moves bytes from the port into the ring on the window thread and judges them by content. A
 * layout is chosen per front byte, and the byte is then judged as Modbus or as a service frame.
 */
#include "receive_handler.h"

#include <array>
#include <span>

#include "frame_rules.h"
#include "registers.h"
#include "request_codes.h"

namespace rezuz {

namespace {

using framing::judgeModbus;
using framing::judgeServiceFrame;
using framing::Verdict;

enum class Layout { Modbus, Service, Undecided };

// The Modbus layout applies when the front byte is the current address, during a scan, or while a
// poll read is pending.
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
    // A writeReply whose register byte at offset 3 equals reg::kAddress is treated as Modbus
    // whatever address it names.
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
    // Each NoFrame drops one front byte and judges again; an emptied ring, Complete or NeedMore
    // ends the loop.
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
    // The do-while takes at least once per notification; a direct read reports waiting() as 0, so
    // it makes only that one pass.
    do {
        const std::size_t count = source_.take(taken.data(), taken.size());
        ring_.append(std::span(taken.data(), count));
        checkFrame(ring_, state_);
    } while (source_.waiting() != 0);
    return 0;
}

}  // namespace rezuz
