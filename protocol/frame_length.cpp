/*
 * Works out a frame's length from its first bytes, for either framing and either direction. The
 * answer is NeedMore until the header has arrived, then Known, UntilSilence or NoFrame. A
 * LengthRule narrows which announced lengths are taken. frameIntact checks a complete frame, and
 * expectedReplyLength predicts the size of the reply a request gets.
 */
#include "frame_length.h"

#include "byte_codec.h"
#include "registers.h"

namespace rezuz {
namespace {

using State = FrameLength::State;

constexpr FrameLength needMore() {
    return {State::NeedMore, 0};
}
constexpr FrameLength noFrame() {
    return {State::NoFrame, 0};
}
constexpr FrameLength known(std::size_t bytes) {
    return {State::Known, bytes};
}

// addr fn ... crc(2): the address, function and checksum around the data.
constexpr std::size_t kReadReplyOverhead = 5;     // addr 03 N data(N) crc(2)
constexpr std::size_t kWriteRequestOverhead = 9;  // addr 10 start(2) count(2) N data(N) crc(2)
constexpr std::size_t kFixedRequestLength = 8;    // addr fn field(2) field(2) crc(2)
constexpr std::size_t kWriteReplyLength = 8;      // addr 10 start(2) count(2) crc(2)
constexpr std::size_t kExceptionReplyLength = 5;  // addr 8x code crc(2)

// A null rule takes every value.
bool accepts(bool (*rule)(std::size_t), std::size_t value) {
    return rule == nullptr || rule(value);
}

FrameLength serviceLength(Bytes head, const LengthRule& rule) {
    if (head.empty()) {
        return needMore();
    }
    if (head[0] != service::kDelimiter) {
        return noFrame();
    }
    if (head.size() < 2) {
        return needMore();
    }
    const std::size_t length = head[1];
    // An L below kMinLength cannot hold AA L cmd AA. Known relies on L alone; the closing
    // delimiter is checked later by frameIntact.
    if (length < service::kMinLength || !accepts(rule.serviceLength, length)) {
        return noFrame();
    }
    return known(length);
}

FrameLength modbusReplyLength(Bytes head, const LengthRule& rule) {
    if (head.size() < 2) {
        return needMore();
    }
    // The address byte of a reply is not checked; the function byte alone names the layout.
    switch (head[1]) {
        case function::kReadHolding: {
            if (head.size() < 3) {
                return needMore();
            }
            const std::size_t byteCount = head[2];
            // Example: 05 03 04 gives 4 + 5 = 9 bytes. A byte count of 252 or more would go past
            // 256 bytes and is refused.
            if (byteCount + kReadReplyOverhead > kMaxModbusFrame ||
                !accepts(rule.readByteCount, byteCount)) {
                return noFrame();
            }
            return known(byteCount + kReadReplyOverhead);
        }
        case function::kWriteMultiple:
            return known(kWriteReplyLength);
        case function::kReadRefused:
        case function::kWriteRefused:
            return known(kExceptionReplyLength);
        // Only the read and write functions and their two refusals are taken as replies.
        default:
            return noFrame();
    }
}

// Functions 15 and 16 carry the count of their data bytes in byte 6.
bool countsItsBytes(std::uint8_t function) {
    return function == 15 || function == function::kWriteMultiple;
}

// Functions 1 to 6 name one address and one count or value.
bool fixedLengthRequest(std::uint8_t function) {
    return function >= 1 && function <= 6;
}

FrameLength modbusRequestLength(Bytes head, const LengthRule& rule) {
    if (head.empty()) {
        return needMore();
    }
    if (head[0] > kMaxAddress) {
        return noFrame();
    }
    if (head.size() < 2) {
        return needMore();
    }
    const std::uint8_t function = head[1];
    const bool spoken = function == function::kReadHolding || function == function::kWriteMultiple;
    // Without anyModbusFunction only functions 3 and 16 get past this check: 3 has a fixed length
    // and 16 counts its bytes.
    if (function == 0 || function >= 0x80 || (!spoken && !rule.anyModbusFunction)) {
        return noFrame();  // 0 is no function; 0x80 and up are replies
    }
    if (fixedLengthRequest(function)) {
        return known(kFixedRequestLength);
    }
    // Functions 7 to 14 and 17 to 0x7F get this far only with anyModbusFunction, and they end at a
    // silence.
    if (!countsItsBytes(function)) {
        return {State::UntilSilence, 0};
    }
    if (head.size() < kLengthHeader) {
        return needMore();
    }
    // Example: 01 10 00 05 00 02 04 gives 9 + 4 = 13 bytes. A byte 6 above 247 would go past 256
    // bytes and gives NoFrame.
    const std::size_t length = kWriteRequestOverhead + head[6];
    return length > kMaxModbusFrame ? noFrame() : known(length);
}

}  // namespace

FrameLength replyLength(Bytes head, Framing framing, const LengthRule& rule) {
    return framing == Framing::Service ? serviceLength(head, rule) : modbusReplyLength(head, rule);
}

FrameLength requestLength(Bytes head, Framing framing, const LengthRule& rule) {
    return framing == Framing::Service ? serviceLength(head, rule)
                                       : modbusRequestLength(head, rule);
}

FrameLength frameLength(Bytes head, Framing framing, FrameDirection direction,
                        const LengthRule& rule) {
    return direction == FrameDirection::Request ? requestLength(head, framing, rule)
                                                : replyLength(head, framing, rule);
}

bool frameIntact(Bytes frame, Framing framing) {
    // No checksum is checked for service frames, only the size, L and the closing delimiter.
    if (framing == Framing::Modbus) {
        return crcMatches(frame);
    }
    return frame.size() >= service::kMinLength && frame[1] == frame.size() &&
           frame.back() == service::kDelimiter;
}

std::size_t expectedReplyLength(Bytes r) {
    // A service request is recognised by AA and an L equal to its size; its closing delimiter is
    // not checked here. Any command other than the two reads is answered by an 8-byte writeReply.
    if (r.size() >= service::kMinLength && r[0] == service::kDelimiter && r[1] == r.size()) {
        switch (r[2]) {
            case service::kReadSettings:
                return service::kSettingsReplyLength;
            case service::kReadProcessValue:
            case service::kReadColdJunction:
                return service::kFloatReplyLength;
            default:
                return kWriteReplyLength;  // the writes are acknowledged by a writeReply
        }
    }
    // A request shorter than a fixed request, or one sent to the broadcast address, expects no
    // reply.
    if (r.size() < kFixedRequestLength || r[0] == kBroadcastAddress) {
        return 0;
    }
    if (r[1] == function::kReadHolding) {
        // Reading 2 registers expects 5 + 2 × 2 = 9 bytes. Every other function expects the 8-byte
        // writeReply.
        return kReadReplyOverhead + 2u * getU16BE(&r[4]);
    }
    return kWriteReplyLength;
}

}  // namespace rezuz
