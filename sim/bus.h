// Several transmitters sharing one line. The bus hands each request to the
// devices that hear it, applies the faults in force, and returns what the
// line carries back: nothing, one reply (perhaps in pieces), the garbled
// mix of several replies that overlapped, or several whole replies one after
// another when the devices' answer delays keep them apart.
//
// Thread safety: every public function takes the bus's mutex, so the line
// server's thread and a test's thread may call them at the same time.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "faults.h"
#include "line_settings.h"
#include "requests.h"
#include "transmitter.h"

namespace rezuz::sim {

class Bus {
  public:
    using Clock = std::chrono::steady_clock;

    // One device per address, all with the given line settings; each draws
    // its own process values from the seed and its address.
    Bus(std::span<const std::uint8_t> addresses, std::uint64_t seed,
        LineSettings line = LineSettings{});

    // The line's answer to one request sent with `line` settings; devices
    // set to other settings do not hear it. Empty: silence. The first
    // piece's gap is counted from the line's response delay; later gaps from
    // the end of the piece before (its characters at the line's rate).
    std::vector<LinePiece> answer(const Request& request, const LineSettings& line);

    // Call once the answer has left the line: staged addresses and line
    // settings take effect. Returns the new settings of a device whose line
    // settings changed, so a real port can follow them.
    std::optional<LineSettings> afterAnswer();

    // Copies of the devices' state; nullopt when no device has the address.
    std::optional<Transmitter> device(std::uint8_t address) const;
    std::vector<Transmitter> devices() const;
    // Runs change on the device under the bus's lock; false if it is absent.
    bool withDevice(std::uint8_t address, const std::function<void(Transmitter&)>& change);

    FaultId addFault(const FaultRule& rule);
    bool removeFault(FaultId id);
    void clearFaults();

    // Time since the bus was made, the clock of every device's signals.
    Transmitter::Elapsed elapsed() const { return Clock::now() - start_; }

  private:
    mutable std::mutex mutex_;
    std::vector<Transmitter> devices_;
    FaultPlan faults_;
    const Clock::time_point start_ = Clock::now();
};

}  // namespace rezuz::sim
