// Requests as the simulator hears them on the line, after the parser has
// framed them: a Modbus RTU frame whose checksum is right, or a service
// frame AA L cmd payload AA.
#pragma once

#include <cstdint>
#include <variant>

#include "frames.h"
#include "registers.h"

namespace rezuz::sim {

struct ModbusRequest {
    Frame frame;  // the whole frame, checksum included and already checked

    std::uint8_t address() const { return frame[0]; }
    std::uint8_t function() const { return frame[1]; }
    bool isBroadcast() const { return address() == kBroadcastAddress; }
};

struct ServiceRequest {
    Frame frame;  // AA L cmd payload AA

    std::uint8_t command() const { return frame[2]; }
    Bytes payload() const { return Bytes(frame).subspan(3, frame.size() - 4); }
};

using Request = std::variant<ModbusRequest, ServiceRequest>;

}  // namespace rezuz::sim
