/*
 * Builds the two status texts from the port's state and from the news of requests and replies.
 * portText_ is the short device name, with "baud bitsParityStop" added once lineSettled_ is set.
 * portOpened and portClosed clear that flag, and lineSettled sets it. outcomeText_ follows one
 * request at a time: requestSent clears it and sets awaiting_, replySeen writes the box or the
 * elapsed time, and deadlinePassed writes kNoReply but leaves awaiting_ set. That is why a late
 * reply still replaces kNoReply with its time. A port found closed forgets the outcome.
 */
#include "status_text.h"

#include <algorithm>

#include "cn_comm.h"
#include "reply_timing.h"

namespace rezuz {

namespace {

// Any value that is not one of the four parities shows as 'N'.
char parityLetter(std::uint8_t parity) {
    switch (parity) {
        case LineState::kOddParity:
            return 'O';
        case LineState::kEvenParity:
            return 'E';
        case LineState::kMarkParity:
            return 'M';
        case LineState::kSpaceParity:
            return 'S';
        default:
            return 'N';
    }
}

// "9600 8N1"
std::string settingsText(const LineState& line) {
    // For 9600 baud, 8 data bits, no parity and one stop bit this gives "9600 8N1". Any stop-bit
    // value other than kTwoStopBits shows as '1'.
    return std::to_string(line.BaudRate) + ' ' + std::to_string(line.ByteSize) +
           parityLetter(line.Parity) + (line.StopBits == LineState::kTwoStopBits ? '2' : '1');
}

// Without the folder of devices: "/dev/" on Linux, "\\.\" on Windows.
std::string shortName(std::string_view deviceName) {
    // "/dev/ttyUSB0" becomes "ttyUSB0". A name with neither prefix is kept as it is.
    for (std::string_view devices : {"/dev/", "\\\\.\\"}) {
        if (deviceName.starts_with(devices)) {
            deviceName.remove_prefix(devices.size());
        }
    }
    return std::string(deviceName);
}

}  // namespace

PortView viewOf(const CnComm& port) {
    return {.open = port.IsOpen(),
            .deviceName = port.deviceName,
            .line = port.lineState,
            .receiveInterval = std::chrono::milliseconds(port.timeouts.ReadIntervalTimeout)};
}

void StatusText::showPort(const PortView& port) {
    if (!port.open) {
        forgetOutcome();
        portText_ = kPortClosed;
        return;
    }
    portText_ = shortName(port.deviceName);
    // Until lineSettled, only the name is shown, because the settings may still be the ones the
    // port had before.
    if (lineSettled_) {
        portText_ += ' ' + settingsText(port.line);
    }
}

void StatusText::portOpened(const PortView& port) {
    // The flag is cleared before showPort, so the new port shows by its name alone.
    lineSettled_ = false;
    forgetOutcome();
    showPort(port);
}

void StatusText::lineSettled(const PortView& port) {
    lineSettled_ = true;
    showPort(port);
}

void StatusText::portClosed(const PortView& port) {
    lineSettled_ = false;
    showPort(port);
}

void StatusText::forgetOutcome() {
    awaiting_ = false;
    outcomeText_.clear();
}

std::optional<std::chrono::milliseconds> StatusText::requestSent(Bytes request,
                                                                 const PortView& port,
                                                                 Clock::time_point at) {
    // The port text is refreshed first. A closed port also clears the outcome there, and no wait
    // is given.
    showPort(port);
    if (!port.open) {
        return std::nullopt;
    }
    sentAt_ = at;
    awaiting_ = true;
    outcomeText_.clear();
    // The wait comes from replyDeadline, given the request, the baud rate and the port's receive
    // interval.
    return replyDeadline(request, port.line.BaudRate, port.receiveInterval);
}

void StatusText::replySeen(Clock::time_point at, std::string_view box) {
    // A reply to no outstanding request, for example after the port was closed, changes nothing.
    if (!awaiting_) {
        return;
    }
    awaiting_ = false;
    if (!box.empty()) {
        outcomeText_ = box;
        return;
    }
    // Clocks read on two threads: a reply is never shown as taken before
    // its request went.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - sentAt_).count();
    // A request sent at t and a reply taken at t + 37 ms gives "ответ за 37 мс".
    outcomeText_ = "ответ за " + std::to_string(std::max<long long>(ms, 0)) + " мс";
}

void StatusText::deadlinePassed() {
    // awaiting_ stays set, so a reply that comes later still replaces this text.
    if (awaiting_) {
        outcomeText_ = kNoReply;
    }
}

}  // namespace rezuz
