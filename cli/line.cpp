/*
 * Implements PortSerialLine over the line layer. open gets a descriptor and its line kind from the
 * path, and configure sets the baud rate and parity, falling back to speed alone on a
 * pseudo-terminal. write and read move bytes within time limits. Every call works on fd_, which is
 * -1 while the line is closed.
 */
#include "line.h"

#include <cerrno>
#include <cstring>

#include "serial/line.h"

namespace rezuz::ctl {

std::string parityName(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return "odd";
        case Parity::Even:
            return "even";
        default:
            return "none";
    }
}

bool PortSerialLine::open(const std::string& path, std::string& error) {
    // Any descriptor already held is closed first, so reopening does not leak it.
    close();
    fd_ = line::Open(path);
    if (fd_ < 0) {
        error = path + ": " + line::Describe(errno);
        return false;
    }
    kind_ = line::KindOfName(path);
    return true;
}

std::string PortSerialLine::lostReason() const {
    return line::LostReason(fd_);
}

std::chrono::microseconds PortSerialLine::roundTrip() const {
    return line::RoundTrip(fd_);
}

void PortSerialLine::close() {
    if (fd_ >= 0) {
        line::Close(fd_);
        fd_ = -1;
    }
}

bool PortSerialLine::configure(const LineSetting& setting, std::string& error) {
    LineState state;
    if (!line::GetLine(fd_, state)) {
        error = std::string("cannot read the line settings: ") + std::strerror(errno);
        return false;
    }
    // The parity is passed as the underlying number of its enum value.
    state.SetToolFraming(setting.baud, static_cast<std::uint8_t>(setting.parity));
    if (line::SetLine(fd_, state)) {
        return true;
    }
    // A pseudo-terminal carries no parity and refuses it; the speed alone
    // still tells the far side which setting is meant. A real port that
    // refuses a parity is an error: its frames would go out without one.
    LineState speedOnly = state;
    speedOnly.Parity = LineState::kNoParity;
    // The fallback runs only when a parity was asked for, because with Parity::None the first
    // SetLine already carried none.
    if (setting.parity != Parity::None && isPseudoTerminal() && line::SetLine(fd_, speedOnly)) {
        return true;
    }
    error = "the driver refuses " + std::to_string(setting.baud) + " baud, parity " +
            parityName(setting.parity);
    return false;
}

void PortSerialLine::flushInput() {
    line::FlushInput(fd_);
}

bool PortSerialLine::write(Bytes frame) {
    std::uint32_t sent = 0;
    // A write that takes longer than one second, or sends fewer bytes than the frame holds, counts
    // as a failure.
    return line::WriteTimed(fd_, -1, frame.data(), static_cast<std::uint32_t>(frame.size()),
                            std::chrono::milliseconds(1000), sent) == line::IoResult::Done &&
           sent == frame.size();
}

SerialLine::ReadResult PortSerialLine::read(Frame& into, Clock::time_point deadline) {
    line::WaitSeen seen;
    // The wait is rounded up, so a deadline less than 1 ms away still waits 1 ms; a deadline
    // already past is clamped to zero.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (!line::WaitLine(fd_, true, false, -1, std::max(left, std::chrono::milliseconds(0)), seen) ||
        seen.gone) {
        return ReadResult::Gone;
    }
    if (!seen.readable) {
        return ReadResult::TimedOut;
    }
    std::uint8_t buffer[256];
    // At most 256 bytes are taken per call; callers loop until their deadline.
    const long got = line::ReadSome(fd_, buffer, sizeof buffer);
    if (got < 0) {
        return ReadResult::Gone;
    }
    into.insert(into.end(), buffer, buffer + got);
    return ReadResult::Data;
}

}  // namespace rezuz::ctl
