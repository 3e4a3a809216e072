// What the simulator's line port does alike on every platform, all through
// the line layer; opening a pseudo-terminal and naming a device are in
// line_port_<platform>.cpp.
#include "line_port.h"

#include <cerrno>
#include <utility>

#include "serial/line.h"

namespace rezuz::sim {

// The port object owns the descriptor once built, so on the configure failure below its destructor
// closes it as the function returns.
std::optional<LinePort> LinePort::openSerial(const std::string& path, const LineSettings& line,
                                             std::string& error) {
    const int fd = rezuz::line::Open(devicePathOf(path));
    if (fd < 0) {
        error = path + ": " + rezuz::line::Describe(errno);
        return std::nullopt;
    }
    // A slave of -1 marks the port as a serial device, which is what lets configure() go on to set
    // it.
    LinePort port(fd, -1, path);
    if (!port.configure(line)) {
        error = path + ": the driver refused " + std::to_string(line.baud) + " baud or the parity";
        return std::nullopt;
    }
    rezuz::line::FlushInput(fd);  // bytes queued while nobody listened are stale
    return port;
}

// With connection_ set, configure() always refuses and settings() returns `line` as given, since
// slave_ is -1.
LinePort LinePort::fromConnection(int fd, std::string name, const LineSettings& line) {
    LinePort port(fd, -1, std::move(name));
    port.serial_ = line;
    port.connection_ = true;
    return port;
}

// The moved-from port keeps -1 in both descriptors, so it reports itself closed and not a
// pseudo-terminal.
LinePort::LinePort(LinePort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      path_(std::move(other.path_)),
      serial_(other.serial_),
      connection_(other.connection_) {}

LinePort& LinePort::operator=(LinePort&& other) noexcept {
    if (this != &other) {
        // This port's own descriptors are closed before being overwritten; otherwise they would
        // stay open with nothing left to close them.
        close();
        fd_ = std::exchange(other.fd_, -1);
        slave_ = std::exchange(other.slave_, -1);
        path_ = std::move(other.path_);
        serial_ = other.serial_;
        connection_ = other.connection_;
    }
    return *this;
}

// A pseudo-terminal is read on the slave each time, so a rate the client set a moment ago shows up
// here; a failed read gives baud 0, which the line server treats as 9600.
LineSettings LinePort::settings() const {
    if (!isPseudoTerminal()) {
        return serial_;
    }
    LineState state;
    if (!rezuz::line::GetLine(slave_, state)) {
        return LineSettings{0, std::nullopt};
    }
    return LineSettings{state.BaudRate, std::nullopt};
}

bool LinePort::configure(const LineSettings& line) {
    LineState state;
    if (fd_ < 0 || isPseudoTerminal() || connection_ || !rezuz::line::GetLine(fd_, state)) {
        return false;
    }
    // A missing parity is set and recorded as none, so serial_ always holds a known parity after a
    // successful call.
    const Parity parity = line.parity.value_or(Parity::None);
    state.SetToolFraming(line.baud, static_cast<std::uint8_t>(parity));
    if (!rezuz::line::SetLine(fd_, state)) {
        return false;
    }
    serial_ = LineSettings{line.baud, parity};
    return true;
}

void LinePort::close() {
    rezuz::line::Close(std::exchange(fd_, -1));
    rezuz::line::Close(std::exchange(slave_, -1));
}

}  // namespace rezuz::sim
