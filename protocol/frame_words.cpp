/*
 * describeFrameRu parses the bytes with parseFrame and picks one wording. Service frames are
 * worded by their Meaning. Short, unknown or empty bytes are noise, and Modbus frames with a bad
 * checksum are damaged. The rest go to modbusRequest or modbusReply according to direction. The
 * helpers turn register spans, table indexes and read-reply data into Russian text, and print any
 * index past a table as a number instead of looking it up. frameAddress serves the address column,
 * and exceptionTextRu serves the exception wording.
 */
#include "frame_words.h"

#include "byte_codec.h"
#include "frame_text.h"
#include "frames.h"
#include "registers.h"

namespace rezuz {
namespace {

// Units and lock notes for writtenValuesText; at most 6 words of a longer write are shown.
constexpr WrittenWords kWrittenWords{"мкВ", " (блокировка)", " (разблокировка)", 6};

// One register prints as a single hex number, more as an inclusive range: start 0x0001 with count
// 3 gives 0x0001..0x0003. Count 0 also prints only the start.
std::string registerSpan(std::uint16_t start, std::uint16_t count) {
    if (count <= 1) {
        return formatText("0x%04X", start);
    }
    return formatText("0x%04X..0x%04X", start, static_cast<unsigned>(start + count - 1));
}

// A type above kMaxInputType is printed as a number rather than indexing past kInputTypeNames.
std::string inputType(std::uint8_t type) {
    return type <= kMaxInputType ? std::string(kInputTypeNames[type]) : formatText("тип %u", type);
}

std::string parityName(std::uint8_t index) {
    return index <= kMaxParityIndex ? std::string(kParityNames[index])
                                    : formatText("? (%u)", index);
}

std::string baudName(std::uint8_t index) {
    return index < kBaudRates.size() ? formatText("%u", kBaudRates[index])
                                     : formatText("? (%u)", index);
}

std::string modbusRequest(const ParsedFrame& p) {
    if (p.kind == ParsedFrame::Kind::ReadRequest) {
        return formatText("адрес %u, чтение ", p.address) + registerSpan(p.start, p.count);
    }
    // Anything that is not a read request is worded as a write; a write to kBroadcastAddress is
    // marked as going to all devices.
    std::string text = formatText("адрес %u%s, запись ", p.address,
                                  p.address == kBroadcastAddress ? " (всем)" : "") +
                       registerSpan(p.start, p.count);
    return text + writtenValuesText(p, kWrittenWords);
}

std::string modbusReply(const ParsedFrame& p) {
    if (p.kind == ParsedFrame::Kind::ExceptionReply) {
        return formatText("исключение 0x%02X код %u (", p.function, p.exceptionCode) +
               exceptionTextRu(p.function, p.exceptionCode) + ")";
    }
    if (p.kind == ParsedFrame::Kind::WriteReply) {
        if (p.acknowledgedCommand) {
            return formatText("ответ: адрес %u, ", p.address) +
                   (*p.acknowledgedCommand == service::kWriteSettings ? "настройки записаны"
                                                                      : "смещение записано");
        }
        return formatText("ответ: адрес %u, записано ", p.address) + registerSpan(p.start, p.count);
    }
    // The reply does not name the registers it holds, so the wording is chosen by data length
    // alone.
    const Frame& d = p.data;
    // Each of the three registers is big-endian, so parity and baud are the low bytes d[1] and
    // d[5].
    if (d.size() == 6) {
        // Only the line parameters are read six bytes at a time.
        return "ответ: чётность " + parityName(d[1]) + formatText(", адрес %u, ", getU16BE(&d[2])) +
               baudName(d[5]);
    }
    if (d.size() == 2) {
        // The value is signed tenths: data FF 16 is -234 and prints as -23.4 °C.
        return formatText("ответ: адрес %u, %.1f °C", p.address,
                          static_cast<std::int16_t>(getU16BE(&d[0])) / 10.0);
    }
    if (d.size() == 4) {
        // Four bytes are shown three ways, because the same length carries both float and integer
        // registers.
        return formatText("ответ: адрес %u, 0x%08X (%.4f / %d)", p.address, getU32BE(&d[0]),
                          static_cast<double>(getFloatBE(&d[0])),
                          static_cast<std::int32_t>(getU32BE(&d[0])));
    }
    // Other lengths list at most six big-endian words; an odd final byte is not shown.
    std::string text = formatText("ответ: адрес %u, %zu байт:", p.address, d.size());
    for (std::size_t i = 0; i + 1 < d.size() && i < 12; i += 2) {
        text += formatText(" %u", getU16BE(&d[i]));
    }
    return text;
}

std::string settingsWords(const MeasurementSettings& settings) {
    return inputType(settings.inputType) + formatText(" %d..%d", settings.low, settings.high);
}

std::string serviceFrame(const ParsedFrame& p, FrameDirection direction) {
    using Meaning = ParsedFrame::Meaning;
    const std::string head = formatText("AA %02X %02X: ", p.service->length, p.service->command);
    switch (p.meaning) {
        case Meaning::ReadSettings:
            return head + "чтение настроек";
        case Meaning::ReadProcessValue:
            return head + "чтение PV";
        case Meaning::ReadColdJunction:
            return head + "чтение ХС";
        case Meaning::WriteSettings:
            return head + "запись настроек " + settingsWords(*p.settings);
        case Meaning::WriteOffset:
            return head + formatText("смещение %.1f °C", p.number);
        case Meaning::Settings:
            return head + "настройки " + settingsWords(*p.settings);
        case Meaning::ProcessValue:
            return head + formatText("PV %.1f °C", p.number);
        case Meaning::ColdJunction:
            return head + formatText("ХС %.1f °C", p.number);
        case Meaning::Other:
            break;
    }
    // A service frame of no known meaning reports only its payload size, worded as a command or a
    // reply by direction.
    return head + formatText(direction == FrameDirection::Request ? "команда, %zu байт данных"
                                                                  : "ответ, %zu байт данных",
                             p.service->payload.size());
}

}  // namespace

std::string exceptionTextRu(std::uint8_t fn, std::uint8_t code) {
    static constexpr ExceptionWords kWords{"конфигурация заблокирована",
                                           "функция не поддерживается", "нет такого регистра",
                                           "значение не принято", "сбой устройства"};
    const char* words = exceptionWords(fn, code, kWords);
    // Codes that exceptionWords does not know get a fallback text instead of a null pointer.
    return words != nullptr ? words : "неизвестный код";
}

std::optional<std::uint8_t> frameAddress(Bytes f) {
    // Service frames and anything under four bytes name no address.
    if (f.size() < 4 || startsWithServiceFrame(f)) {
        return std::nullopt;
    }
    // An address is reported only when a Modbus layout of either direction has exactly this
    // length, so a fragment or a frame with trailing bytes gets none; the checksum is not checked
    // here.
    const auto fits = [f](FrameDirection direction) {
        const FrameLength length = frameLength(f, Framing::Modbus, direction);
        return length.known() && length.bytes == f.size();
    };
    if (!fits(FrameDirection::Request) && !fits(FrameDirection::Reply)) {
        return std::nullopt;
    }
    return f[0];
}

std::string describeFrameRu(Bytes f, FrameDirection direction, Bytes answered) {
    const ParsedFrame p = parseFrame(f, direction, answered);
    if (p.kind == ParsedFrame::Kind::Service) {
        return serviceFrame(p, direction);
    }
    // Five bytes is the shortest Modbus layout with its checksum (an exception reply), so anything
    // shorter reads as noise.
    if (p.size < 5 || p.kind == ParsedFrame::Kind::ModbusUnknown ||
        p.kind == ParsedFrame::Kind::Nothing) {
        return kNoiseWords;
    }
    // The layout is tested before the checksum, so a frame of a known layout with a bad checksum
    // is called damaged rather than noise.
    if (!p.checksumOk) {
        return kDamagedWords;
    }
    return direction == FrameDirection::Request ? modbusRequest(p) : modbusReply(p);
}

}  // namespace rezuz
