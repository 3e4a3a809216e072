// What the serving thread does alike on every platform; its waits, reads
// and writes are in line_server_<platform>.cpp.
#include "line_server.h"

#include <array>
#include <cerrno>

namespace rezuz::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Until a client sets a rate the line is taken to run at 9600 baud.
constexpr std::uint32_t kFallbackBaud = 9600;

// settings() reports 0 when a pseudo-terminal's rate is unreadable or outside the table; timing
// then runs at 9600 baud.
std::uint32_t usableBaud(std::uint32_t baud) {
    return baud == 0 ? kFallbackBaud : baud;
}

}  // namespace

// The path is copied here so devicePath() still answers after the port is closed.
LineServer::LineServer(LinePort port, Bus& bus, ServeOptions options)
    : port_(std::move(port)), bus_(bus), options_(std::move(options)), path_(port_.devicePath()) {}

bool LineServer::start(std::string& error) {
    if (!wake_.Create()) {
        error = "the wake event: " + rezuz::line::Describe(errno);
        return false;
    }
    // serving_ is raised before the thread exists, so serving() is already true when start()
    // returns.
    serving_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

// The flag and the wake-up come before the join so a blocked wait returns, and the port closes
// only after the serving thread, which uses it, has ended; a second call finds nothing to join.
void LineServer::stop() {
    stopRequested_ = true;
    wake();
    join();
    port_.close();
    wake_.Destroy();
}

void LineServer::wake() {
    if (wake_.valid()) {
        wake_.Set();
    }
}

// The serving thread closes the port itself at the end of run(); the wake event stays until
// stop().
void LineServer::vanish() {
    vanishRequested_ = true;
    wake();
    join();
}

void LineServer::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

// The parser starts at 9600-baud silence and is retimed from the line's current rate on each chunk
// read.
void LineServer::run() {
    RequestParser parser(frameSilence(kFallbackBaud));
    while (waitForInput(parser.silenceDeadline())) {
        std::vector<Request> requests;
        if (!readRequests(parser, requests)) {
            note("the line is gone");
            break;
        }
        // Requests whose silence ran out are collected even when nothing was read, which is how a
        // wait ended by the deadline completes a request.
        std::vector<Request> ended = parser.endIfSilent(SteadyClock::now());
        requests.insert(requests.end(), ended.begin(), ended.end());
        for (const Request& request : requests) {
            if (stopping()) {
                break;
            }
            handle(request);
        }
    }
    // Only a vanish closes the port here; stop() closes it after joining.
    if (vanishRequested_) {
        port_.close();
        note("the line vanished");
    }
    serving_ = false;
}

bool LineServer::readRequests(RequestParser& parser, std::vector<Request>& requests) {
    std::array<std::uint8_t, 512> buffer{};
    const long count = readSome(buffer.data(), buffer.size());
    if (count < 0) {
        return false;
    }
    if (count == 0) {
        return true;  // nothing waiting: the wait ended for the silence
    }
    const Bytes chunk(buffer.data(), static_cast<std::size_t>(count));
    observe(TrafficEvent::Kind::Received, chunk);
    // The client may change rate between requests, so the gap is recomputed per chunk: at 19200
    // baud 3.5 × 573 µs ≈ 2.0 ms, above 19200 a fixed 1.75 ms.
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
    // Staged settings are applied only after the reply went out, so the device answers at the old
    // rate; a pseudo-terminal's rate is the client's to set.
    const std::optional<LineSettings> changed = bus_.afterAnswer();
    if (changed && !port_.isPseudoTerminal()) {
        const bool applied = port_.configure(*changed);
        note((applied ? "port now at " : "port refused ") + std::to_string(changed->baud) +
             " baud");
    }
    ++handled_;
}

void LineServer::transmit(const std::vector<LinePiece>& pieces, std::uint32_t baud) {
    // One timeline runs through all pieces: each piece starts at the previous end plus its own
    // gap.
    SteadyClock::time_point next = SteadyClock::now() + options_.responseDelay;
    for (const LinePiece& piece : pieces) {
        next += piece.gapBefore;
        if (!options_.pacing) {
            if (!waitUntil(next) || !writeAll(piece.bytes)) {
                return;
            }
            // The bytes go at once, but the next piece keeps its place in
            // line time, as if these had taken their characters' time.
            next += characterTime(baud) * static_cast<std::int64_t>(piece.bytes.size());
        } else {
            // Paced: each byte waits for its slot, e.g. 1.146 ms apart at 9600 baud, so 8 bytes
            // take about 9.2 ms.
            for (std::size_t i = 0; i < piece.bytes.size(); ++i) {
                if (!waitUntil(next) || !writeAll(Bytes(piece.bytes).subspan(i, 1))) {
                    return;
                }
                next += characterTime(baud);
            }
        }
        observe(TrafficEvent::Kind::Sent, piece.bytes);
        // If writing fell behind the timeline, the next gap is measured from now rather than
        // shortened.
        next = std::max(next, SteadyClock::now());
    }
}

// Notes and traffic go nowhere without an observer.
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
