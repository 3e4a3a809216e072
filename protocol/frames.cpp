/*
 * Builds the frames the tool sends and takes apart the ones it receives. Modbus requests go
 * through readRequest or writeRequest. These lay out address, function, big-endian start and count
 * (plus a byte count and data for writes) and finish with appendCrc; each named request fixes the
 * register and count. Service frames are a delimiter, total length, command, a little-endian
 * payload and a closing delimiter, with no checksum. The parse functions check only the function
 * code and that enough bytes are present; crcMatches tests the checksum separately.
 */
#include "frames.h"

#include <array>

#include "byte_codec.h"
#include "crc16.h"
#include "registers.h"

namespace rezuz {

namespace {

constexpr std::size_t kCrcSize = 2;

// A single register is still written with the multiple-write function and a count of 1.
Frame writeSingle(std::uint8_t address, std::uint16_t reg, std::uint16_t value) {
    const std::array<std::uint16_t, 1> values{value};
    return writeRequest(address, reg, values);
}

// The high word goes to the lower register: 0x00012345 is written as 0x0001, then 0x2345.
Frame writeU32(std::uint8_t address, std::uint16_t reg, std::uint32_t value) {
    const std::array<std::uint16_t, 2> values{static_cast<std::uint16_t>(value >> 16),
                                              static_cast<std::uint16_t>(value)};
    return writeRequest(address, reg, values);
}

}  // namespace

void appendCrc(Frame& frame) {
    // The checksum covers every byte already in the frame, so it must be appended last and only
    // once.
    const std::uint16_t crc = crc16Modbus(frame.data(), frame.size());
    // The low byte of the checksum comes first on the wire.
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool crcMatches(Bytes frame) {
    // At least one body byte must come before the two checksum bytes.
    if (frame.size() < kCrcSize + 1) {
        return false;
    }
    const std::size_t body = frame.size() - kCrcSize;
    const std::uint16_t crc = crc16Modbus(frame.data(), body);
    return frame[body] == static_cast<std::uint8_t>(crc) &&
           frame[body + 1] == static_cast<std::uint8_t>(crc >> 8);
}

Frame readRequest(std::uint8_t address, std::uint16_t start, std::uint16_t count) {
    // Six header bytes plus the two checksum bytes make every read request 8 bytes long.
    Frame frame(6);
    frame[0] = address;
    frame[1] = function::kReadHolding;
    putU16BE(&frame[2], start);
    putU16BE(&frame[4], count);
    appendCrc(frame);
    return frame;
}

Frame writeRequest(std::uint8_t address, std::uint16_t start,
                   std::span<const std::uint16_t> values) {
    // Seven header bytes plus two per value: three values give 13 bytes, and 15 once the checksum
    // is added.
    Frame frame(7 + 2 * values.size());
    frame[0] = address;
    frame[1] = function::kWriteMultiple;
    putU16BE(&frame[2], start);
    putU16BE(&frame[4], static_cast<std::uint16_t>(values.size()));
    frame[6] = static_cast<std::uint8_t>(2 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        putU16BE(&frame[7 + 2 * i], values[i]);
    }
    appendCrc(frame);
    return frame;
}

Frame serviceFrame(std::uint8_t command, Bytes payload) {
    Frame frame;
    frame.reserve(payload.size() + service::kMinLength);
    frame.push_back(service::kDelimiter);
    // The length byte counts the whole frame, payload plus kMinLength, which is the total that
    // parseServiceFrame reads back from frame[1].
    frame.push_back(static_cast<std::uint8_t>(payload.size() + service::kMinLength));
    frame.push_back(command);
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(service::kDelimiter);
    return frame;
}

Frame readLineRequest(std::uint8_t address) {
    return readRequest(address, reg::kParity, 3);
}

Frame writeLineRequest(std::uint8_t address, std::uint8_t parityIndex, std::uint8_t baudIndex) {
    // Registers 1-3 in one write; the current address is written back unchanged.
    const std::array<std::uint16_t, 3> values{parityIndex, address, baudIndex};
    return writeRequest(address, reg::kParity, values);
}

Frame changeAddressRequest(std::uint8_t oldAddress, std::uint8_t newAddress) {
    return writeSingle(oldAddress, reg::kAddress, newAddress);
}

Frame readTemperatureRequest(std::uint8_t address) {
    return readRequest(address, reg::kMeasuredValue, 1);
}

Frame readSettingsRequest() {
    return serviceFrame(service::kReadSettings);
}

Frame writeSettingsRequest(std::uint8_t inputType, std::uint16_t low, std::uint16_t high) {
    // Payload layout: input type, then low and high as little-endian 16-bit values, 5 bytes in
    // all. parseSettings reads back the same offsets 1 and 3.
    std::array<std::uint8_t, 5> payload{inputType};
    putU16LE(&payload[1], low);
    putU16LE(&payload[3], high);
    return serviceFrame(service::kWriteSettings, payload);
}

Frame processValueRequest() {
    return serviceFrame(service::kReadProcessValue);
}

Frame writeOffsetRequest(std::uint16_t offsetTenths) {
    std::array<std::uint8_t, 2> payload{};
    putU16LE(payload.data(), offsetTenths);
    return serviceFrame(service::kWriteOffset, payload);
}

Frame readAdcRequest(std::uint8_t address) {
    return readRequest(address, reg::kAdcSample, 2);
}

Frame adcPointRequest(std::uint8_t address, std::int32_t microvolts) {
    // A negative reading is sent as its two's-complement 32-bit pattern, split into two registers.
    return writeU32(address, reg::kAdcSample, static_cast<std::uint32_t>(microvolts));
}

Frame readExcitationRequest(std::uint8_t address) {
    return readRequest(address, reg::kExcitation, 2);
}

Frame readColdJunctionRequest(std::uint8_t address) {
    return readRequest(address, reg::kColdJunction, 2);
}

Frame calibrateExcitationRequest(std::uint8_t address) {
    // The float's bit pattern, not a converted integer, goes into the two registers, high word
    // first.
    return writeU32(address, reg::kExcitation,
                    std::bit_cast<std::uint32_t>(kExcitationReferenceOhms));
}

Frame correctColdJunctionRequest(std::uint8_t address, float degrees) {
    return writeU32(address, reg::kColdJunction, std::bit_cast<std::uint32_t>(degrees));
}

Frame lockRequest(std::uint8_t address) {
    return writeSingle(address, reg::kConfigLock, kLockValue);
}

Frame unlockRequest(std::uint8_t address, std::uint16_t unlockCode) {
    return writeSingle(address, reg::kConfigLock, unlockCode);
}

Frame forceCurrentRequest(std::uint8_t address, std::uint16_t microamps) {
    return writeSingle(address, reg::kForcedCurrent, microamps);
}

Frame outputCalibrationRequest(std::uint8_t address, std::uint16_t pointRegister,
                               std::uint16_t microamps) {
    return writeSingle(address, pointRegister, microamps);
}

Frame coldJunctionStatusRequest() {
    return serviceFrame(service::kReadColdJunction);
}

std::uint16_t ReadReply::u16(std::size_t reg) const {
    // reg counts registers from the first one returned, at two data bytes each: u16(1) reads
    // data[2] and data[3].
    return getU16BE(&data[2 * reg]);
}
std::uint32_t ReadReply::u32(std::size_t reg) const {
    return getU32BE(&data[2 * reg]);
}
float ReadReply::f32(std::size_t reg) const {
    return getFloatBE(&data[2 * reg]);
}

std::optional<ReadReply> parseReadReply(Bytes frame) {
    // The frame must cover its byte count N plus address, function, count and checksum; N 4 needs
    // 9 bytes. Extra trailing bytes are ignored.
    if (frame.size() < 5 || frame[1] != function::kReadHolding ||
        frame.size() < std::size_t{frame[2]} + 5) {
        return std::nullopt;
    }
    const Bytes data = frame.subspan(3, frame[2]);
    return ReadReply{frame[0], frame[2], Frame(data.begin(), data.end())};
}

std::optional<WriteReply> parseWriteReply(Bytes frame) {
    // Only the function code and the 8-byte minimum are checked; the echoed start and count are
    // returned as they are.
    if (frame.size() < 8 || frame[1] != function::kWriteMultiple) {
        return std::nullopt;
    }
    return WriteReply{frame[0], getU16BE(&frame[2]), getU16BE(&frame[4])};
}

std::optional<ExceptionReply> parseExceptionReply(Bytes frame) {
    // Both refused function codes are accepted; frame[2] carries the exception code.
    if (frame.size() < 5 ||
        (frame[1] != function::kReadRefused && frame[1] != function::kWriteRefused)) {
        return std::nullopt;
    }
    return ExceptionReply{frame[0], frame[1], frame[2]};
}

std::int16_t ServiceFrame::i16(std::size_t offset) const {
    // Service payload values are little-endian, unlike the big-endian Modbus registers.
    return static_cast<std::int16_t>(getU16LE(&payload[offset]));
}
float ServiceFrame::f32(std::size_t offset) const {
    return getFloatLE(&payload[offset]);
}

bool startsWithServiceFrame(Bytes frame) {
    if (frame.size() < service::kMinLength || frame[0] != service::kDelimiter) {
        return false;
    }
    const std::size_t length = frame[1];
    // The frame only has to contain the announced length, so bytes after the closing delimiter are
    // allowed. The lower bound keeps length - kMinLength in parseServiceFrame from wrapping.
    return length >= service::kMinLength && length <= frame.size() &&
           frame[length - 1] == service::kDelimiter;
}

std::optional<ServiceFrame> parseServiceFrame(Bytes frame) {
    if (!startsWithServiceFrame(frame)) {
        return std::nullopt;
    }
    const std::size_t length = frame[1];
    // The payload starts after delimiter, length and command, and excludes the closing delimiter.
    const Bytes payload = frame.subspan(3, length - service::kMinLength);
    return ServiceFrame{frame[1], frame[2], Frame(payload.begin(), payload.end())};
}

std::optional<MeasurementSettings> parseSettings(const ServiceFrame& frame) {
    // Only a frame of the settings reply length is read; its command byte fills the first field.
    if (frame.length != service::kSettingsReplyLength) {
        return std::nullopt;
    }
    return MeasurementSettings{frame.command, frame.payload[0], frame.i16(1), frame.i16(3)};
}

}  // namespace rezuz
