// The simulator's end of the line: the master side of a pseudo-terminal, or
// a real serial device, both set through the line layer (serial/line.h).
// line_port.cpp holds what every platform does; line_port_posix.cpp opens
// pseudo-terminals, line_port_win32.cpp names COM ports (Windows has no
// pseudo-terminals).
//
// Pseudo-terminal: the slave side is opened once when the pair is made and
// kept open for the port's life, so its path stays valid (and the master
// sees no hang-up) while no client has it open; the client opens the same
// slave, may take it exclusively (TIOCEXCL) and sets its own baud rate. A
// pseudo-terminal passes the speed through but not the parity: the settings
// read on the slave show the client's baud rate, while the parity always
// reads back as none. So settings() reports the baud rate and an unknown
// parity.
//
// Serial device: the port is set raw with the given baud rate and parity, 8
// data bits, one stop bit, and settings() reports what it was set to.
#pragma once

#include <optional>
#include <string>

#include "line_settings.h"

namespace rezuz::sim {

class LinePort {
  public:
    // Failures return nullopt and put the reason, with the system's error
    // text, into `error`; nothing is left open.
    static std::optional<LinePort> openPseudoTerminal(std::string& error);
    static std::optional<LinePort> openSerial(const std::string& path, const LineSettings& line,
                                              std::string& error);
    // A client's connection to the simulator's raw TCP listener (a line
    // layer descriptor, named `name`): a serial device server's line, whose
    // settings stay `line` whatever a device is told.
    static LinePort fromConnection(int fd, std::string name, const LineSettings& line);

    LinePort(LinePort&& other) noexcept;
    LinePort& operator=(LinePort&& other) noexcept;
    LinePort(const LinePort&) = delete;
    LinePort& operator=(const LinePort&) = delete;
    ~LinePort() { close(); }

    // Where requests are read and replies written; -1 once closed.
    int fd() const { return fd_; }
    // The path a client opens: the pseudo-terminal's slave, or the device.
    const std::string& devicePath() const { return path_; }
    bool isPseudoTerminal() const { return slave_ >= 0; }
    bool isConnection() const { return connection_; }

    // The settings a request arriving now was sent with; on a
    // pseudo-terminal a baud rate outside the known table reads as 0.
    LineSettings settings() const;

    // Serial device only: sets the port; false (port unchanged) if the
    // driver refuses or applies only part of it, or the port is a
    // connection.
    bool configure(const LineSettings& line);

    // Closes both sides; a pseudo-terminal's path disappears and its client
    // sees a hang-up.
    void close();

  private:
    // The path the line layer opens for a --device name.
    static std::string devicePathOf(const std::string& name);

    LinePort(int fd, int slave, std::string path)
        : fd_(fd), slave_(slave), path_(std::move(path)) {}

    int fd_ = -1;
    int slave_ = -1;
    std::string path_;
    LineSettings serial_;
    bool connection_ = false;
};

}  // namespace rezuz::sim
