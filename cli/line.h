// The serial line as the command-line master uses it: synchronous, one
// request at a time, no threads. PortSerialLine is the real one, over the
// line layer; tests put a fake in its place where a pseudo-terminal
// cannot show what matters (parity).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "frames.h"
#include "registers.h"
#include "serial/line.h"

namespace rezuz::ctl {

using Clock = std::chrono::steady_clock;

struct LineSetting {
    std::uint32_t baud = 9600;
    Parity parity = Parity::None;
    bool operator==(const LineSetting&) const = default;
};

std::string parityName(Parity parity);  // "none", "odd", "even"

class SerialLine {
  public:
    enum class ReadResult { Data, TimedOut, Gone };

    virtual ~SerialLine() = default;
    // Sets baud rate and parity (8 data bits, one stop bit). False with a
    // reason when the driver refuses.
    virtual bool configure(const LineSetting& setting, std::string& error) = 0;
    virtual void flushInput() = 0;
    // Writes the whole frame; false when the line is gone.
    virtual bool write(Bytes frame) = 0;
    // Appends the bytes that are there, waiting for the first one until
    // `deadline`.
    virtual ReadResult read(Frame& into, Clock::time_point deadline) = 0;
    // Why the line is gone, where it can tell (a remote line's connection);
    // empty otherwise.
    virtual std::string lostReason() const { return {}; }
};

class PortSerialLine final : public SerialLine {
  public:
    PortSerialLine() = default;
    ~PortSerialLine() override { close(); }
    PortSerialLine(const PortSerialLine&) = delete;
    PortSerialLine& operator=(const PortSerialLine&) = delete;

    // Opens exclusively, raw, input flushed, low latency where the driver
    // grants it. False with a reason.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // True when a serial driver runs the line without low-latency mode: a
    // USB adapter of the FTDI kind then holds received bytes up to 16 ms.
    // False in low-latency mode and where there is no such driver (a
    // pseudo-terminal).
    bool mayHoldBytes() const;
    // A pseudo-terminal (the simulator's line) passes the speed but no parity.
    bool isPseudoTerminal() const;
    // The device a --port name stands for when it names one by path (a path,
    // or a name under /dev or /dev/serial/by-id on Linux); empty when the
    // name is for the port directory to resolve.
    static std::string devicePath(const std::string& name);

    bool configure(const LineSetting& setting, std::string& error) override;
    void flushInput() override;
    bool write(Bytes frame) override;
    ReadResult read(Frame& into, Clock::time_point deadline) override;
    std::string lostReason() const override;

    // A serial device server's line: its raw TCP kind runs at the speed and
    // parity set on the server, which the tool cannot change.
    line::LineKind kind() const { return kind_; }
    // The round trip to a serial device server measured on opening; zero
    // for a local port.
    std::chrono::microseconds roundTrip() const;

  private:
    int fd_ = -1;
    line::LineKind kind_ = line::LineKind::Device;
};

}  // namespace rezuz::ctl
