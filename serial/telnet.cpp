/*
 * Builds the outgoing Telnet bytes and splits incoming ones into data and commands. AppendEscaped
 * doubles every IAC. Negotiation and Subnegotiation frame option requests, and Subnegotiation runs
 * its payload through AppendEscaped. Decoder::Feed is a byte-at-a-time state machine; its state
 * and half-built command live in the Decoder, so a sequence cut between two reads resumes where it
 * stopped.
 */
#include "telnet.h"

namespace rezuz::telnet {

// For example, the data 01 FF is appended as 01 FF FF.
void AppendEscaped(const std::uint8_t* data, std::size_t length, Bytes& out) {
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac) {
            out.push_back(kIac);
        }
    }
}

Bytes Negotiation(std::uint8_t verb, std::uint8_t option) {
    return {kIac, verb, option};
}

Bytes Subnegotiation(std::uint8_t option, const Bytes& payload) {
    Bytes out{kIac, kSb, option};
    AppendEscaped(payload.data(), payload.size(), out);
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

void Decoder::Feed(const std::uint8_t* bytes, std::size_t length, Bytes& data,
                   std::vector<Command>& commands) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
            case State::Data:
                if (byte == kIac) {
                    state_ = State::Iac;
                } else {
                    data.push_back(byte);
                }
                break;
            case State::Iac:
                if (byte == kIac) {
                    data.push_back(byte);
                    state_ = State::Data;
                } else if (byte >= kWill && byte <= kDont) {
                    command_ = Command{byte, 0, {}};
                    state_ = State::Option;
                } else if (byte == kSb) {
                    command_ = Command{kSb, 0, {}};
                    state_ = State::Option;
                } else {
                    state_ = State::Data;  // NOP, GA, ...: nothing for a data line
                }
                break;
            case State::Option:
                // The option byte completes a WILL to DONT command, while a subnegotiation still
                // needs its payload.
                command_.option = byte;
                if (command_.verb == kSb) {
                    state_ = State::Sub;
                } else {
                    commands.push_back(command_);
                    state_ = State::Data;
                }
                break;
            case State::Sub:
                if (byte == kIac) {
                    state_ = State::SubIac;
                } else {
                    command_.payload.push_back(byte);
                }
                break;
            case State::SubIac:
                if (byte == kIac) {
                    // A doubled IAC inside a payload is kept as a single 0xFF.
                    command_.payload.push_back(byte);
                    state_ = State::Sub;
                } else {
                    // IAC SE ends it; any other command there ends it too.
                    commands.push_back(command_);
                    state_ = State::Data;
                }
                break;
        }
    }
}

}  // namespace rezuz::telnet
