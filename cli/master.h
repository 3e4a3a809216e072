// A synchronous Modbus RTU master that also speaks the device's service
// frames: one request, one reply, then the next.
//
// Before each request the line has been quiet for 3.5 characters (the
// Modbus frame gap) and the input is flushed, so a late reply to an earlier
// request cannot pass for this one. The silence is owed to receivers that
// frame by time; a line whose replies come faster than its baud rate could
// carry them (a pseudo-terminal) has none, and the next request goes at once. The reply's end is
// found from its own header: a readReply announces its byte count, a writeReply is 8 bytes, an
// exception reply 5, a service frame gives its length L in its second byte.
// Bytes that come before a good frame (noise on the line) are skipped.
//
// The reply must fit the request as the window checks it: same address
// (service replies carry none), the function or service command the request
// asks for, the byte count, the start register and count of a write, and
// the checksum. An exception reply is a reply, not a failure of the line.
//
// Whether a reply is read as Modbus or as a service frame follows from the
// request sent, never from the reply's first byte: device 170 (0xAA) starts
// its Modbus replies with the service frames' marker.
//
// Two time-outs, as libmodbus keeps them: nobody is answering when no first
// byte has come within the request's line time, the allowance for the
// device's turnaround and a USB adapter's latency, and one character; once
// bytes come, the reply gets the line time of the longest fitting reply to
// finish. A request that gets no fitting reply is sent again `retries`
// times.
//
// A fitting reply to one of the last few requests that comes after its
// time-out is set aside as that request's late reply, not counted against
// this one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frame_decoder.h"
#include "line.h"

namespace rezuz::ctl {

// Turnaround of the device plus the latency of a USB adapter in
// low-latency mode, with room for a loaded machine.
inline constexpr std::chrono::milliseconds kReplyAllowance{50};
// What a USB adapter that was refused low-latency mode adds: it holds
// received bytes up to 16 ms before passing them on.
inline constexpr std::chrono::milliseconds kAdapterLatency{16};
// The bus search's allowance: a transmitter answers within a few
// milliseconds, and a dead address should cost little more than the line
// time of the probe and its reply.
inline constexpr std::chrono::milliseconds kProbeAllowance{15};

// One character on the line: start, 8 data bits, parity or a second stop
// bit, stop.
std::chrono::microseconds characterTime(std::uint32_t baud);
// The Modbus frame gap: 3.5 characters, at least 1.75 ms above 19200 baud.
std::chrono::microseconds frameGap(std::uint32_t baud);

// What came back for one request.
enum class Outcome {
    Reply,        // a fitting reply
    Exception,    // the device refused: exceptionReply
    Silence,      // nothing at all within the time-out
    Garbage,      // bytes, but no fitting frame among them
    LineGone,     // the port went away
    Interrupted,  // a stop was asked for (Ctrl-C) before a reply came
};

std::string outcomeName(Outcome outcome);  // "reply", "exception", "silence", ...

struct Transaction {
    Outcome outcome = Outcome::Silence;
    Frame reply;     // the fitting frame (Reply, Exception)
    Frame received;  // every byte received for the last attempt
    std::uint8_t exceptionFunction = 0;
    std::uint8_t exceptionCode = 0;
    int attempts = 0;
    // A fitting reply to an earlier request, come after that request's
    // time-out; empty when none came.
    Frame lateReply;

    bool ok() const { return outcome == Outcome::Reply; }
    // What went wrong, in words; empty for Reply.
    std::string problem() const;
};

struct MasterOptions {
    LineSetting setting{};
    // nullopt: from the baud rate and the allowance.
    std::optional<std::chrono::milliseconds> timeout{};
    std::chrono::milliseconds allowance = kReplyAllowance;
    int retries = 1;
};

// Where in `bytes` a frame that fits `request` starts and how long it is;
// nullopt when none is complete yet.
struct FrameMatch {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool exception = false;
};
std::optional<FrameMatch> findReply(const Frame& request, Bytes bytes);

// Called with every frame sent and every chunk of bytes judged on receipt.
using TraceSink = std::function<void(FrameDirection, Bytes)>;

class Master {
  public:
    Master(SerialLine& line, MasterOptions options) : line_(line), options_(options) {}

    // Applies options().setting to the line.
    bool configure(std::string& error);
    void setSetting(const LineSetting& setting) { options_.setting = setting; }
    const MasterOptions& options() const { return options_; }
    MasterOptions& options() { return options_; }
    void setTrace(TraceSink trace) { trace_ = std::move(trace); }
    // A flag a signal handler sets: a wait for a reply ends soon after it,
    // and no request is sent once it is set.
    void setStop(const std::atomic<bool>* stop) { stop_ = stop; }
    bool stopRequested() const { return stop_ && stop_->load(); }

    // Sends the request and waits for its reply, with retries.
    Transaction transact(const Frame& request);
    // As transact, with the retries given.
    Transaction transact(const Frame& request, int retries);

    // The time-out a request gets with the current options: the whole wait
    // for its reply.
    std::chrono::microseconds timeoutFor(const Frame& request) const;
    // How long the first byte of the reply may take: --timeout when given.
    std::chrono::microseconds responseTimeoutFor(const Frame& request) const;

    // How long after one device's reply another device could still be
    // answering the same request: its reply's line time, the allowance for
    // its answer delay, and the frame gap that ends its reply.
    std::chrono::microseconds othersWindow(const Frame& request) const;
    // Right after a reply: keeps listening for `window` and returns every
    // byte that came meanwhile, traced as a reply.
    Frame listenAfterReply(std::chrono::microseconds window);

  private:
    Transaction once(const Frame& request);
    void takeReply(const Frame& request, const FrameMatch& match, Clock::time_point sentAt,
                   Clock::time_point now, Transaction& result);
    // Moves a fitting reply to a recent unanswered request out of
    // `result.received` into `result.lateReply`.
    void setAsideLateReply(const Frame& request, Transaction& result) const;
    void mayStillBeAnswered(const Frame& request);

    SerialLine& line_;
    MasterOptions options_;
    TraceSink trace_;
    const std::atomic<bool>* stop_ = nullptr;
    // The last few requests whose replies may still come, newest last: a
    // device slower than the time-out answers each of them late.
    std::vector<Frame> unanswered_;
    Clock::time_point quietFrom_{};  // the line is silent from here on
    bool untimedLine_ = false;       // a reply came faster than a wire carries it
};

}  // namespace rezuz::ctl
