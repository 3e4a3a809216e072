/*
 * Turns bytes into a ParsedFrame. parseFrame first chooses between service framing and Modbus
 * framing, using the answered request to settle bytes that fit both. A service frame has its
 * command read into a Meaning and a value. A Modbus frame gets its address, function and checksum,
 * and its fields are read only when frameLength, with the default rule, gives exactly its size. A
 * writeReply that answers a service write records which write it acknowledges.
 */
#include "frame_parser.h"

#include "byte_codec.h"
#include "registers.h"

namespace rezuz {
namespace {

using Kind = ParsedFrame::Kind;

Kind modbusKind(std::uint8_t function, FrameDirection direction) {
    // This is called only after frameLength, with the default rule, found the length. So a request
    // here is function 3 or 16, and a reply is 3, 16 or one of the two refusals.
    if (direction == FrameDirection::Request) {
        return function == function::kReadHolding ? Kind::ReadRequest : Kind::WriteRequest;
    }
    switch (function) {
        case function::kReadHolding:
            return Kind::ReadReply;
        case function::kWriteMultiple:
            return Kind::WriteReply;
        default:
            return Kind::ExceptionReply;
    }
}

void readWrittenValues(ParsedFrame& p) {
    const Frame& d = p.data;
    // Four bytes at kColdJunction or kExcitation are a big-endian float, and four bytes at
    // kAdcSample are a signed microvolt count. Any other write is kept as big-endian words, with
    // an odd trailing byte dropped.
    if (d.size() == 4 && (p.start == reg::kColdJunction || p.start == reg::kExcitation)) {
        p.written = ParsedFrame::Written::Float;
        p.writtenNumber = getFloatBE(&d[0]);
        return;
    }
    if (d.size() == 4 && p.start == reg::kAdcSample) {
        p.written = ParsedFrame::Written::Microvolts;
        p.writtenNumber = static_cast<std::int32_t>(getU32BE(&d[0]));
        return;
    }
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        p.words.push_back(getU16BE(&d[i]));
    }
    // A single word written to kConfigLock locks when it equals kLockValue; any other value counts
    // as not locking.
    if (p.start == reg::kConfigLock && p.words.size() == 1) {
        p.locks = p.words[0] == kLockValue;
    }
}

ParsedFrame::Meaning requestMeaning(const ServiceFrame& frame) {
    using Meaning = ParsedFrame::Meaning;
    switch (frame.command) {
        case service::kReadSettings:
            return Meaning::ReadSettings;
        case service::kReadProcessValue:
            return Meaning::ReadProcessValue;
        case service::kReadColdJunction:
            return Meaning::ReadColdJunction;
        case service::kWriteSettings:
            // A write whose payload is not the expected 5 or 2 bytes stays Other.
            return frame.payload.size() == 5 ? Meaning::WriteSettings : Meaning::Other;
        case service::kWriteOffset:
            return frame.payload.size() == 2 ? Meaning::WriteOffset : Meaning::Other;
        default:
            return Meaning::Other;
    }
}

ParsedFrame::Meaning replyMeaning(const ServiceFrame& frame) {
    using Meaning = ParsedFrame::Meaning;
    // Replies are told apart by length first. Any reply of the settings length is Settings
    // whatever its command; a reply of the float length is named by its command.
    if (frame.length == service::kSettingsReplyLength) {
        return Meaning::Settings;
    }
    if (frame.length == service::kFloatReplyLength) {
        if (frame.command == service::kReadProcessValue) {
            return Meaning::ProcessValue;
        }
        if (frame.command == service::kReadColdJunction) {
            return Meaning::ColdJunction;
        }
    }
    return Meaning::Other;
}

void readServiceMeaning(ParsedFrame& p, FrameDirection direction) {
    using Meaning = ParsedFrame::Meaning;
    const ServiceFrame& frame = *p.service;
    p.meaning = direction == FrameDirection::Request ? requestMeaning(frame) : replyMeaning(frame);
    switch (p.meaning) {
        case Meaning::WriteSettings:
        case Meaning::Settings:
            // The settings write carries the settings reply's layout.
            p.settings = parseSettings(frame);
            break;
        case Meaning::WriteOffset:
            // The offset travels as a signed count of tenths, so -15 gives -1.5.
            p.number = frame.i16(0) / 10.0;
            break;
        case Meaning::ProcessValue:
        case Meaning::ColdJunction:
            p.number = frame.f32(0);
            break;
        default:
            break;
    }
}

void readModbusFields(Bytes f, ParsedFrame& p) {
    // These indexes rely on parseFrame having matched the size to the layout. A write request of 9
    // + N bytes yields N data bytes from byte 7, and a read reply yields its data from byte 3;
    // both stop before the checksum.
    switch (p.kind) {
        case Kind::ReadRequest:
        case Kind::WriteReply:
            p.start = getU16BE(&f[2]);
            p.count = getU16BE(&f[4]);
            break;
        case Kind::WriteRequest:
            p.start = getU16BE(&f[2]);
            p.count = getU16BE(&f[4]);
            p.data.assign(f.begin() + 7, f.end() - 2);
            readWrittenValues(p);
            break;
        case Kind::ReadReply:
            p.data.assign(f.begin() + 3, f.end() - 2);
            break;
        case Kind::ExceptionReply:
            p.exceptionCode = f[2];
            break;
        default:
            break;
    }
}

// The service write a request is, if it is one: its reply is a writeReply.
std::optional<std::uint8_t> serviceWrite(Bytes request) {
    if (!isWholeServiceFrame(request)) {
        return std::nullopt;
    }
    // The command byte follows AA and L.
    const std::uint8_t command = request[2];
    if (command == service::kWriteSettings || command == service::kWriteOffset) {
        return command;
    }
    return std::nullopt;
}

// A reply to a Modbus request, or to a service write, is a Modbus frame even
// when its bytes look like a service frame (device 170's start with AA).
bool answeredInModbus(Bytes answered) {
    // With no known request, a whole service frame is taken as a service frame.
    return !answered.empty() && (!isWholeServiceFrame(answered) || serviceWrite(answered));
}

}  // namespace

bool isWholeServiceFrame(Bytes f) {
    // Example: AA 04 01 AA is whole, because L equals the size and the first and last bytes are
    // AA.
    return f.size() >= service::kMinLength && f[0] == service::kDelimiter && f[1] == f.size() &&
           f.back() == service::kDelimiter;
}

ParsedFrame parseFrame(Bytes f, FrameDirection direction, Bytes answered) {
    ParsedFrame p;
    p.size = f.size();
    // An empty input returns with only its size set.
    if (f.empty()) {
        return p;
    }
    if (isWholeServiceFrame(f) && !answeredInModbus(answered)) {
        p.kind = Kind::Service;
        p.service = parseServiceFrame(f);
        readServiceMeaning(p, direction);
        return p;
    }
    p.kind = Kind::ModbusUnknown;
    p.address = f[0];
    p.function = f.size() > 1 ? f[1] : 0;
    // The checksum is recorded but does not decide the kind, so a frame with a bad checksum still
    // has its fields read.
    p.checksumOk = crcMatches(f);
    const FrameLength length = frameLength(f, Framing::Modbus, direction);
    // A cut or overlong frame, or one whose function is not read, stays ModbusUnknown with only
    // its address, function and checksum set.
    if (!length.known() || length.bytes != f.size()) {
        return p;
    }
    p.kind = modbusKind(p.function, direction);
    readModbusFields(f, p);
    if (p.kind == Kind::WriteReply) {
        p.acknowledgedCommand = serviceWrite(answered);
    }
    return p;
}

}  // namespace rezuz
