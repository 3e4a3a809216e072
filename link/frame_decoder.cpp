/*
 * Turns raw frames into one line of readable text. describeFrame tells service frames (delimiter,
 * length byte equal to the size, closing AA) from Modbus frames, and the direction picks request
 * or reply decoding. Only the layouts the tool uses are decoded; anything else falls back to its
 * function code and byte count. registerName and exceptionText are public so other text can share
 * the same wording.
 */
#include "frame_decoder.h"

#include <cstdio>

#include "byte_codec.h"
#include "registers.h"

namespace rezuz {
namespace {

// Output longer than 159 characters is cut by snprintf.
std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Names at most eight registers and names each 32-bit pair once by its first register. With count
// 3 starting at kColdJunction, the text is "3 registers from N (cold junction, ...)" with the
// pair's second half left out. A range that starts on a second half names it by number.
std::string registerRange(std::uint16_t start, std::uint16_t count) {
    std::string text = format("%u register%s from %u (", count, count == 1 ? "" : "s", start);
    for (std::uint16_t i = 0; i < count && i < 8; ++i) {
        const std::uint16_t reg = static_cast<std::uint16_t>(start + i);
        // The 32-bit values take two registers; name each pair once.
        if (i > 0 && (reg == reg::kColdJunction + 1 || reg == reg::kExcitation + 1 ||
                      reg == reg::kAdcSample + 1)) {
            continue;
        }
        text += (i > 0 ? ", " : "") + registerName(reg);
    }
    return text + (count > 8 ? ", ...)" : ")");
}

std::string inputTypeName(std::uint8_t type) {
    return type <= kMaxInputType ? std::string(kInputTypeNames[type]) : format("type %u", type);
}

std::string describeModbusRequest(Bytes f) {
    const std::uint8_t address = f[0];
    const std::uint8_t function = f[1];
    // A read request is exactly 8 bytes: address, function, start, count and CRC.
    if (function == function::kReadHolding && f.size() == 8) {
        return format("device %u: read ", address) +
               registerRange(getU16BE(&f[2]), getU16BE(&f[4]));
    }
    // A write request is 9 bytes plus its byte count: address, function, start, count, the
    // byte-count byte, the data and a 2-byte CRC.
    if (function == function::kWriteMultiple && f.size() >= 9 && f.size() == 9u + f[6]) {
        const std::uint16_t start = getU16BE(&f[2]);
        const std::uint16_t count = getU16BE(&f[4]);
        std::string text = format("device %u: write ", address) + registerRange(start, count);
        const std::size_t n = f[6];
        // Four data bytes at the cold-junction or excitation register are shown as a float, and at
        // the ADC sample as signed microvolts.
        if (n == 4 && (start == reg::kColdJunction || start == reg::kExcitation)) {
            return text + format(" = %.4f", static_cast<double>(getFloatBE(&f[7])));
        }
        if (n == 4 && start == reg::kAdcSample) {
            return text + format(" = %d uV", static_cast<std::int32_t>(getU32BE(&f[7])));
        }
        text += " =";
        // Shows at most eight 16-bit values. The condition i + 1 < n skips an odd trailing byte.
        for (std::size_t i = 0; i + 1 < n && i < 16; i += 2) {
            text += format(" %u", getU16BE(&f[7 + i]));
        }
        if (start == reg::kConfigLock && n == 2) {
            text += getU16BE(&f[7]) == kLockValue ? " (lock)" : " (unlock code)";
        }
        if (address == kBroadcastAddress) {
            text += " (broadcast)";
        }
        return text;
    }
    return format("device %u: function 0x%02X, %zu bytes", address, function, f.size());
}

std::string describeModbusReply(Bytes f) {
    const std::uint8_t address = f[0];
    const std::uint8_t function = f[1];
    // A read reply is 5 bytes plus its byte count N, which is in f[2].
    if (function == function::kReadHolding && f.size() == 5u + f[2]) {
        std::string text = format("device %u: %u data bytes:", address, f[2]);
        for (std::size_t i = 0; i + 1 < f[2] && i < 16; i += 2) {
            const std::uint16_t v = getU16BE(&f[3 + i]);
            text += format(" %u (0x%04X)", v, v);
        }
        // Two data bytes are also shown as signed tenths: 0xFF38 is -200, shown as -20.0.
        if (f[2] == 2) {
            text += format(", as tenths %.1f", static_cast<std::int16_t>(getU16BE(&f[3])) / 10.0);
        }
        // Four bytes are shown both as a float and as an integer, since the reply does not say
        // which register they came from.
        if (f[2] == 4) {
            text += format(", as float %.4f, as int %d", static_cast<double>(getFloatBE(&f[3])),
                           static_cast<std::int32_t>(getU32BE(&f[3])));
        }
        return text;
    }
    if (function == function::kWriteMultiple && f.size() == 8) {
        return format("device %u: wrote ", address) +
               registerRange(getU16BE(&f[2]), getU16BE(&f[4]));
    }
    if ((function == function::kReadRefused || function == function::kWriteRefused) &&
        f.size() == 5) {
        return format("device %u: %s refused, code %u: ", address,
                      function == function::kReadRefused ? "read" : "write", f[2]) +
               exceptionText(function, f[2]);
    }
    return format("device %u: function 0x%02X, %zu bytes", address, function, f.size());
}

std::string describeService(Bytes f, FrameDirection direction) {
    const auto frame = parseServiceFrame(f);
    // The length byte must equal the real size, or the frame is reported as damaged.
    if (!frame || frame->length != f.size()) {
        return format("service frame, damaged or cut (%zu bytes)", f.size());
    }
    const std::uint8_t command = frame->command;
    if (direction == FrameDirection::Request) {
        switch (command) {
            case service::kReadSettings:
                return "service: read measurement settings";
            case service::kReadProcessValue:
                return "service: read process value";
            case service::kReadColdJunction:
                return "service: read cold-junction temperature";
            case service::kWriteSettings:
                if (frame->payload.size() == 5) {
                    return "service: write measurement settings " +
                           inputTypeName(frame->payload[0]) +
                           format(" %d..%d", frame->i16(1), frame->i16(3));
                }
                break;
            case service::kWriteOffset:
                if (frame->payload.size() == 2) {
                    return format("service: write input offset %.1f", frame->i16(0) / 10.0);
                }
                break;
            default:
                break;
        }
        return format("service: command 0x%02X, %zu payload bytes", command, frame->payload.size());
    }
    // A reply is tried as measurement settings first, then by its length as a float reply.
    if (const auto settings = parseSettings(*frame)) {
        return "service reply: measurement settings " + inputTypeName(settings->inputType) +
               format(" %d..%d", settings->low, settings->high);
    }
    if (frame->length == service::kFloatReplyLength) {
        const double value = frame->f32(0);
        if (command == service::kReadProcessValue) {
            return format("service reply: process value %.4f", value);
        }
        if (command == service::kReadColdJunction) {
            return format("service reply: cold junction %.4f", value);
        }
    }
    return format("service reply: command 0x%02X, %zu payload bytes", command,
                  frame->payload.size());
}

}  // namespace

std::string registerName(std::uint16_t r) {
    switch (r) {
        case reg::kMeasuredValue:
            return "measured value";
        case reg::kParity:
            return "parity";
        case reg::kAddress:
            return "address";
        case reg::kBaudRate:
            return "baud rate";
        case reg::kConfigLock:
            return "configuration lock";
        case reg::kForcedCurrent:
            return "forced current";
        case reg::kColdJunction:
            return "cold junction";
        case reg::kExcitation:
            return "excitation";
        case reg::kAdcSample:
            return "ADC sample";
        case reg::kOutputCal4mA:
            return "4 mA calibration";
        case reg::kOutputCal20mA:
            return "20 mA calibration";
        default:
            return format("register %u", r);
    }
}

std::string exceptionText(std::uint8_t function, std::uint8_t code) {
    switch (code) {
        // Code 1 reads differently by function: on a refused write it means the configuration is
        // locked.
        case 1:
            return function == function::kWriteRefused ? "configuration locked: unlock first"
                                                       : "function not supported";
        case 2:
            return "no such register";
        case 3:
            return "value refused";
        case 4:
            return "device failure";
        default:
            return format("exception code %u", code);
    }
}

// The service check comes before the 4-byte minimum, so a short service frame is not rejected as
// too short. A frame that starts with the delimiter but fails as a service frame is decoded as
// Modbus only if its CRC matches.
std::string describeFrame(Bytes f, FrameDirection direction) {
    if (f.empty()) {
        return "nothing";
    }
    // The closing byte is compared with 0xAA directly, while the opening byte is compared with
    // service::kDelimiter.
    if (f[0] == service::kDelimiter && f.size() >= 2 && f[1] == f.size() && f.back() == 0xAA) {
        return describeService(f, direction);
    }
    if (f.size() < 4) {
        return format("%zu bytes, too short for a frame", f.size());
    }
    const bool crcOk = crcMatches(f);
    if (!crcOk && f[0] == service::kDelimiter) {
        return format("%zu bytes that are no frame (a damaged service frame or noise)", f.size());
    }
    std::string text =
        direction == FrameDirection::Request ? describeModbusRequest(f) : describeModbusReply(f);
    // A Modbus frame with a wrong checksum is still described, with a tag added at the end.
    if (!crcOk) {
        text += " [checksum wrong]";
    }
    return text;
}

}  // namespace rezuz
