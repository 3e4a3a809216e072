// What the status line says, without a toolkit: the port and its settings
// ("ttyUSB0 9600 8N1", "порт закрыт") and the outcome of the last request a
// page sent ("ответ за N мс", the text of the box the reply brought, or
// "нет ответа" once the time a reply could take has passed).
//
// The host feeds it the port as it is and the news of requests and replies,
// shows the two texts, and runs one timer: requestSent() gives the wait,
// and when it has passed the host calls deadlinePassed(). A reply that still
// comes is shown with its time. An outcome belongs to the port it came on:
// opening, closing or losing the port forgets it. While "COM OK!" is open
// the port is shown by its name alone, as its line settings come after the
// box. Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame_length.h"
#include "serial/line.h"

namespace rezuz {

class CnComm;

// The port as the status line reads it.
struct PortView {
    bool open = false;
    std::string deviceName;  // "/dev/ttyUSB0"
    LineState line;
    std::chrono::milliseconds receiveInterval{0};
};

PortView viewOf(const CnComm& port);

class StatusText {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr char kNoReply[] = "нет ответа";
    static constexpr char kPortClosed[] = "порт закрыт";

    StatusText() = default;

    // The port as it is now; a port found closed forgets the outcome.
    void showPort(const PortView& port);
    // The port panel's news.
    void portOpened(const PortView& port);
    void lineSettled(const PortView& port);
    void portClosed(const PortView& port);

    // A page wrote request at `at`: the wait for its reply, after which the
    // host calls deadlinePassed(); none when the port is closed.
    std::optional<std::chrono::milliseconds> requestSent(Bytes request, const PortView& port,
                                                         Clock::time_point at);
    // The worker took a reply at `at` and had it handled; box is the text of
    // the box it brought, or empty.
    void replySeen(Clock::time_point at, std::string_view box);
    void deadlinePassed();

    const std::string& portText() const { return portText_; }
    const std::string& outcomeText() const { return outcomeText_; }
    bool awaitingReply() const { return awaiting_; }

  private:
    void forgetOutcome();

    std::string portText_ = kPortClosed;
    std::string outcomeText_;
    Clock::time_point sentAt_{};
    bool awaiting_ = false;
    bool lineSettled_ = false;  // the open port's settings are its own
};

}  // namespace rezuz
