// Remote lines: a serial line at the far end of a TCP connection to a
// serial device server, named tcp://HOST:PORT (raw: the bytes as they are,
// the server's serial side set on the server) or rfc2217://HOST:PORT
// (Telnet with the COM port control option: the baud rate, data bits,
// parity and stop bits are ours to set, 0xFF data bytes are doubled).
//
// A remote line's descriptor is its socket; line.cpp sends each call on a
// descriptor that Find() knows here, every other to the platform's devices
// (line_device.h). The calls mean what line.h says; where a remote line
// differs (no modem status, no error counters), the Line says so below.
//
// Threads: as on a device, any thread may call while another waits or
// reads. inLock_ keeps the Telnet decoder, the received data and the
// settings; outLock_ keeps each write's bytes together on the wire. A
// thread holding inLock_ may take outLock_ (to answer the server's option
// requests), never the other way round.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "line.h"
#include "telnet.h"

namespace rezuz::line::remote {

struct Address {
    LineKind kind = LineKind::Device;
    std::string host;
    std::string port;
};
// The parts of a tcp:// or rfc2217:// name; nullopt for any other text.
std::optional<Address> Parse(const std::string& name);

class Line {
  public:
    // connectTime: how long the connection took to set up, one network
    // round trip.
    Line(int socket, LineKind kind, std::chrono::microseconds connectTime);

    // RFC 2217: agrees on the options, asks the server for its serial
    // settings and waits for them, asks for DTR and RTS on (a server that
    // has none may refuse or stay silent). False with errno on failure.
    bool Negotiate();

    // Raw TCP: the settings last set, which only this record holds (the
    // server's serial side is set on the server). RFC 2217: the settings the
    // server acknowledged last.
    bool GetLine(LineState& state);
    // Raw TCP: recorded, nothing is sent. RFC 2217: sent, and true only when
    // the server acknowledges every value as asked; otherwise the old
    // settings are asked for again and errno is EINVAL (refused) or
    // ETIMEDOUT (no acknowledgement).
    bool SetLine(const LineState& state);
    int Queued();
    bool FlushInput();
    bool WaitLine(bool input, bool output, int wakeFd, std::chrono::milliseconds timeout,
                  WaitSeen& seen);
    IoResult ReadTimed(int wakeFd, std::uint8_t* buffer, std::uint32_t count,
                       std::chrono::milliseconds interval, std::chrono::milliseconds total,
                       std::uint32_t& got);
    long ReadSome(std::uint8_t* buffer, std::uint32_t count);
    // The whole write goes out or the line is lost: a write cut inside a
    // doubled 0xFF would corrupt every byte after it.
    long WriteSome(const std::uint8_t* data, std::uint32_t length);
    IoResult WriteTimed(int wakeFd, const std::uint8_t* data, std::uint32_t length,
                        std::chrono::milliseconds total, std::uint32_t& sent);

    // Why the connection ended, in words; empty while it lives.
    std::string LostReason() const;
    std::chrono::microseconds RoundTrip() const { return roundTrip_; }
    int socket() const { return socket_; }

  private:
    using Clock = std::chrono::steady_clock;

    // Takes what the socket holds into input_; false once the line is lost.
    bool pumpLocked();
    void answerLocked(const telnet::Command& command);
    void sendOption(std::uint8_t verb, std::uint8_t option);
    // The COM port control values for `state`, each a request the server
    // acknowledges under code + 100.
    std::map<std::uint8_t, telnet::Bytes> comPortRequests(const LineState& state) const;
    // Sends the requests and waits for their acknowledgements; false with
    // errno ETIMEDOUT when one has not come in time.
    bool askComPort(const std::map<std::uint8_t, telnet::Bytes>& requests,
                    std::map<std::uint8_t, telnet::Bytes>& acknowledged);
    IoResult sendWire(const telnet::Bytes& wire, int wakeFd, Clock::time_point deadline);
    void lose(int error);
    std::size_t takeLocked(std::uint8_t* buffer, std::size_t count);

    const int socket_;
    const LineKind kind_;
    const std::chrono::microseconds roundTrip_;
    std::atomic<int> lostError_{0};

    mutable std::mutex inLock_;
    telnet::Decoder decoder_;
    std::deque<std::uint8_t> input_;
    std::map<std::uint8_t, telnet::Bytes> replies_;  // COM port replies by code
    // What each side agreed to per option: 0 not yet, 1 yes, -1 no.
    std::array<std::int8_t, 256> ours_{};
    std::array<std::int8_t, 256> theirs_{};
    LineState state_;

    std::mutex outLock_;
};

// Connects (and for RFC 2217 negotiates); the socket, or -1 with errno.
int Open(const Address& address);
// The line a descriptor stands for; null for a device's descriptor.
std::shared_ptr<Line> Find(int fd);
// Closes a remote line; false when fd is none.
bool Close(int fd);
// Takes a connection on a listening socket as a raw TCP line.
int Accept(int listener, int wakeFd, std::chrono::milliseconds timeout);

}  // namespace rezuz::line::remote
