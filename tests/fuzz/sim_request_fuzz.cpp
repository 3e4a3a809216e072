// Feeds arbitrary bytes, in chunks with pauses between them, to the
// simulator's request parser and hands every request it frames to a bus of
// unlocked devices. Nothing may crash, hang or grow without bound, and the
// parser may only frame requests whose checksum or brackets are right.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bus.h"
#include "request_parser.h"

namespace {

using rezuz::Bytes;
using rezuz::sim::Bus;
using rezuz::sim::LineSettings;
using rezuz::sim::ModbusRequest;
using rezuz::sim::Request;
using rezuz::sim::RequestParser;
using rezuz::sim::ServiceRequest;
using Clock = RequestParser::Clock;
using namespace std::chrono_literals;

// 3.5 characters at 9600 baud.
constexpr Clock::duration kSilence = 4010us;

bool wellFramed(const Request& request) {
    if (const auto* modbus = std::get_if<ModbusRequest>(&request)) {
        const rezuz::Frame& frame = modbus->frame;
        if (frame.size() < 4 || !rezuz::crcMatches(frame)) {
            return false;
        }
        // Functions whose length their header tells must have that length.
        const std::uint8_t function = frame[1];
        if (function == 15 || function == 16) {
            return frame.size() >= 9 && frame.size() == 9u + frame[6];
        }
        return function > 6 || frame.size() == 8;
    }
    const rezuz::Frame& frame = std::get<ServiceRequest>(request).frame;
    return frame.size() >= 4 && frame.front() == 0xAA && frame.back() == 0xAA &&
           frame[1] == frame.size();
}

void serve(Bus& bus, const std::vector<Request>& requests) {
    for (const Request& request : requests) {
        if (!wellFramed(request)) {
            __builtin_trap();
        }
        bus.answer(request, LineSettings{9600, std::nullopt});
        bus.afterAnswer();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // 0xAA as an address makes Modbus and service frames look alike.
    static const std::vector<std::uint8_t> kAddresses = {1, 5, 9, 0xAA};
    Bus bus(kAddresses, 1);
    for (std::uint8_t address : kAddresses) {
        bus.withDevice(address, [](rezuz::sim::Transmitter& device) { device.setLocked(false); });
    }
    RequestParser parser(kSilence);
    Clock::time_point now{};
    std::size_t pos = 0;
    // Each chunk: one control byte (low 5 bits: length; high 3 bits: pause
    // before it in ms), then that many bytes.
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        const std::size_t length = std::min<std::size_t>(control & 0x1F, size - pos);
        now += std::chrono::milliseconds(control >> 5);
        serve(bus, parser.endIfSilent(now));
        serve(bus, parser.feed(Bytes(data + pos, length), now));
        if (parser.heldBytes() >= RequestParser::kMaxModbusLength) {
            __builtin_trap();
        }
        pos += length;
    }
    serve(bus, parser.endIfSilent(now + 1s));
    if (parser.heldBytes() != 0) {
        __builtin_trap();
    }
    return 0;
}
