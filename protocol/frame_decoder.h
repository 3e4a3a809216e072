// A frame in words, for traces: what a request asks or what a reply says,
// for Modbus frames and service frames alike, in either direction. The text
// is English and one line; it never throws and accepts any bytes (a damaged
// or cut frame is described as such, with what could still be read).
#pragma once

#include <string>
#include <vector>

#include "frame_parser.h"

namespace rezuz {

// "read 1 register from 0 (measured value) of device 5",
// "device 5: registers 0=0x00E9", "device 1 refused the write: code 1", ...
// `answered`: the request a reply answers, when known (frame_parser.h).
std::string describeFrame(Bytes frame, FrameDirection direction, Bytes answered = {});

// Received bytes in words, frame by frame: bytes that hold two frames back
// to back are two frames, noise in front of a frame is a scrap of its own.
struct WordedFrame {
    Frame bytes;
    std::string words;
};
std::vector<WordedFrame> describeReceived(Bytes bytes, Bytes answered = {});

// The name of a holding register ("measured value", "parity", ...) or
// "register N" for one the tool does not use.
std::string registerName(std::uint16_t reg);

// An exception reply in the device's terms. The device refuses a write with
// code 1 while its configuration is locked ("configuration locked: unlock
// first"), names a register it lacks with 2 and a value it will not take
// with 3 ("value refused"); 4 is a failure inside the device.
std::string exceptionText(std::uint8_t function, std::uint8_t code);

}  // namespace rezuz
