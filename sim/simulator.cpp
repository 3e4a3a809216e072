/*
 * Validates the options, then opens the line: a fresh pseudo-terminal, a serial device, or, when
 * listening, nothing yet. It builds the Bus and sets each device's lock and extra delay. It then
 * starts one server, either a LineServer on the port or a ListeningServer, and hands the bus and
 * the server to a Simulator. Each failure leaves its reason in `reason`, which fail() copies to
 * `error` when one is given.
 */
#include "simulator.h"

#include <algorithm>

#include "listening_server.h"

namespace rezuz::sim {
namespace {

// Returns the first problem found, in the order of the checks, or nullopt when there is none.
std::optional<std::string> checkOptions(const SimulatorOptions& options) {
    if (options.addresses.empty()) {
        return "no devices on the bus";
    }
    for (std::uint8_t address : options.addresses) {
        if (address < kMinAddress || address > kMaxAddress) {
            return "device address " + std::to_string(address) + " is outside 1..247";
        }
    }
    for (const auto& [address, delay] : options.deviceDelays) {
        if (std::find(options.addresses.begin(), options.addresses.end(), address) ==
            options.addresses.end()) {
            return "a delay is given for device " + std::to_string(address) +
                   ", which is not on the bus";
        }
    }
    // A negative index means the rate is not one the devices support.
    if (baudIndexOf(options.line.baud) < 0) {
        return std::to_string(options.line.baud) + " baud is not a rate the devices support";
    }
    return std::nullopt;
}

// The line server waits the shortest delay; each device adds what its own
// delay takes beyond that.
std::chrono::microseconds shortestDelay(const SimulatorOptions& options) {
    // The common responseDelay counts even when every device has its own delay. For example, with
    // 5 ms common and 2 ms for device 9, the line waits 2 ms, the others add 3 ms, and device 9
    // adds nothing.
    std::chrono::microseconds shortest = options.responseDelay;
    for (const auto& [address, delay] : options.deviceDelays) {
        shortest = std::min(shortest, delay);
    }
    return shortest;
}

}  // namespace

std::unique_ptr<Simulator> Simulator::start(SimulatorOptions options, std::string* error) {
    std::string reason;
    std::optional<LinePort> port;
    if (std::optional<std::string> bad = checkOptions(options)) {
        reason = *bad;
    } else if (!options.listen.empty()) {
        // The cleared reason lets the check below pass without a port.
        reason.clear();  // the listener is made once the bus is
    } else if (options.serialDevice.empty()) {
        port = LinePort::openPseudoTerminal(reason);
    } else {
        port = LinePort::openSerial(options.serialDevice, options.line, reason);
    }
    const auto fail = [&] {
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    };
    // With no port, only listening mode with an empty reason goes on; a checkOptions error fails
    // even when listening.
    if (!port && (options.listen.empty() || !reason.empty())) {
        return fail();
    }
    // The bus is made before any server, because each server holds a reference to it. Simulator
    // declares bus_ before server_, so the server is destroyed first.
    auto bus = std::make_unique<Bus>(options.addresses, options.seed, options.line);
    const std::chrono::microseconds lineDelay = shortestDelay(options);
    for (std::uint8_t address : options.addresses) {
        const auto own = options.deviceDelays.find(address);
        const std::chrono::microseconds delay =
            own == options.deviceDelays.end() ? options.responseDelay : own->second;
        bus->withDevice(address, [&](Transmitter& device) {
            device.setLocked(options.locked);
            device.setAnswerDelay(delay - lineDelay);
        });
    }
    ServeOptions serve{lineDelay, options.pacing, std::move(options.observer)};
    if (!options.listen.empty()) {
        auto server =
            ListeningServer::listen(options.listen, options.line, *bus, std::move(serve), reason);
        if (!server || !server->start(reason)) {
            return fail();
        }
        return std::unique_ptr<Simulator>(new Simulator(std::move(bus), std::move(server)));
    }
    auto server = std::make_unique<LineServer>(std::move(*port), *bus, std::move(serve));
    if (!server->start(reason)) {
        return fail();
    }
    return std::unique_ptr<Simulator>(new Simulator(std::move(bus), std::move(server)));
}

}  // namespace rezuz::sim
