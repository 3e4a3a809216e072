// The serving thread's waits, reads and writes through the Win32 line
// layer.
#include <algorithm>

#include "line_server.h"

namespace rezuz::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole milliseconds left until `deadline`, rounded up so that a wait never
// ends before it.
milliseconds leftUntil(SteadyClock::time_point deadline) {
    // Rounds up so the wait never ends early: 0.3 ms left waits 1 ms; a deadline already past
    // gives 0.
    return std::max(milliseconds(0),
                    std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()));
}

}  // namespace

bool LineServer::waitForInput(std::optional<SteadyClock::time_point> silenceDeadline) {
    if (stopping()) {
        return false;
    }
    // With no silence deadline, -1 is passed instead of a duration.
    const milliseconds timeout = silenceDeadline ? leftUntil(*silenceDeadline) : milliseconds(-1);
    rezuz::line::WaitSeen seen;
    if (!rezuz::line::WaitLine(port_.fd(), true, false, wake_.fd(), timeout, seen)) {
        note("the wait for input failed");
        return false;
    }
    // A line that is gone but still readable is read first; the following wait or read then
    // reports the loss.
    if (seen.gone && !seen.readable) {
        note("the line is gone");
        return false;
    }
    return !stopping();
}

long LineServer::readSome(std::uint8_t* buffer, std::size_t size) {
    return rezuz::line::ReadSome(port_.fd(), buffer, static_cast<std::uint32_t>(size));
}

// The whole reply goes in one timed write bounded by kWriteStall; a wake from stop() or vanish()
// returns false without a note.
bool LineServer::writeAll(Bytes bytes) {
    std::uint32_t sent = 0;
    switch (rezuz::line::WriteTimed(port_.fd(), wake_.fd(), bytes.data(),
                                    static_cast<std::uint32_t>(bytes.size()), kWriteStall, sent)) {
        case rezuz::line::IoResult::Done:
            return true;
        case rezuz::line::IoResult::TimedOut:
            note("the client is not reading; the rest of the reply is dropped");
            return false;
        case rezuz::line::IoResult::Woken:
            return false;
        default:
            note("write: the line failed");
            return false;
    }
}

// The wait ends early on the wake event, and the loop then rechecks both the stop flags and the
// deadline.
bool LineServer::waitUntil(SteadyClock::time_point deadline) {
    while (!stopping()) {
        if (SteadyClock::now() >= deadline) {
            return true;
        }
        wake_.Wait(leftUntil(deadline));
    }
    return false;
}

}  // namespace rezuz::sim
