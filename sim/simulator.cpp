#include "simulator.h"

namespace rezuz::sim {
namespace {

std::optional<std::string> checkOptions(const SimulatorOptions& options) {
    if (options.addresses.empty()) {
        return "no devices on the bus";
    }
    for (std::uint8_t address : options.addresses) {
        if (address < kMinAddress || address > kMaxAddress) {
            return "device address " + std::to_string(address) + " is outside 1..247";
        }
    }
    if (baudIndexOf(options.line.baud) < 0) {
        return std::to_string(options.line.baud) + " baud is not a rate the devices support";
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<Simulator> Simulator::start(SimulatorOptions options, std::string* error) {
    std::string reason;
    std::optional<LinePort> port;
    if (std::optional<std::string> bad = checkOptions(options)) {
        reason = *bad;
    } else if (options.serialDevice.empty()) {
        port = LinePort::openPseudoTerminal(reason);
    } else {
        port = LinePort::openSerial(options.serialDevice, options.line, reason);
    }
    if (!port) {
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    }
    auto bus = std::make_unique<Bus>(options.addresses, options.seed, options.line);
    for (std::uint8_t address : options.addresses) {
        bus->withDevice(address, [&](Transmitter& device) { device.setLocked(options.locked); });
    }
    auto server = std::make_unique<LineServer>(
        std::move(*port), *bus,
        ServeOptions{options.responseDelay, options.pacing, std::move(options.observer)});
    if (!server->start(reason)) {
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    }
    return std::unique_ptr<Simulator>(new Simulator(std::move(bus), std::move(server)));
}

}  // namespace rezuz::sim
