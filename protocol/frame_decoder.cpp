#include "frame_decoder.h"

#include <cstdio>

#include "byte_codec.h"
#include "frame_splitter.h"
#include "registers.h"

namespace rezuz {
namespace {

std::string format(const char* pattern, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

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

std::string describeModbusRequest(const ParsedFrame& p) {
    if (p.kind == ParsedFrame::Kind::ReadRequest) {
        return format("device %u: read ", p.address) + registerRange(p.start, p.count);
    }
    if (p.kind != ParsedFrame::Kind::WriteRequest) {
        return format("device %u: function 0x%02X, %zu bytes", p.address, p.function, p.size);
    }
    std::string text = format("device %u: write ", p.address) + registerRange(p.start, p.count);
    const Frame& d = p.data;
    if (d.size() == 4 && (p.start == reg::kColdJunction || p.start == reg::kExcitation)) {
        return text + format(" = %.4f", static_cast<double>(getFloatBE(&d[0])));
    }
    if (d.size() == 4 && p.start == reg::kAdcSample) {
        return text + format(" = %d uV", static_cast<std::int32_t>(getU32BE(&d[0])));
    }
    text += " =";
    for (std::size_t i = 0; i + 1 < d.size() && i < 16; i += 2) {
        text += format(" %u", getU16BE(&d[i]));
    }
    if (p.start == reg::kConfigLock && d.size() == 2) {
        text += getU16BE(&d[0]) == kLockValue ? " (lock)" : " (unlock code)";
    }
    if (p.address == kBroadcastAddress) {
        text += " (broadcast)";
    }
    return text;
}

std::string acknowledgement(const ParsedFrame& p) {
    return format("device %u: acknowledged the ", p.address) +
           (*p.acknowledgedCommand == service::kWriteSettings ? "measurement settings write"
                                                              : "input offset write");
}

std::string describeModbusReply(const ParsedFrame& p) {
    const Frame& d = p.data;
    switch (p.kind) {
        case ParsedFrame::Kind::ReadReply: {
            std::string text = format("device %u: %zu data bytes:", p.address, d.size());
            for (std::size_t i = 0; i + 1 < d.size() && i < 16; i += 2) {
                const std::uint16_t v = getU16BE(&d[i]);
                text += format(" %u (0x%04X)", v, v);
            }
            if (d.size() == 2) {
                text +=
                    format(", as tenths %.1f", static_cast<std::int16_t>(getU16BE(&d[0])) / 10.0);
            }
            if (d.size() == 4) {
                text += format(", as float %.4f, as int %d", static_cast<double>(getFloatBE(&d[0])),
                               static_cast<std::int32_t>(getU32BE(&d[0])));
            }
            return text;
        }
        case ParsedFrame::Kind::WriteReply:
            if (p.acknowledgedCommand) {
                return acknowledgement(p);
            }
            return format("device %u: wrote ", p.address) + registerRange(p.start, p.count);
        case ParsedFrame::Kind::ExceptionReply:
            return format("device %u: %s refused, code %u: ", p.address,
                          p.function == function::kReadRefused ? "read" : "write",
                          p.exceptionCode) +
                   exceptionText(p.function, p.exceptionCode);
        default:
            return format("device %u: function 0x%02X, %zu bytes", p.address, p.function, p.size);
    }
}

std::string describeService(const ParsedFrame& p, FrameDirection direction) {
    const auto& frame = p.service;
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

std::string describeFrame(Bytes f, FrameDirection direction, Bytes answered) {
    const ParsedFrame p = parseFrame(f, direction, answered);
    if (p.kind == ParsedFrame::Kind::Nothing) {
        return "nothing";
    }
    if (p.kind == ParsedFrame::Kind::Service) {
        return describeService(p, direction);
    }
    if (p.size < 4) {
        return format("%zu bytes, too short for a frame", p.size);
    }
    if (!p.checksumOk && p.address == service::kDelimiter) {
        return format("%zu bytes that are no frame (a damaged service frame or noise)", p.size);
    }
    std::string text =
        direction == FrameDirection::Request ? describeModbusRequest(p) : describeModbusReply(p);
    if (!p.checksumOk) {
        text += " [checksum wrong]";
    }
    return text;
}

std::vector<std::string> describeReceived(Bytes bytes, Bytes answered) {
    std::vector<std::string> lines;
    FrameSplitter splitter;
    auto pieces = splitter.feed(bytes);
    for (auto& piece : splitter.flush()) {
        pieces.push_back(std::move(piece));
    }
    for (const auto& piece : pieces) {
        lines.push_back(describeFrame(piece.bytes, FrameDirection::Reply, answered));
    }
    if (lines.empty()) {
        lines.push_back(describeFrame(bytes, FrameDirection::Reply, answered));
    }
    return lines;
}

}  // namespace rezuz
