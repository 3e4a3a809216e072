// The transmitter as the tool sees it: its holding registers, its service
// commands, the Modbus function codes and the index tables shown in the
// combo boxes. Every sender and reader takes its numbers from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rezuz {

// Slave addresses. 0 is the Modbus broadcast address: every device obeys a
// broadcast write and none answers.
inline constexpr std::uint8_t kBroadcastAddress = 0;
inline constexpr std::uint8_t kMinAddress = 1;
inline constexpr std::uint8_t kMaxAddress = 247;

namespace function {
inline constexpr std::uint8_t kReadHolding = 0x03;
inline constexpr std::uint8_t kWriteMultiple = 0x10;
inline constexpr std::uint8_t kReadRefused = 0x83;   // 0x80 | read
inline constexpr std::uint8_t kWriteRefused = 0x90;  // 0x80 | write
}  // namespace function

// Holding registers, numbered as sent in the start-register field.
namespace reg {
inline constexpr std::uint16_t kMeasuredValue = 0;   // signed, tenths of a degree
inline constexpr std::uint16_t kParity = 1;          // parity index
inline constexpr std::uint16_t kAddress = 2;         // slave address
inline constexpr std::uint16_t kBaudRate = 3;        // baud-rate index
inline constexpr std::uint16_t kConfigLock = 4;      // lock / unlock code
inline constexpr std::uint16_t kForcedCurrent = 7;   // microamperes, 0xFFFF ends
inline constexpr std::uint16_t kColdJunction = 11;   // float, 11-12, degrees
inline constexpr std::uint16_t kExcitation = 13;     // float, 13-14, ohms
inline constexpr std::uint16_t kAdcSample = 15;      // int32, 15-16, microvolts
inline constexpr std::uint16_t kOutputCal4mA = 17;   // measured microamperes
inline constexpr std::uint16_t kOutputCal20mA = 18;  // measured microamperes
}  // namespace reg

inline constexpr std::uint16_t kLockValue = 0x0000;
// Factory unlock code; the tool reads the code it sends from a setting whose
// default is this value.
inline constexpr std::uint16_t kDefaultUnlockCode = 0xC4D9;
inline constexpr std::uint16_t kEndForcedCurrent = 0xFFFF;
inline constexpr float kExcitationReferenceOhms = 100.0F;
inline constexpr std::int32_t kAdcZeroMicrovolts = 0;
inline constexpr std::int32_t kAdcSpanMicrovolts = 50000;

// Service commands: frames bracketed by 0xAA with no address and no checksum.
namespace service {
inline constexpr std::uint8_t kDelimiter = 0xAA;
inline constexpr std::uint8_t kWriteSettings = 0x01;
inline constexpr std::uint8_t kReadSettings = 0x08;
inline constexpr std::uint8_t kReadColdJunction = 0x0B;
inline constexpr std::uint8_t kWriteOffset = 0x0C;
inline constexpr std::uint8_t kReadProcessValue = 0x0D;
// The settings-read reply carries a command byte of at most this value.
inline constexpr std::uint8_t kMaxSettingsReplyCommand = 8;
inline constexpr std::uint8_t kSettingsReplyLength = 9;  // AA 09 c type low(2) high(2) AA
inline constexpr std::uint8_t kFloatReplyLength = 8;     // AA 08 cmd value(4) AA
inline constexpr std::uint8_t kMinLength = 4;            // AA L cmd AA
// The settings write and the offset write are acknowledged by a writeReply
// naming these start registers and counts, which is all the tool checks.
inline constexpr std::uint16_t kSettingsWriteAckStart = 3;
inline constexpr std::uint8_t kSettingsWriteAckCount = 4;
inline constexpr std::uint16_t kOffsetWriteAckStart = 4;
inline constexpr std::uint8_t kOffsetWriteAckCount = 1;
}  // namespace service

// Input types, by the index sent in the settings frames.
inline constexpr std::array<std::string_view, 11> kInputTypeNames = {
    "TC_K", "TC_E", "TC_S", "TC_B", "TC_J", "TC_T", "TC_R", "TC_N", "Pt100", "Cu100", "Cu50"};
inline constexpr std::uint8_t kMaxInputType = kInputTypeNames.size() - 1;

// Line settings, by the index held in registers 1 and 3.
inline constexpr std::array<std::string_view, 3> kParityNames = {"Нет", "Неч", "Чёт"};
inline constexpr std::uint8_t kMaxParityIndex = kParityNames.size() - 1;
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2 };

inline constexpr std::array<std::uint32_t, 7> kBaudRates = {1200,  2400,  4800,  9600,
                                                            19200, 57600, 115200};
inline constexpr std::uint8_t kMaxBaudIndex = kBaudRates.size() - 1;

// Returns the index of baud in kBaudRates, or -1.
constexpr int baudIndexOf(std::uint32_t baud) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        if (kBaudRates[i] == baud) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Every device leaves the factory at 9600 baud, and the window starts there.
inline constexpr int kFactoryBaudIndex = baudIndexOf(9600);

}  // namespace rezuz
