// Frames the tool sends and the reply layouts it reads.
//
// Modbus RTU: readRequest  addr 03 start(2) count(2) crc(2)
//             readReply    addr 03 N data(N) crc(2)
//             writeRequest addr 10 start(2) count(2) N data(N) crc(2)
//             writeReply   addr 10 start(2) count(2) crc(2)
//             exceptionReply addr 83|90 code crc(2)
// Service frame: AA L cmd payload(L-4) AA, no address, no checksum; L counts
// both AA bytes.
//
// Builders return the whole frame, checksum appended, ready for one Write.
// Readers check only the layout (length, function byte) of the frame at the
// front of the bytes they are given and ignore any bytes behind it, as a
// take may carry bytes that came in after the frame; whether a received
// frame is complete and its checksum right is the receive assembly's job,
// and crcMatches answers it for a whole frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rezuz {

using Frame = std::vector<std::uint8_t>;
using Bytes = std::span<const std::uint8_t>;

// Generic layouts.
Frame readRequest(std::uint8_t address, std::uint16_t start, std::uint16_t count);
Frame writeRequest(std::uint8_t address, std::uint16_t start,
                   std::span<const std::uint16_t> values);
Frame serviceFrame(std::uint8_t command, Bytes payload = {});
void appendCrc(Frame& frame);
// True when the last two bytes are the checksum of the bytes before them.
bool crcMatches(Bytes frame);

// One builder per request the tool sends, by request code.
Frame readLineRequest(std::uint8_t address);  // 0
Frame writeLineRequest(std::uint8_t address, std::uint8_t parityIndex,
                       std::uint8_t baudIndex);                                // 1
Frame changeAddressRequest(std::uint8_t oldAddress, std::uint8_t newAddress);  // 2
Frame readTemperatureRequest(std::uint8_t address);  // bus-search probe and 5
Frame readSettingsRequest();                         // 3
Frame writeSettingsRequest(std::uint8_t inputType, std::uint16_t low, std::uint16_t high);  // 4
Frame processValueRequest();                                                                // 7
Frame writeOffsetRequest(std::uint16_t offsetTenths);                                       // 8
Frame readAdcRequest(std::uint8_t address);                                                 // 10
Frame adcPointRequest(std::uint8_t address, std::int32_t microvolts);      // 11, 12
Frame readExcitationRequest(std::uint8_t address);                         // 13
Frame readColdJunctionRequest(std::uint8_t address);                       // 14
Frame calibrateExcitationRequest(std::uint8_t address);                    // 15
Frame correctColdJunctionRequest(std::uint8_t address, float degrees);     // 16
Frame lockRequest(std::uint8_t address);                                   // 17
Frame unlockRequest(std::uint8_t address, std::uint16_t unlockCode);       // 18
Frame forceCurrentRequest(std::uint8_t address, std::uint16_t microamps);  // 19, 20, 22, 23
Frame outputCalibrationRequest(std::uint8_t address, std::uint16_t pointRegister,
                               std::uint16_t microamps);  // 21
Frame coldJunctionStatusRequest();                        // 24

// Reply readers: nullopt when the bytes do not have the layout. The results
// own copies of their bytes, so they outlive the buffer they were read from.
struct ReadReply {
    std::uint8_t address;
    std::uint8_t byteCount;  // N
    Frame data;              // N bytes, registers big-endian

    std::uint16_t u16(std::size_t reg) const;
    std::int16_t i16(std::size_t reg) const { return static_cast<std::int16_t>(u16(reg)); }
    // Two registers from reg on, high register first.
    std::uint32_t u32(std::size_t reg) const;
    std::int32_t i32(std::size_t reg) const { return static_cast<std::int32_t>(u32(reg)); }
    float f32(std::size_t reg) const;
};
std::optional<ReadReply> parseReadReply(Bytes frame);

struct WriteReply {
    std::uint8_t address;
    std::uint16_t start;
    std::uint16_t count;
    // The tool compares only the low bytes of the two fields.
    std::uint8_t startLow() const { return static_cast<std::uint8_t>(start); }
    std::uint8_t countLow() const { return static_cast<std::uint8_t>(count); }
};
std::optional<WriteReply> parseWriteReply(Bytes frame);

struct ExceptionReply {
    std::uint8_t address;
    std::uint8_t function;  // 0x83 refused read, 0x90 refused write
    std::uint8_t code;
};
std::optional<ExceptionReply> parseExceptionReply(Bytes frame);

struct ServiceFrame {
    std::uint8_t length;  // L, both AA bytes included
    std::uint8_t command;
    Frame payload;  // L - 4 bytes, little-endian values

    std::int16_t i16(std::size_t offset) const;
    float f32(std::size_t offset) const;
};
// True when the bytes start with AA and their L byte, at least 4 and within
// the bytes, points to a closing AA.
bool startsWithServiceFrame(Bytes frame);
std::optional<ServiceFrame> parseServiceFrame(Bytes frame);

// Measurement settings carried by the 0x08 reply and the 0x01 request.
struct MeasurementSettings {
    std::uint8_t command;
    std::uint8_t inputType;
    std::int16_t low;
    std::int16_t high;
};
std::optional<MeasurementSettings> parseSettings(const ServiceFrame& frame);

}  // namespace rezuz
