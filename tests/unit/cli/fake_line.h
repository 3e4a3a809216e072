// A serial line with simulated transmitters on it, in-process: each device
// answers only at its own baud rate and parity, which a pseudo-terminal
// cannot show (it carries no parity). A device can also be made to
// acknowledge line-settings writes without acting on them.
#pragma once

#include <thread>

#include "line.h"
#include "sim_test_support.h"

namespace rezuz::ctl::testing {

class FakeLine final : public SerialLine {
  public:
    std::vector<sim::Transmitter> devices;
    // Acknowledge writes of registers 1..3 but keep the old settings.
    bool ignoreLineWrites = false;
    LineSetting setting{};
    std::vector<LineSetting> configured;

    bool configure(const LineSetting& s, std::string&) override {
        setting = s;
        configured.push_back(s);
        return true;
    }
    void flushInput() override { pending_.clear(); }
    bool write(Bytes frame) override {
        const Frame request(frame.begin(), frame.end());
        for (sim::Transmitter& device : devices) {
            if (device.baudRate() != setting.baud ||
                device.parityIndex() != static_cast<std::uint8_t>(setting.parity)) {
                continue;  // a receiver at other settings hears only framing errors
            }
            if (request[0] != service::kDelimiter && request[0] != device.address()) {
                continue;
            }
            if (ignoreLineWrites && request[0] == device.address() &&
                request[1] == function::kWriteMultiple && request[3] == reg::kParity) {
                Frame ack(request.begin(), request.begin() + 6);
                appendCrc(ack);
                pending_.insert(pending_.end(), ack.begin(), ack.end());
                continue;
            }
            if (const auto reply = sim::testing::ask(device, request)) {
                pending_.insert(pending_.end(), reply->begin(), reply->end());
            }
            device.applyStagedLineSettings();
        }
        return true;
    }
    ReadResult read(Frame& into, Clock::time_point deadline) override {
        if (pending_.empty()) {
            std::this_thread::sleep_until(deadline);
            return ReadResult::TimedOut;
        }
        into.insert(into.end(), pending_.begin(), pending_.end());
        pending_.clear();
        return ReadResult::Data;
    }

  private:
    Frame pending_;
};

}  // namespace rezuz::ctl::testing
