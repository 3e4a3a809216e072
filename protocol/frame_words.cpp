#include "frame_words.h"

#include <cstdio>

#include "byte_codec.h"
#include "frames.h"
#include "registers.h"

namespace rezuz {
namespace {

std::string format(const char* pattern, auto... values) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string registerSpan(std::uint16_t start, std::uint16_t count) {
    if (count <= 1) {
        return format("0x%04X", start);
    }
    return format("0x%04X..0x%04X", start, static_cast<unsigned>(start + count - 1));
}

std::string inputType(std::uint8_t type) {
    return type <= kMaxInputType ? std::string(kInputTypeNames[type]) : format("тип %u", type);
}

std::string parityName(std::uint8_t index) {
    return index <= kMaxParityIndex ? std::string(kParityNames[index]) : format("? (%u)", index);
}

std::string baudName(std::uint8_t index) {
    return index < kBaudRates.size() ? format("%u", kBaudRates[index]) : format("? (%u)", index);
}

std::string modbusRequest(const ParsedFrame& p) {
    if (p.kind == ParsedFrame::Kind::ReadRequest) {
        return format("адрес %u, чтение ", p.address) + registerSpan(p.start, p.count);
    }
    std::string text =
        format("адрес %u%s, запись ", p.address, p.address == kBroadcastAddress ? " (всем)" : "") +
        registerSpan(p.start, p.count);
    const Frame& d = p.data;
    if (d.size() == 4 && (p.start == reg::kColdJunction || p.start == reg::kExcitation)) {
        return text + format(" = %.4f", static_cast<double>(getFloatBE(&d[0])));
    }
    if (d.size() == 4 && p.start == reg::kAdcSample) {
        return text + format(" = %d мкВ", static_cast<std::int32_t>(getU32BE(&d[0])));
    }
    text += " =";
    for (std::size_t i = 0; i + 1 < d.size() && i < 12; i += 2) {
        text += format(" %u", getU16BE(&d[i]));
    }
    if (p.start == reg::kConfigLock && d.size() == 2) {
        text += getU16BE(&d[0]) == kLockValue ? " (блокировка)" : " (разблокировка)";
    }
    return text;
}

std::string modbusReply(const ParsedFrame& p) {
    if (p.kind == ParsedFrame::Kind::ExceptionReply) {
        return format("исключение 0x%02X код %u (", p.function, p.exceptionCode) +
               exceptionTextRu(p.function, p.exceptionCode) + ")";
    }
    if (p.kind == ParsedFrame::Kind::WriteReply) {
        if (p.acknowledgedCommand) {
            return format("ответ: адрес %u, ", p.address) +
                   (*p.acknowledgedCommand == service::kWriteSettings ? "настройки записаны"
                                                                      : "смещение записано");
        }
        return format("ответ: адрес %u, записано ", p.address) + registerSpan(p.start, p.count);
    }
    const Frame& d = p.data;
    if (d.size() == 6) {
        // Only the line parameters are read six bytes at a time.
        return "ответ: чётность " + parityName(d[1]) + format(", адрес %u, ", getU16BE(&d[2])) +
               baudName(d[5]);
    }
    if (d.size() == 2) {
        return format("ответ: адрес %u, %.1f °C", p.address,
                      static_cast<std::int16_t>(getU16BE(&d[0])) / 10.0);
    }
    if (d.size() == 4) {
        return format("ответ: адрес %u, 0x%08X (%.4f / %d)", p.address, getU32BE(&d[0]),
                      static_cast<double>(getFloatBE(&d[0])),
                      static_cast<std::int32_t>(getU32BE(&d[0])));
    }
    std::string text = format("ответ: адрес %u, %zu байт:", p.address, d.size());
    for (std::size_t i = 0; i + 1 < d.size() && i < 12; i += 2) {
        text += format(" %u", getU16BE(&d[i]));
    }
    return text;
}

std::string serviceFrame(const ParsedFrame& p, FrameDirection direction) {
    const auto& frame = p.service;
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
    if (f.size() < 4 || startsWithServiceFrame(f)) {
        return std::nullopt;
    }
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
    if (p.size < 5 || p.kind == ParsedFrame::Kind::ModbusUnknown ||
        p.kind == ParsedFrame::Kind::Nothing) {
        return kNoiseWords;
    }
    if (!p.checksumOk) {
        return kDamagedWords;
    }
    return direction == FrameDirection::Request ? modbusRequest(p) : modbusReply(p);
}

}  // namespace rezuz
