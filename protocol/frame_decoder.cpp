/*
 * Turns frames into one-line English text for traces. describeReceived cuts received bytes into
 * pieces with a FrameSplitter and describes each piece as a reply. describeFrame parses the bytes
 * with parseFrame and passes the result to the service wording, the Modbus request wording or the
 * Modbus reply wording. registerRange and registerName put register numbers into words.
 * exceptionText turns an exception code into the device's terms and falls back to the bare code.
 */
#include "frame_decoder.h"

#include "byte_codec.h"
#include "frame_splitter.h"
#include "frame_text.h"
#include "registers.h"

namespace rezuz {
namespace {

// The unit and lock words that writtenValuesText uses when it spells out the values of a write
// request.
constexpr WrittenWords kWrittenWords{"uV", " (lock)", " (unlock code)", 8};

std::string registerRange(std::uint16_t start, std::uint16_t count) {
    // At most eight registers are named. A range starting at kColdJunction with count 2 gives "2
    // registers from <start> (cold junction)", with its second register skipped. A count of 10
    // ends the list with ", ...". A range that begins on a pair's second register still names it,
    // since i is 0.
    std::string text = formatText("%u register%s from %u (", count, count == 1 ? "" : "s", start);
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
    // kInputTypeNames is indexed only up to kMaxInputType; any larger type byte is shown as "type
    // N".
    return type <= kMaxInputType ? std::string(kInputTypeNames[type]) : formatText("type %u", type);
}

std::string describeModbusRequest(const ParsedFrame& p) {
    if (p.kind == ParsedFrame::Kind::ReadRequest) {
        return formatText("device %u: read ", p.address) + registerRange(p.start, p.count);
    }
    // Only read and write requests get register wording. A ModbusUnknown frame, whose length
    // matched no layout, is shown by its function and size.
    if (p.kind != ParsedFrame::Kind::WriteRequest) {
        return formatText("device %u: function 0x%02X, %zu bytes", p.address, p.function, p.size);
    }
    std::string text = formatText("device %u: write ", p.address) + registerRange(p.start, p.count);
    text += writtenValuesText(p, kWrittenWords);
    if (p.address == kBroadcastAddress) {
        text += " (broadcast)";
    }
    return text;
}

std::string acknowledgement(const ParsedFrame& p) {
    // This is reached only when acknowledgedCommand is set, and serviceWrite limits that to the
    // settings write or the offset write. So any command other than the settings write is the
    // offset write.
    return formatText("device %u: acknowledged the ", p.address) +
           (*p.acknowledgedCommand == service::kWriteSettings ? "measurement settings write"
                                                              : "input offset write");
}

std::string describeModbusReply(const ParsedFrame& p) {
    const Frame& d = p.data;
    switch (p.kind) {
        case ParsedFrame::Kind::ReadReply: {
            std::string text = formatText("device %u: %zu data bytes:", p.address, d.size());
            // At most eight big-endian 16-bit words (16 data bytes) are shown. An odd last byte is
            // counted in the size but not shown.
            for (std::size_t i = 0; i + 1 < d.size() && i < 16; i += 2) {
                const std::uint16_t v = getU16BE(&d[i]);
                text += formatText(" %u (0x%04X)", v, v);
            }
            // Two data bytes are also read as signed tenths: 0x00E9 is 23.3 and 0xFFF6 is -1.0.
            if (d.size() == 2) {
                text += formatText(", as tenths %.1f",
                                   static_cast<std::int16_t>(getU16BE(&d[0])) / 10.0);
            }
            // Four data bytes are also shown as a big-endian float and as a signed 32-bit integer
            // of the same bytes.
            if (d.size() == 4) {
                text +=
                    formatText(", as float %.4f, as int %d", static_cast<double>(getFloatBE(&d[0])),
                               static_cast<std::int32_t>(getU32BE(&d[0])));
            }
            return text;
        }
        case ParsedFrame::Kind::WriteReply:
            if (p.acknowledgedCommand) {
                return acknowledgement(p);
            }
            return formatText("device %u: wrote ", p.address) + registerRange(p.start, p.count);
        case ParsedFrame::Kind::ExceptionReply:
            // Any exception function other than kReadRefused is worded as a write.
            return formatText("device %u: %s refused, code %u: ", p.address,
                              p.function == function::kReadRefused ? "read" : "write",
                              p.exceptionCode) +
                   exceptionText(p.function, p.exceptionCode);
        default:
            return formatText("device %u: function 0x%02X, %zu bytes", p.address, p.function,
                              p.size);
    }
}

std::string settingsWords(const MeasurementSettings& settings) {
    return inputTypeName(settings.inputType) + formatText(" %d..%d", settings.low, settings.high);
}

std::string describeService(const ParsedFrame& p, FrameDirection direction) {
    using Meaning = ParsedFrame::Meaning;
    // This is reached only for Kind::Service, for which parseFrame sets p.service. Each named
    // meaning already has its value filled in by readServiceMeaning. Other falls through to the
    // command byte and the payload size.
    switch (p.meaning) {
        case Meaning::ReadSettings:
            return "service: read measurement settings";
        case Meaning::ReadProcessValue:
            return "service: read process value";
        case Meaning::ReadColdJunction:
            return "service: read cold-junction temperature";
        case Meaning::WriteSettings:
            return "service: write measurement settings " + settingsWords(*p.settings);
        case Meaning::WriteOffset:
            return formatText("service: write input offset %.1f", p.number);
        case Meaning::Settings:
            return "service reply: measurement settings " + settingsWords(*p.settings);
        case Meaning::ProcessValue:
            return formatText("service reply: process value %.4f", p.number);
        case Meaning::ColdJunction:
            return formatText("service reply: cold junction %.4f", p.number);
        case Meaning::Other:
            break;
    }
    return formatText(direction == FrameDirection::Request
                          ? "service: command 0x%02X, %zu payload bytes"
                          : "service reply: command 0x%02X, %zu payload bytes",
                      p.service->command, p.service->payload.size());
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
            return formatText("register %u", r);
    }
}

std::string exceptionText(std::uint8_t function, std::uint8_t code) {
    static constexpr ExceptionWords kWords{"configuration locked: unlock first",
                                           "function not supported", "no such register",
                                           "value refused", "device failure"};
    const char* words = exceptionWords(function, code, kWords);
    // exceptionWords picks words for the function and code out of kWords. When it gives none, the
    // bare code is shown.
    return words != nullptr ? words : formatText("exception code %u", code);
}

std::string describeFrame(Bytes f, FrameDirection direction, Bytes answered) {
    const ParsedFrame p = parseFrame(f, direction, answered);
    // The checks run in order: Nothing, then a service frame, then fewer than 4 bytes (a Modbus
    // frame needs an address, a function and a 2-byte checksum), then a failed checksum on bytes
    // that open with the service delimiter.
    if (p.kind == ParsedFrame::Kind::Nothing) {
        return "nothing";
    }
    if (p.kind == ParsedFrame::Kind::Service) {
        return describeService(p, direction);
    }
    if (p.size < 4) {
        return formatText("%zu bytes, too short for a frame", p.size);
    }
    // Without this check, bytes opening with 0xAA that fail the Modbus checksum would be worded as
    // a frame for device 170.
    if (!p.checksumOk && p.address == service::kDelimiter) {
        return formatText("%zu bytes that are no frame (a damaged service frame or noise)", p.size);
    }
    std::string text =
        direction == FrameDirection::Request ? describeModbusRequest(p) : describeModbusReply(p);
    // A wrong checksum does not stop the wording: fields read from a frame of matching length are
    // still shown, and the tag is appended.
    if (!p.checksumOk) {
        text += " [checksum wrong]";
    }
    return text;
}

std::vector<WordedFrame> describeReceived(Bytes bytes, Bytes answered) {
    FrameSplitter splitter;
    auto pieces = splitter.feed(bytes);
    // flush hands over what feed still held, so a cut frame at the end is described too.
    for (auto& piece : splitter.flush()) {
        pieces.push_back(std::move(piece));
    }
    std::vector<WordedFrame> frames;
    for (auto& piece : pieces) {
        std::string words = describeFrame(piece.bytes, FrameDirection::Reply, answered);
        frames.push_back({std::move(piece.bytes), std::move(words)});
    }
    // When the splitter yields no piece, the whole input is described once, with an empty Frame in
    // place of its bytes.
    if (frames.empty()) {
        frames.push_back({Frame(), describeFrame(bytes, FrameDirection::Reply, answered)});
    }
    return frames;
}

}  // namespace rezuz
