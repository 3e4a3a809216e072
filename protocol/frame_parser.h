// One frame, taken apart: what kind of frame the bytes are, whom it names
// and what it carries. The English words of a trace and the Russian words of
// the traffic window are two formatters over this one description, so both
// read a frame the same way.
//
// Accepts any bytes. A frame is recognised by its layout in the given
// direction (frame_length.h, any valid length); its checksum is reported, not
// required, so a damaged frame is still described for what it carried.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "frame_length.h"
#include "frames.h"

namespace rezuz {

struct ParsedFrame {
    enum class Kind : std::uint8_t {
        Nothing,         // no bytes
        ModbusUnknown,   // Modbus-looking bytes that fit no layout of this direction
        ReadRequest,     // addr 03 start count
        WriteRequest,    // addr 10 start count N data
        ReadReply,       // addr 03 N data
        WriteReply,      // addr 10 start count
        ExceptionReply,  // addr 83|90 code
        Service,         // AA L cmd payload AA
    };

    Kind kind = Kind::Nothing;
    std::size_t size = 0;
    bool checksumOk = false;  // Modbus layouts only
    std::uint8_t address = 0;
    std::uint8_t function = 0;
    std::uint16_t start = 0;  // read and write requests, write replies
    std::uint16_t count = 0;  // registers
    Frame data;               // a read reply's or a write request's data bytes
    std::uint8_t exceptionCode = 0;
    std::optional<ServiceFrame> service;
    // The service write this writeReply acknowledges, when it answered one.
    std::optional<std::uint8_t> acknowledgedCommand;

    // A write request's values as the register it starts at holds them: a
    // float (cold junction, excitation), microvolts (ADC sample), or words.
    enum class Written : std::uint8_t { Words, Float, Microvolts };
    Written written = Written::Words;
    double writtenNumber = 0;          // Float, Microvolts
    std::vector<std::uint16_t> words;  // Words
    std::optional<bool> locks;         // a write of the lock register: lock, or unlock code

    // What a service frame asks or says.
    enum class Meaning : std::uint8_t {
        Other,
        ReadSettings,
        ReadProcessValue,
        ReadColdJunction,
        WriteSettings,  // settings
        WriteOffset,    // number: degrees
        Settings,       // settings
        ProcessValue,   // number: degrees
        ColdJunction,   // number: degrees
    };
    Meaning meaning = Meaning::Other;
    std::optional<MeasurementSettings> settings;
    double number = 0;
};

// `answered`: the request this frame answers, when the reader knows it (a
// trace does); a writeReply that acknowledges a service write is then said
// to do so, not read as a register write of its own.
ParsedFrame parseFrame(Bytes frame, FrameDirection direction, Bytes answered = {});

// True when the bytes hold exactly one whole service frame: AA, its length,
// and the closing AA at that length.
bool isWholeServiceFrame(Bytes frame);

}  // namespace rezuz
