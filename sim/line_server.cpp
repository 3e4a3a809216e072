#include "line_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace rezuz::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A client that does not read its side fills the pseudo-terminal's buffer;
// after this long the rest of the reply is given up.
constexpr std::chrono::seconds kWriteStall{2};
// Until a client sets a rate the line is taken to run at 9600 baud.
constexpr std::uint32_t kFallbackBaud = 9600;

timespec toTimespec(SteadyClock::duration duration) {
    const auto nanos = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
    return timespec{static_cast<time_t>(nanos / 1'000'000'000),
                    static_cast<long>(nanos % 1'000'000'000)};
}

std::uint32_t usableBaud(std::uint32_t baud) {
    return baud == 0 ? kFallbackBaud : baud;
}

}  // namespace

LineServer::LineServer(LinePort port, Bus& bus, ServeOptions options)
    : port_(std::move(port)), bus_(bus), options_(std::move(options)), path_(port_.devicePath()) {}

bool LineServer::start(std::string& error) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    serving_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void LineServer::stop() {
    stopRequested_ = true;
    wake();
    join();
    port_.close();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

void LineServer::vanish() {
    vanishRequested_ = true;
    wake();
    join();
}

void LineServer::wake() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

void LineServer::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LineServer::run() {
    RequestParser parser(frameSilence(kFallbackBaud));
    while (waitForInput(parser.silenceDeadline())) {
        std::vector<Request> requests;
        if (!readRequests(parser, requests)) {
            note("the line is gone");
            break;
        }
        std::vector<Request> ended = parser.endIfSilent(SteadyClock::now());
        requests.insert(requests.end(), ended.begin(), ended.end());
        for (const Request& request : requests) {
            if (stopping()) {
                break;
            }
            handle(request);
        }
    }
    if (vanishRequested_) {
        port_.close();
        note("the line vanished");
    }
    serving_ = false;
}

bool LineServer::waitForInput(std::optional<SteadyClock::time_point> silenceDeadline) {
    if (stopping()) {
        return false;
    }
    std::array<pollfd, 2> fds = {{{port_.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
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

bool LineServer::readRequests(RequestParser& parser, std::vector<Request>& requests) {
    std::array<std::uint8_t, 512> buffer{};
    const ssize_t count = ::read(port_.fd(), buffer.data(), buffer.size());
    if (count < 0) {
        // Nothing waiting (the wait ended for the silence); a hang-up or an
        // unplugged adapter reads as EIO.
        return errno == EAGAIN || errno == EINTR;
    }
    if (count == 0) {
        return false;
    }
    const Bytes chunk(buffer.data(), static_cast<std::size_t>(count));
    observe(TrafficEvent::Kind::Received, chunk);
    parser.setSilence(frameSilence(usableBaud(port_.settings().baud)));
    requests = parser.feed(chunk, SteadyClock::now());
    return true;
}

void LineServer::handle(const Request& request) {
    const LineSettings line = port_.settings();
    const std::vector<LinePiece> pieces = bus_.answer(request, line);
    if (pieces.empty()) {
        note("no reply (line at " + std::to_string(line.baud) + " baud)");
    } else {
        transmit(pieces, usableBaud(line.baud));
    }
    const std::optional<LineSettings> changed = bus_.afterAnswer();
    if (changed && !port_.isPseudoTerminal()) {
        const bool applied = port_.configure(*changed);
        note((applied ? "port now at " : "port refused ") + std::to_string(changed->baud) +
             " baud");
    }
    ++handled_;
}

void LineServer::transmit(const std::vector<LinePiece>& pieces, std::uint32_t baud) {
    SteadyClock::time_point next = SteadyClock::now() + options_.responseDelay;
    for (const LinePiece& piece : pieces) {
        next += piece.gapBefore;
        if (!options_.pacing) {
            if (!waitUntil(next) || !writeAll(piece.bytes)) {
                return;
            }
        } else {
            for (std::size_t i = 0; i < piece.bytes.size(); ++i) {
                if (!waitUntil(next) || !writeAll(Bytes(piece.bytes).subspan(i, 1))) {
                    return;
                }
                next += characterTime(baud);
            }
        }
        observe(TrafficEvent::Kind::Sent, piece.bytes);
        next = std::max(next, SteadyClock::now());
    }
}

bool LineServer::writeAll(Bytes bytes) {
    const SteadyClock::time_point giveUp = SteadyClock::now() + kWriteStall;
    while (!bytes.empty()) {
        const ssize_t written = ::write(port_.fd(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            note(std::string("write: ") + std::strerror(errno));
            return false;
        }
        std::array<pollfd, 2> fds = {{{port_.fd(), POLLOUT, 0}, {wakeFd_, POLLIN, 0}}};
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
        pollfd wakeUp{wakeFd_, POLLIN, 0};
        const timespec timeout = toTimespec(deadline - now);
        ppoll(&wakeUp, 1, &timeout, nullptr);
    }
    return false;
}

void LineServer::note(std::string text) {
    if (options_.observer) {
        options_.observer(TrafficEvent{
            TrafficEvent::Kind::Note, std::chrono::system_clock::now(), {}, std::move(text)});
    }
}

void LineServer::observe(TrafficEvent::Kind kind, Bytes bytes) {
    if (options_.observer) {
        options_.observer(TrafficEvent{
            kind, std::chrono::system_clock::now(), Frame(bytes.begin(), bytes.end()), {}});
    }
}

}  // namespace rezuz::sim
