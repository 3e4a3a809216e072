// The far end of the simulator's pseudo-terminal, opened the way the tool
// opens a serial port: O_NOCTTY | O_NONBLOCK, exclusive (TIOCEXCL), raw, at
// a chosen baud rate; closed after clearing the exclusive flag (TIOCNXCL).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "frames.h"

namespace rezuz::sim::testing {

// Generous: the machine running the tests is shared with other builds.
inline constexpr std::chrono::seconds kReplyDeadline{5};

class PtyClient {
  public:
    explicit PtyClient(const std::string& path, speed_t speed = B9600)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (fd_ >= 0) {
            ioctl(fd_, TIOCEXCL);
            setSpeed(speed);
        }
    }
    ~PtyClient() {
        if (fd_ >= 0) {
            ioctl(fd_, TIOCNXCL);
            ::close(fd_);
        }
    }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool setSpeed(speed_t speed) {
        termios settings{};
        if (tcgetattr(fd_, &settings) != 0) {
            return false;
        }
        cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        return tcsetattr(fd_, TCSANOW, &settings) == 0;
    }

    bool send(const Frame& frame) {
        return ::write(fd_, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    }

    // Bytes that arrive within `wait`, at most `count`; stops early once
    // `count` bytes are in.
    Frame receive(std::size_t count,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(kReplyDeadline)) {
        Frame bytes;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t chunk[256];
            const ssize_t got = ::read(fd_, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }

    // True if no byte arrives within `quiet`.
    bool staysQuiet(std::chrono::milliseconds quiet) {
        pollfd ready{fd_, POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(quiet.count())) == 0;
    }

  private:
    int fd_;
};

}  // namespace rezuz::sim::testing
