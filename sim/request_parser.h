// Frames the byte stream a device hears into requests. Pure code over bytes
// and time points: no file descriptors, no clock of its own, so it can be fed
// one byte at a time or in chunks of any size.
//
// A request is recognised by its content whenever its length follows from
// its first bytes (Modbus functions 1-6, 15, 16; service frames); a Modbus
// frame of any other function ends after 3.5 characters of silence. Bytes at
// the front that can no longer become a request are dropped one at a time,
// so garbage in front of a request delays it but never hides it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame_length.h"
#include "requests.h"

namespace rezuz::sim {

class RequestParser {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxModbusLength = kMaxModbusFrame;
    // The longest service frame any device command uses is 9 bytes; longer
    // lengths are taken as noise.
    static constexpr std::size_t kMaxServiceLength = 32;

    explicit RequestParser(Clock::duration silence) : silence_(silence) {}

    // The silence that ends a request; follows the line's baud rate.
    void setSilence(Clock::duration silence) { silence_ = silence; }

    // Takes bytes that arrived at `now` and returns the requests they
    // complete. Bytes held from before a silence are judged first.
    std::vector<Request> feed(Bytes bytes, Clock::time_point now);

    // Ends the held bytes if the line has been silent long enough by `now`:
    // a Modbus frame of unknown length completes here, anything else left is
    // dropped.
    std::vector<Request> endIfSilent(Clock::time_point now);

    // When endIfSilent should next be called, or nullopt if nothing is held.
    std::optional<Clock::time_point> silenceDeadline() const;

    std::size_t heldBytes() const { return held_.size(); }

  private:
    std::vector<Request> takeRequests(bool lineSilent);

    Clock::duration silence_;
    Frame held_;
    Clock::time_point lastByte_{};
};

}  // namespace rezuz::sim
