// The serving thread's waits over ppoll(), which waits to the nanosecond:
// paced replies at high rates need less than a millisecond between
// characters. Reads and writes go through the line layer, which also
// serves a client's TCP connection (and never raises SIGPIPE on one that
// went away).
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "line_server.h"

namespace rezuz::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

timespec toTimespec(SteadyClock::duration duration) {
    const auto nanos = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
    return timespec{static_cast<time_t>(nanos / 1'000'000'000),
                    static_cast<long>(nanos % 1'000'000'000)};
}

}  // namespace

bool LineServer::waitForInput(std::optional<SteadyClock::time_point> silenceDeadline) {
    if (stopping()) {
        return false;
    }
    // A connection's line may hold bytes it took from the socket already.
    if (rezuz::line::Queued(port_.fd()) > 0) {
        return true;
    }
    std::array<pollfd, 2> fds = {{{port_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}}};
    timespec timeout{};
    if (silenceDeadline) {
        timeout = toTimespec(*silenceDeadline - SteadyClock::now());
    }
    if (ppoll(fds.data(), fds.size(), silenceDeadline ? &timeout : nullptr, nullptr) < 0 &&
        errno != EINTR) {
        note(std::string("poll: ") + std::strerror(errno));
        return false;
    }
    const bool hungUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (hungUp && (fds[0].revents & POLLIN) == 0) {
        note("the line is gone");
        return false;
    }
    return !stopping();
}

bool LineServer::writeAll(Bytes bytes) {
    const SteadyClock::time_point giveUp = SteadyClock::now() + kWriteStall;
    while (!bytes.empty()) {
        const long written = rezuz::line::WriteSome(port_.fd(), bytes.data(),
                                                    static_cast<std::uint32_t>(bytes.size()));
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0) {
            note(std::string("write: ") + std::strerror(errno));
            return false;
        }
        std::array<pollfd, 2> fds = {{{port_.fd(), POLLOUT, 0}, {wake_.fd(), POLLIN, 0}}};
        const timespec timeout = toTimespec(giveUp - SteadyClock::now());
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) == 0) {
            note("the client is not reading; the rest of the reply is dropped");
            return false;
        }
        if (stopping()) {
            return false;
        }
    }
    return true;
}

bool LineServer::waitUntil(SteadyClock::time_point deadline) {
    while (!stopping()) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= deadline) {
            return true;
        }
        pollfd wakeUp{wake_.fd(), POLLIN, 0};
        const timespec timeout = toTimespec(deadline - now);
        ppoll(&wakeUp, 1, &timeout, nullptr);
    }
    return false;
}
// 0 when nothing waits (the wait ended for the silence); a hang-up or an
// unplugged adapter reads as -1.
long LineServer::readSome(std::uint8_t* buffer, std::size_t size) {
    return rezuz::line::ReadSome(port_.fd(), buffer, static_cast<std::uint32_t>(size));
}

}  // namespace rezuz::sim
