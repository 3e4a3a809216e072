// Telnet framing for the RFC 2217 line: what crosses a Telnet connection
// besides the data, and the data's own escape.
//
// Every 0xFF data byte (IAC) is sent twice and a doubled one received reads
// as one data byte; IAC followed by anything else starts a command: an
// option request (WILL, WONT, DO, DONT and the option) or a
// subnegotiation (SB option payload IAC SE, its payload escaped the same
// way). Modbus data and CRCs hold 0xFF, so a missed escape corrupts frames.
//
// The Decoder keeps its state between calls: an IAC, a command or a
// subnegotiation split across two reads of the socket comes out whole.
// Pure code over bytes, no locks: its owner serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rezuz::telnet {

inline constexpr std::uint8_t kIac = 0xFF;
inline constexpr std::uint8_t kDont = 0xFE;
inline constexpr std::uint8_t kDo = 0xFD;
inline constexpr std::uint8_t kWont = 0xFC;
inline constexpr std::uint8_t kWill = 0xFB;
inline constexpr std::uint8_t kSb = 0xFA;
inline constexpr std::uint8_t kSe = 0xF0;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

using Bytes = std::vector<std::uint8_t>;

// `data` with every IAC doubled, appended to `out`.
void AppendEscaped(const std::uint8_t* data, std::size_t length, Bytes& out);
// IAC verb option.
Bytes Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB option payload IAC SE, the payload escaped.
Bytes Subnegotiation(std::uint8_t option, const Bytes& payload);

// A command received: an option request (verb WILL..DONT) or a
// subnegotiation (verb SB, its payload unescaped). Other commands (NOP,
// GA, ...) carry nothing for a data line and are dropped.
struct Command {
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    Bytes payload;
    bool operator==(const Command&) const = default;
};

class Decoder {
  public:
    // Appends the data bytes among `length` received bytes to `data`, and
    // each command completed by them to `commands`.
    void Feed(const std::uint8_t* bytes, std::size_t length, Bytes& data,
              std::vector<Command>& commands);

  private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    State state_ = State::Data;
    Command command_;
};

}  // namespace rezuz::telnet
