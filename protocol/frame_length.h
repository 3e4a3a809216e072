// How long a frame is, worked out from its first bytes: the one place that
// knows the layouts' lengths. As a Modbus RTU receiver does, it takes three
// steps over what has arrived: the function byte names the layout, the
// layout's header (a byte count, a service frame's L) gives the rest, and
// the caller then waits for the missing bytes.
//
// The same first bytes can start a Modbus frame and a service frame (device
// 170 is 0xAA, the service delimiter), so the caller says which framing it
// reads; a reader that does not know tries both.
//
// Each caller keeps its own acceptance rule: the receive check takes only
// the lengths some request reads, a trace or the traffic log any valid frame,
// the simulator any request a Modbus master may send.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames.h"

namespace rezuz {

enum class Framing : std::uint8_t { Modbus, Service };
enum class FrameDirection : std::uint8_t { Request, Reply };

// What the first bytes of a frame tell of its length.
struct FrameLength {
    enum class State : std::uint8_t {
        NeedMore,      // the header has not all arrived
        Known,         // the frame is `bytes` long; more of it may still be missing
        UntilSilence,  // a request whose function does not tell: it ends at a pause
        NoFrame,       // no accepted frame starts here
    };
    State state = State::NoFrame;
    std::size_t bytes = 0;

    bool known() const { return state == State::Known; }
    bool operator==(const FrameLength&) const = default;
};

// The most header bytes any layout needs before its length is known: a
// function-16 request names its data bytes in byte 6.
inline constexpr std::size_t kLengthHeader = 7;
// A Modbus RTU frame is at most 256 bytes.
inline constexpr std::size_t kMaxModbusFrame = 256;

// Which announced lengths a reader takes. The default takes every frame of
// the layouts: any readReply byte count that fits a Modbus frame, any service
// length from the shortest frame (AA L cmd AA) on.
struct LengthRule {
    bool (*readByteCount)(std::size_t count) = nullptr;   // readReply N; null: any
    bool (*serviceLength)(std::size_t length) = nullptr;  // service L; null: any
    // Requests of functions the tool never sends (1-6 but 3, 15, others)
    // are taken too: a device's parser hears every master.
    bool anyModbusFunction = false;
};

// The reply layouts: readReply (addr 03 N data crc), writeReply (8 bytes),
// exceptionReply (addr 83|90 code crc); service frames AA L ... AA.
FrameLength replyLength(Bytes head, Framing framing, const LengthRule& rule = {});
// The request layouts: readRequest (8 bytes), writeRequest (9 + N); service
// frames AA L ... AA.
FrameLength requestLength(Bytes head, Framing framing, const LengthRule& rule = {});
// The length in the given direction.
FrameLength frameLength(Bytes head, Framing framing, FrameDirection direction,
                        const LengthRule& rule = {});

// True when the whole frame is intact: its checksum (Modbus) or its closing
// delimiter (service) is right.
bool frameIntact(Bytes frame, Framing framing);

// The length of the reply a request gets when the device agrees: a read
// names its register count, a write and the two service writes are answered
// by a writeReply, the service reads by their replies. 0 for a broadcast,
// which nobody answers, and for bytes that are no request.
std::size_t expectedReplyLength(Bytes request);

}  // namespace rezuz
