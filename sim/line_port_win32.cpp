// The simulator's end of the line on Windows: a COM port (--device COMn)
// through the Win32 line layer. Windows has no pseudo-terminals.
#include <cerrno>
#include <cstring>
#include <utility>

#include "line_port.h"
#include "posix_line.h"

namespace rezuz::sim {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

// COM10 and above open only by their device path; COM1..COM9 either way.
std::string devicePathOf(const std::string& name) {
    return name.rfind(kDevicePrefix, 0) == 0 ? name : kDevicePrefix + name;
}

}  // namespace

std::optional<LinePort> LinePort::openPseudoTerminal(std::string& error) {
    error = "Windows has no pseudo-terminals: serve a COM port with --device COMn";
    return std::nullopt;
}

std::optional<LinePort> LinePort::openSerial(const std::string& path, const LineSettings& line,
                                             std::string& error) {
    const int fd = rezuz::line::Open(devicePathOf(path));
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    LinePort port(fd, -1, path);
    if (!port.configure(line)) {
        error = path + ": the driver refused " + std::to_string(line.baud) + " baud or the parity";
        return std::nullopt;
    }
    return port;
}

LinePort::LinePort(LinePort&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      path_(std::move(other.path_)),
      serial_(other.serial_) {}

LinePort& LinePort::operator=(LinePort&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        slave_ = std::exchange(other.slave_, -1);
        path_ = std::move(other.path_);
        serial_ = other.serial_;
    }
    return *this;
}

LineSettings LinePort::settings() const {
    return serial_;
}

bool LinePort::configure(const LineSettings& line) {
    LineState state;
    if (fd_ < 0 || !rezuz::line::GetLine(fd_, state)) {
        return false;
    }
    const Parity parity = line.parity.value_or(Parity::None);
    state.SetToolFraming(line.baud, static_cast<std::uint8_t>(parity));
    if (!rezuz::line::SetLine(fd_, state)) {
        return false;
    }
    serial_ = LineSettings{line.baud, parity};
    return true;
}

void LinePort::close() {
    if (fd_ >= 0) {
        rezuz::line::Close(fd_);
        fd_ = -1;
    }
}

}  // namespace rezuz::sim
