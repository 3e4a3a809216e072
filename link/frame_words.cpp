/*
 * Turns raw link frames into one-line Russian descriptions and finds the slave address a frame
 * names. describeFrameRu first checks for a service frame: a delimiter at both ends and a length
 * byte equal to the frame size. Otherwise it needs the length the Modbus header announces for the
 * given direction, and then a matching CRC. Only then does it hand the frame to the request or
 * reply formatter, which may read every byte that length covers. Every text is built through
 * format, so no single piece exceeds its 200-character buffer.
 */
#include "frame_words.h"

#include <cstdio>

#include "byte_codec.h"
#include "frames.h"
#include "registers.h"

namespace rezuz {
namespace {

// snprintf cuts longer text at 199 characters and always ends it with a terminator, so the
// returned string is never unbounded.
std::string format(const char* pattern, auto... values) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string registerSpan(std::uint16_t start, std::uint16_t count) {
    // A count of 0 or 1 shows one register; start 0x0010 with count 3 gives "0x0010..0x0012".
    if (count <= 1) {
        return format("0x%04X", start);
    }
    return format("0x%04X..0x%04X", start, static_cast<unsigned>(start + count - 1));
}

std::string inputType(std::uint8_t type) {
    // A type past the name table is shown by number instead of indexing outside the table.
    return type <= kMaxInputType ? std::string(kInputTypeNames[type]) : format("тип %u", type);
}

std::string parityName(std::uint8_t index) {
    return index <= kMaxParityIndex ? std::string(kParityNames[index]) : format("? (%u)", index);
}

std::string baudName(std::uint8_t index) {
    // An index past kBaudRates prints "? (n)" rather than reading outside the array.
    return index < kBaudRates.size() ? format("%u", kBaudRates[index]) : format("? (%u)", index);
}

// The length a Modbus header announces, for a frame of the given direction;
// 0 when the header fits no layout.
std::size_t announcedLength(Bytes f, FrameDirection direction) {
    if (f.size() < 2) {
        return 0;
    }
    const std::uint8_t fn = f[1];
    if (direction == FrameDirection::Request) {
        if (fn == function::kReadHolding) {
            return 8;
        }
        if (fn == function::kWriteMultiple && f.size() >= 7) {
            // The byte count at f[6] sets the length: 4 data bytes give 13 bytes (address,
            // function, start, count, byte count, data, two CRC bytes).
            return 9u + f[6];
        }
        return 0;
    }
    if (fn == function::kReadHolding && f.size() >= 3) {
        // A read reply with byte count 2 is 7 bytes long: address, function, count, two data
        // bytes, CRC.
        return 5u + f[2];
    }
    if (fn == function::kWriteMultiple) {
        return 8;
    }
    if (fn == function::kReadRefused || fn == function::kWriteRefused) {
        return 5;
    }
    return 0;
}

std::string modbusRequest(Bytes f) {
    const unsigned address = f[0];
    const std::uint16_t start = getU16BE(&f[2]);
    const std::uint16_t count = getU16BE(&f[4]);
    if (f[1] == function::kReadHolding) {
        return format("адрес %u, чтение ", address) + registerSpan(start, count);
    }
    // Only write requests reach here, so f[6] is the byte count and the data starts at f[7].
    std::string text =
        format("адрес %u%s, запись ", address, address == kBroadcastAddress ? " (всем)" : "") +
        registerSpan(start, count);
    const std::size_t n = f[6];
    // Four bytes written to these registers are shown as a big-endian float; at the ADC sample
    // register they are shown as a signed 32-bit value.
    if (n == 4 && (start == reg::kColdJunction || start == reg::kExcitation)) {
        return text + format(" = %.4f", static_cast<double>(getFloatBE(&f[7])));
    }
    if (n == 4 && start == reg::kAdcSample) {
        return text + format(" = %d мкВ", static_cast<std::int32_t>(getU32BE(&f[7])));
    }
    text += " =";
    // Shows at most six registers (i < 12) and drops a trailing odd byte.
    for (std::size_t i = 0; i + 1 < n && i < 12; i += 2) {
        text += format(" %u", getU16BE(&f[7 + i]));
    }
    if (start == reg::kConfigLock && n == 2) {
        // Any value other than kLockValue is worded as an unlock.
        text += getU16BE(&f[7]) == kLockValue ? " (блокировка)" : " (разблокировка)";
    }
    return text;
}

std::string modbusReply(Bytes f) {
    const unsigned address = f[0];
    const std::uint8_t fn = f[1];
    if (fn == function::kReadRefused || fn == function::kWriteRefused) {
        return format("исключение 0x%02X код %u (", fn, f[2]) + exceptionTextRu(fn, f[2]) + ")";
    }
    if (fn == function::kWriteMultiple) {
        return format("ответ: адрес %u, записано ", address) +
               registerSpan(getU16BE(&f[2]), getU16BE(&f[4]));
    }
    const std::size_t n = f[2];
    // Bytes 3 and 7 of the six data bytes are not shown; only the parity index, the two-byte
    // address and the baud index are.
    if (n == 6) {
        // Only the line parameters are read six bytes at a time.
        return "ответ: чётность " + parityName(f[4]) + format(", адрес %u, ", getU16BE(&f[5])) +
               baudName(f[8]);
    }
    if (n == 2) {
        // The two data bytes are signed tenths of a degree: 0xFF38 reads as -200, shown as -20.0
        // °C.
        return format("ответ: адрес %u, %.1f °C", address,
                      static_cast<std::int16_t>(getU16BE(&f[3])) / 10.0);
    }
    if (n == 4) {
        // The reply does not say which register it holds, so all three readings of the four bytes
        // are shown.
        return format("ответ: адрес %u, 0x%08X (%.4f / %d)", address, getU32BE(&f[3]),
                      static_cast<double>(getFloatBE(&f[3])),
                      static_cast<std::int32_t>(getU32BE(&f[3])));
    }
    std::string text = format("ответ: адрес %u, %zu байт:", address, n);
    for (std::size_t i = 0; i + 1 < n && i < 12; i += 2) {
        text += format(" %u", getU16BE(&f[3 + i]));
    }
    return text;
}

std::string serviceFrame(Bytes f, FrameDirection direction) {
    const auto frame = parseServiceFrame(f);
    // A length field that differs from the real size makes the frame noise, even when it parses.
    if (!frame || frame->length != f.size()) {
        return kNoiseWords;
    }
    const std::string head = format("AA %02X %02X: ", frame->length, frame->command);
    const std::size_t payload = frame->payload.size();
    if (direction == FrameDirection::Request) {
        switch (frame->command) {
            case service::kReadSettings:
                return head + "чтение настроек";
            case service::kReadProcessValue:
                return head + "чтение PV";
            case service::kReadColdJunction:
                return head + "чтение ХС";
            case service::kWriteSettings:
                // A five-byte payload is a type byte followed by the low and high limits as 16-bit
                // values at offsets 1 and 3.
                if (payload == 5) {
                    return head + "запись настроек " + inputType(frame->payload[0]) +
                           format(" %d..%d", frame->i16(1), frame->i16(3));
                }
                break;
            case service::kWriteOffset:
                if (payload == 2) {
                    return head + format("смещение %.1f °C", frame->i16(0) / 10.0);
                }
                break;
            default:
                break;
        }
        return head + format("команда, %zu байт данных", payload);
    }
    // A reply is tried as settings first; only a float-length reply is then read as PV or cold
    // junction, chosen by its command.
    if (const auto settings = parseSettings(*frame)) {
        return head + "настройки " + inputType(settings->inputType) +
               format(" %d..%d", settings->low, settings->high);
    }
    if (frame->length == service::kFloatReplyLength) {
        const double value = frame->f32(0);
        if (frame->command == service::kReadProcessValue) {
            return head + format("PV %.1f °C", value);
        }
        if (frame->command == service::kReadColdJunction) {
            return head + format("ХС %.1f °C", value);
        }
    }
    return head + format("ответ, %zu байт данных", payload);
}

}  // namespace

std::string exceptionTextRu(std::uint8_t fn, std::uint8_t code) {
    switch (code) {
        case 1:
            return fn == function::kWriteRefused ? "конфигурация заблокирована"
                                                 : "функция не поддерживается";
        case 2:
            return "нет такого регистра";
        case 3:
            return "значение не принято";
        case 4:
            return "сбой устройства";
        default:
            return "неизвестный код";
    }
}

std::optional<std::uint8_t> frameAddress(Bytes f) {
    // A frame counts only if its size equals the length announced for a request or for a reply;
    // service frames never yield an address.
    if (f.size() < 4 || startsWithServiceFrame(f)) {
        return std::nullopt;
    }
    if (announcedLength(f, FrameDirection::Request) != f.size() &&
        announcedLength(f, FrameDirection::Reply) != f.size()) {
        return std::nullopt;
    }
    return f[0];
}

std::string describeFrameRu(Bytes f, FrameDirection direction) {
    if (f.size() >= service::kMinLength && f[0] == service::kDelimiter && f[1] == f.size() &&
        f.back() == service::kDelimiter) {
        return serviceFrame(f, direction);
    }
    // A size mismatch is reported as noise before the CRC is checked, so only a frame of the right
    // length can be called damaged.
    if (f.size() < 5 || announcedLength(f, direction) != f.size()) {
        return kNoiseWords;
    }
    if (!crcMatches(f)) {
        return kDamagedWords;
    }
    return direction == FrameDirection::Request ? modbusRequest(f) : modbusReply(f);
}

}  // namespace rezuz
