// Receive assembly: moves bytes from the serial port into the ReceiveRing
// and marks a complete frame for the link worker.
//
// The window thread calls onCommReceive for each receive notification. One
// pass takes up to 99 bytes from the port's receive buffer (under its lock,
// inside ByteSource::take), appends them to the ring and runs the frame
// check; passes repeat while the buffer still holds bytes. No other lock is
// taken.
//
// The frame check judges the bytes from readIndex on by their content only,
// never by timing. The Modbus layouts are used when the first byte is
// currentAddress, when a search is scanning, when bus polling (code 5) is
// pending, or for a writeReply whose start register low byte is 2 (an
// address change answered from the old address); otherwise the bytes must
// form a service frame AA L cmd ... AA. Only the lengths some request code
// reads are judged: readReply byte counts 2, 4 and 6, the 8-byte writeReply,
// the 5-byte exceptionReply, service frames of L 8 and 9; any other header
// fits no frame. A frame is complete only when every byte its header
// announces has arrived since readIndex and its checksum (or closing AA) is
// right. When no further byte could complete a frame
// starting at readIndex, that byte is dropped and the next one judged, so a
// damaged or foreign frame never holds up the replies behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link_ports.h"
#include "link_state.h"
#include "receive_ring.h"

namespace rezuz {

// Runs the frame check on the window thread: drops bytes that can never
// start a frame and marks the first complete one. Does nothing while the
// worker holds a frame.
void checkFrame(ReceiveRing& ring, const LinkState& state);

class ReceiveHandler {
  public:
    // Bytes moved per pass, through a local array of this size.
    static constexpr std::size_t kMaxTake = 99;

    ReceiveHandler(ByteSource& source, ReceiveRing& ring, const LinkState& state)
        : source_(source), ring_(ring), state_(state) {}

    // COMM_RECEIVE with the notifying port's number. Returns 1 and changes
    // nothing for another port's notification, else 0 once the waiting
    // bytes are in the ring.
    int onCommReceive(int port);

    // Window thread: the frame check again, without taking bytes; the
    // answer to a re-check a take posted (recheck.h).
    void recheck() { checkFrame(ring_, state_); }

  private:
    ByteSource& source_;
    ReceiveRing& ring_;
    const LinkState& state_;
};

}  // namespace rezuz
