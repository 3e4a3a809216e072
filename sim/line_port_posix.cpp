#include "line_port.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace rezuz::sim {
namespace {

struct SpeedEntry {
    speed_t code;
    std::uint32_t baud;
};
constexpr std::array<SpeedEntry, 12> kSpeeds = {{
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
}};

std::optional<speed_t> speedCode(std::uint32_t baud) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baud == baud) {
            return entry.code;
        }
    }
    return std::nullopt;
}

std::uint32_t baudOf(speed_t code) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.code == code) {
            return entry.baud;
        }
    }
    return 0;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Raw 8N1 (or 8O1/8E1): no echo, no line editing, no translation, no flow
// control, reads return what has arrived.
termios rawSettings(termios settings, speed_t speed, Parity parity) {
    cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (parity != Parity::None) {
        settings.c_cflag |= PARENB;
    }
    if (parity == Parity::Odd) {
        settings.c_cflag |= PARODD;
    }
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return settings;
}

bool sameSettings(const termios& a, const termios& b) {
    constexpr tcflag_t kCompared = CSIZE | CSTOPB | PARENB | PARODD;
    return cfgetospeed(&a) == cfgetospeed(&b) && (a.c_cflag & kCompared) == (b.c_cflag & kCompared);
}

}  // namespace

std::optional<LinePort> LinePort::openPseudoTerminal(std::string& error) {
    int master = -1;
    int slave = -1;
    std::array<char, 128> name{};
    if (openpty(&master, &slave, name.data(), nullptr, nullptr) != 0) {
        error = systemError("openpty");
        return std::nullopt;
    }
    LinePort port(master, slave, name.data());
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Until a client sets its own, the slave runs raw at 9600 baud: left in
    // cooked mode it would echo every reply back to us as a request.
    termios settings{};
    if (tcgetattr(slave, &settings) != 0) {
        error = systemError("pseudo-terminal settings");
        return std::nullopt;
    }
    settings = rawSettings(settings, B9600, Parity::None);
    if (tcsetattr(slave, TCSANOW, &settings) != 0) {
        error = systemError("pseudo-terminal settings");
        return std::nullopt;
    }
    return port;
}

std::optional<LinePort> LinePort::openSerial(const std::string& path, const LineSettings& line,
                                             std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(path);
        return std::nullopt;
    }
    LinePort port(fd, -1, path);
    if (ioctl(fd, TIOCEXCL) != 0) {
        error = systemError(path + ": exclusive access");
        return std::nullopt;
    }
    if (!port.configure(line)) {
        error = path + ": the driver refused " + std::to_string(line.baud) + " baud or the parity";
        return std::nullopt;
    }
    tcflush(fd, TCIFLUSH);  // bytes queued while nobody listened are stale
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
    if (!isPseudoTerminal()) {
        return serial_;
    }
    termios settings{};
    if (tcgetattr(slave_, &settings) != 0) {
        return LineSettings{0, std::nullopt};
    }
    return LineSettings{baudOf(cfgetospeed(&settings)), std::nullopt};
}

bool LinePort::configure(const LineSettings& line) {
    const std::optional<speed_t> speed = speedCode(line.baud);
    termios current{};
    if (!speed || isPseudoTerminal() || tcgetattr(fd_, &current) != 0) {
        return false;
    }
    const termios wanted = rawSettings(current, *speed, line.parity.value_or(Parity::None));
    termios applied{};
    if (tcsetattr(fd_, TCSANOW, &wanted) != 0 || tcgetattr(fd_, &applied) != 0 ||
        !sameSettings(wanted, applied)) {
        tcsetattr(fd_, TCSANOW, &current);
        return false;
    }
    serial_ = LineSettings{line.baud, line.parity.value_or(Parity::None)};
    return true;
}

void LinePort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

}  // namespace rezuz::sim
