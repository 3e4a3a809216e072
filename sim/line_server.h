// Serves a bus on a line port from one thread of its own: reads what the
// client sends, frames it into requests, asks the bus for the answer and
// writes it back after the response delay, piece by piece, optionally paced
// at the line's character rate. Requests are judged at the line settings in
// force when they complete; devices set to other settings stay silent.
//
// Threads: start(), stop(), vanish() and the getters are called from any one
// owning thread; the serving thread owns the port and the parser and calls
// the observer. stop() and vanish() wake the serving thread through the line
// layer's WakeEvent, so they return within a few milliseconds even in the
// middle of a split reply or a paced one.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bus.h"
#include "bus_server.h"
#include "line_port.h"
#include "line_timing.h"
#include "request_parser.h"
#include "serial/line.h"

namespace rezuz::sim {

struct TrafficEvent {
    enum class Kind { Received, Sent, Note };
    Kind kind;
    std::chrono::system_clock::time_point when;
    Frame bytes;       // Received, Sent
    std::string text;  // Note
};

// Called on the serving thread for every chunk read, every piece written
// and every notable event (a request nobody answered, a vanished line).
using TrafficObserver = std::function<void(const TrafficEvent&)>;

struct ServeOptions {
    std::chrono::microseconds responseDelay = kDefaultResponseDelay;
    // Write replies one character at a time at the line's rate instead of
    // in one piece.
    bool pacing = false;
    TrafficObserver observer{};
};

class LineServer final : public BusServer {
  public:
    LineServer(LinePort port, Bus& bus, ServeOptions options);
    ~LineServer() override { stop(); }
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Starts the serving thread; false with the reason in `error` if it
    // cannot.
    bool start(std::string& error);
    // Ends serving and closes the port. Idempotent.
    void stop() override;
    // Closes the line under the client, as an unplugged adapter does; the
    // pseudo-terminal's path goes away. Returns once it is closed.
    void vanish() override;

    bool serving() const override { return serving_.load(); }
    const std::string& devicePath() const override { return path_; }
    // Requests framed and answered (or left silent), counted once their
    // reply has gone out and staged settings have taken effect.
    std::uint64_t requestsHandled() const override { return handled_.load(); }

  private:
    void run();
    // Waits for bytes, the parser's silence deadline or a wake-up; false
    // when serving should end.
    bool waitForInput(std::optional<std::chrono::steady_clock::time_point> silenceDeadline);
    // Reads what has arrived into the parser; false if the line is gone.
    bool readRequests(RequestParser& parser, std::vector<Request>& requests);
    // Reads what the line holds: the count, 0 when nothing waits, -1 when
    // the line is gone.
    long readSome(std::uint8_t* buffer, std::size_t size);
    void handle(const Request& request);
    // Writes the pieces; stops early when asked to stop or the line fails.
    void transmit(const std::vector<LinePiece>& pieces, std::uint32_t baud);
    bool writeAll(Bytes bytes);
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool stopping() const { return stopRequested_.load() || vanishRequested_.load(); }
    void wake();

    void note(std::string text);
    void observe(TrafficEvent::Kind kind, Bytes bytes);
    void join();

    // A client that does not read its side fills the line's buffer; after
    // this long the rest of the reply is given up.
    static constexpr std::chrono::seconds kWriteStall{2};

    LinePort port_;
    Bus& bus_;
    ServeOptions options_;
    std::string path_;
    rezuz::line::WakeEvent wake_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> vanishRequested_{false};
    std::atomic<bool> serving_{false};
    std::atomic<std::uint64_t> handled_{0};
};

}  // namespace rezuz::sim
