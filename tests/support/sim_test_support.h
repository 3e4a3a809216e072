// Helpers shared by the simulator's unit tests: turn a frame the tool would
// send into the request the device hears, and ask a device or a bus.
#pragma once

#include <gtest/gtest.h>

#include "bus.h"
#include "request_parser.h"
#include "transmitter.h"

namespace rezuz::sim::testing {

inline Request toRequest(const Frame& frame) {
    RequestParser parser(std::chrono::milliseconds(1));
    std::vector<Request> requests = parser.feed(frame, RequestParser::Clock::time_point{});
    if (requests.empty()) {
        requests = parser.endIfSilent(RequestParser::Clock::time_point{} + std::chrono::seconds(1));
    }
    EXPECT_EQ(requests.size(), 1U) << "not one request";
    return requests.at(0);
}

inline std::optional<Frame> ask(Transmitter& device, const Frame& frame,
                                Transmitter::Elapsed now = {}) {
    return std::visit([&](const auto& request) { return device.answer(request, now); },
                      toRequest(frame));
}

inline Frame writeRegisters(std::uint8_t address, std::uint16_t start,
                            std::vector<std::uint16_t> values) {
    return writeRequest(address, start, values);
}

}  // namespace rezuz::sim::testing
