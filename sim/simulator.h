// The transmitter simulator: a bus of simulated temperature transmitters
// served on a pseudo-terminal (or a real serial port), for tests, for the
// rezuz-sim program and for an engineer without hardware.
//
// How it works. Simulator::start makes a pseudo-terminal and serves a Bus on
// its master side from one thread (LineServer); a client opens
// devicePath(), the slave side, exactly as it would open a serial adapter.
// That thread frames the bytes it hears into requests (RequestParser), asks
// the bus for the answer (Bus, one Transmitter model per address), and
// writes it back after the response delay. Each device answers only
// requests sent at its own baud rate, which the simulator reads from the
// pseudo-terminal; a pseudo-terminal carries no parity, so parity is not
// checked there. On a real serial port the port is set to the devices' line
// settings and follows a device whose settings are changed.
//
// Threads. One owning thread calls start(), stop() and vanishLine(); any
// thread may call the device and fault functions at any time, they take the
// bus's lock. The observer runs on the serving thread. stop() returns within
// a few milliseconds, also in the middle of a slow reply, and the destructor
// calls it.
//
//     std::string error;
//     auto sim = rezuz::sim::Simulator::start({.addresses = {1, 5, 9}}, &error);
//     open(sim->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
//     sim->addFault({.kind = rezuz::sim::FaultKind::Split, .device = 5,
//                    .gap = std::chrono::milliseconds(150)});
//     sim->withDevice(1, [](rezuz::sim::Transmitter& t) { t.setLocked(false); });
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus.h"
#include "faults.h"
#include "line_server.h"
#include "line_settings.h"
#include "line_timing.h"
#include "transmitter.h"

namespace rezuz::sim {

struct SimulatorOptions {
    std::vector<std::uint8_t> addresses{1};
    // Empty: a fresh pseudo-terminal. Otherwise a serial device to serve.
    std::string serialDevice{};
    // "HOST:PORT": serve raw TCP clients there instead (ListeningServer),
    // the line fixed at `line`.
    std::string listen{};
    // Every device's line settings at power-up; a serial device is set to
    // them too. The baud rate must be one of kBaudRates.
    LineSettings line{9600, Parity::None};
    // Every device's configuration lock at power-up; a real one starts locked.
    bool locked = true;
    std::chrono::microseconds responseDelay = kDefaultResponseDelay;
    // Devices that answer after a delay of their own instead, by address.
    std::map<std::uint8_t, std::chrono::microseconds> deviceDelays{};
    bool pacing = false;
    std::uint64_t seed = 1;
    TrafficObserver observer{};
};

class Simulator {
  public:
    // Opens the line and starts serving. On failure returns nullptr and, if
    // `error` is given, says why (bad options or the system's refusal).
    static std::unique_ptr<Simulator> start(SimulatorOptions options, std::string* error = nullptr);

    ~Simulator() { stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // The path a client opens: the pseudo-terminal's slave, the serial
    // device, or tcp://HOST:PORT. Stays valid until stop() or vanishLine().
    const std::string& devicePath() const { return server_->devicePath(); }

    // Ends serving and closes the line. Idempotent.
    void stop() { server_->stop(); }
    // Closes the line under the client, as an unplugged adapter does.
    void vanishLine() { server_->vanish(); }
    bool serving() const { return server_->serving(); }
    // Requests answered so far (or left silent); a test waits on it to know
    // a request was dealt with, reply sent and settings applied.
    std::uint64_t requestsHandled() const { return server_->requestsHandled(); }

    // A copy of the device with this address now; nullopt if none has it.
    std::optional<Transmitter> device(std::uint8_t address) const { return bus_->device(address); }
    std::vector<Transmitter> devices() const { return bus_->devices(); }
    // Changes a device under the bus's lock; false if no device has the
    // address.
    bool withDevice(std::uint8_t address, const std::function<void(Transmitter&)>& change) {
        return bus_->withDevice(address, change);
    }

    // Faults take effect from the next request on.
    FaultId addFault(const FaultRule& rule) { return bus_->addFault(rule); }
    bool removeFault(FaultId id) { return bus_->removeFault(id); }
    void clearFaults() { bus_->clearFaults(); }

  private:
    Simulator(std::unique_ptr<Bus> bus, std::unique_ptr<BusServer> server)
        : bus_(std::move(bus)), server_(std::move(server)) {}

    std::unique_ptr<Bus> bus_;
    std::unique_ptr<BusServer> server_;
};

}  // namespace rezuz::sim
