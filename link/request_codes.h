// Request codes: the byte a sender stores in pendingRequest after writing its
// request, naming the reply it expects. The dispatcher never changes it.
#pragma once

#include <cstdint>

namespace rezuz {

enum class RequestCode : std::uint8_t {
    ReadLine = 0,              // line parameters, readReply N = 6
    WriteLine = 1,             // writeReply start 1 count 3
    ChangeAddress = 2,         // writeReply start 2 count 1
    ReadSettings = 3,          // ServiceFrame L = 9
    WriteSettings = 4,         // writeReply start 3 count 4
    PollRead = 5,              // bus polling, readReply N = 2
    StatusValue = 7,           // ServiceFrame L = 8 command 0x0D
    WriteOffset = 8,           // writeReply start 4 count 1
    ReadAdc = 10,              // readReply N = 4
    AdcZero = 11,              // writeReply start 15 count 2
    AdcSpan = 12,              // writeReply start 15 count 2
    ReadExcitation = 13,       // readReply N = 4
    ReadColdJunction = 14,     // readReply N = 4
    CalibrateExcitation = 15,  // writeReply start 13 count 2
    CorrectColdJunction = 16,  // writeReply start 11 count 2
    Lock = 17,                 // writeReply start 4 count 1
    Unlock = 18,               // writeReply start 4 count 1
    Force4mA = 19,             // writeReply start 7 count 1
    Force20mA = 20,            // writeReply start 7 count 1
    CalibrateOutput = 21,      // writeReply start 17 or 18 count 1
    EndForcedCurrent = 22,     // writeReply start 7 count 1
    TestCurrent = 23,          // writeReply start 7 count 1
    StatusColdJunction = 24,   // ServiceFrame L = 8 command 0x0B
};

constexpr std::uint8_t toByte(RequestCode code) {
    return static_cast<std::uint8_t>(code);
}

}  // namespace rezuz
