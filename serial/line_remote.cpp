/*
 * Serves serial lines reached over TCP, either as raw bytes or as Telnet carrying RFC 2217 COM
 * port control. Open connects, negotiates on an RFC 2217 line, and enlists the Line in a
 * process-wide registry keyed by its socket descriptor; Find and Close look it up there. Readers
 * never read the socket themselves: pumpLocked drains it under inLock_ into input_, hands Telnet
 * commands to answerLocked, which answers option requests and files COM port replies in replies_,
 * and callers then take bytes from input_. Every outgoing byte goes through sendWire under
 * outLock_, and the first socket failure is kept in lostError_, which ends all later reads and
 * writes.
 */
#include "line_remote.h"

#include <algorithm>
#include <cerrno>

#include "line_device.h"
#include "read_timing.h"
#include "socket.h"

namespace rezuz::line::remote {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A gateway on the plant network answers a connect within a few round
// trips; five seconds leaves room for a slow one and still tells a wrong
// address soon.
constexpr milliseconds kConnectTimeout{5000};
// How long a server may take to acknowledge COM port settings: it sets its
// UART first.
constexpr milliseconds kAcknowledgeTimeout{3000};
// A write that finds no room on the connection for this long finds a dead
// one: a frame is a few bytes against a send buffer of many kilobytes.
constexpr milliseconds kSendStall{2000};

// COM port control (RFC 2217): the client's requests; the server
// acknowledges each under the same code + 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
// An acknowledgement's code is the request's plus this: a baud rate request (1) comes back as 101.
constexpr std::uint8_t kServerCode = 100;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlRtsOn = 11;
// Its parity codes are LineState's + 1 (1 none .. 5 space); its stop sizes
// are 1 (one), 2 (two), 3 (one and a half).
constexpr std::uint8_t kRfcParityOffset = 1;

// Any value other than two or one and a half stop bits is sent as 1 (one stop bit).
std::uint8_t rfcStopSize(std::uint8_t stopBits) {
    return stopBits == LineState::kTwoStopBits ? 2 : stopBits == LineState::kOne5StopBits ? 3 : 1;
}

// Any code other than 2 or 3, including 0 or an unknown one, reads as one stop bit.
std::uint8_t stopBitsOf(std::uint8_t rfcStop) {
    return rfcStop == 2   ? LineState::kTwoStopBits
           : rfcStop == 3 ? LineState::kOne5StopBits
                          : LineState::kOneStopBit;
}

// Most significant byte first: 9600 (0x2580) goes out as 00 00 25 80.
telnet::Bytes baudBytes(std::uint32_t baud) {
    return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
            static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

// The inverse of baudBytes, folding bytes most significant first; an empty value gives 0, and more
// than four bytes keeps only the last four.
std::uint32_t baudOf(const telnet::Bytes& value) {
    std::uint32_t baud = 0;
    for (std::uint8_t byte : value) {
        baud = (baud << 8) | byte;
    }
    return baud;
}

// The options this client takes on its own side and asks the server to
// take: binary (no CR/NUL handling of data), no go-aheads, and COM port
// control on the client's side only.
bool weWill(std::uint8_t option) {
    return option == telnet::kBinary || option == telnet::kSuppressGoAhead ||
           option == telnet::kComPort;
}

// The server may take binary and no go-ahead only; COM port control is refused on its side.
bool theyMay(std::uint8_t option) {
    return option == telnet::kBinary || option == telnet::kSuppressGoAhead;
}

// Holds a shared reference to each open Line, so a Line handed out by Find stays valid even if
// Close removes it meanwhile.
struct Registry {
    std::mutex lock;
    std::map<int, std::shared_ptr<Line>> lines;
};

Registry& registry() {
    static Registry r;
    return r;
}

// An entry already under the same descriptor is replaced.
int enlist(std::shared_ptr<Line> line) {
    const int fd = line->socket();
    std::lock_guard guard(registry().lock);
    registry().lines[fd] = std::move(line);
    return fd;
}

}  // namespace

std::optional<Address> Parse(const std::string& name) {
    Address address;
    std::string rest;
    for (auto [scheme, kind] :
         {std::pair{"tcp://", LineKind::RawTcp}, std::pair{"rfc2217://", LineKind::Rfc2217}}) {
        // Only a matching scheme sets the kind; with neither, kind stays Device and the name is
        // rejected below.
        if (name.starts_with(scheme)) {
            address.kind = kind;
            rest = name.substr(std::string_view(scheme).size());
        }
    }
    const std::size_t colon = rest.rfind(':');
    if (address.kind == LineKind::Device || colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    address.host = rest.substr(0, colon);
    address.port = rest.substr(colon + 1);
    // [::1]:4001: the brackets only keep the address's own colons apart.
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
        address.host = address.host.substr(1, address.host.size() - 2);
    }
    // At most five digits keeps stoi within int before the range check: 70000 passes the digit
    // test and fails the bound.
    const bool digits = !address.port.empty() && address.port.size() <= 5 &&
                        std::all_of(address.port.begin(), address.port.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(address.port) < 1 || std::stoi(address.port) > 65535) {
        return std::nullopt;
    }
    return address;
}

Line::Line(int socket, LineKind kind, std::chrono::microseconds connectTime)
    : socket_(socket), kind_(kind), roundTrip_(connectTime) {
    // The recorded settings start at 9600 baud, no parity; on a raw line they stay so until
    // SetLine.
    state_.SetToolFraming(9600, LineState::kNoParity);
}

bool Line::Negotiate() {
    {
        // Each option is marked as asked (1) before its request goes out, so the server's agreeing
        // reply finds no change in answerLocked and is not answered again.
        std::lock_guard guard(inLock_);
        for (std::uint8_t option : {telnet::kBinary, telnet::kSuppressGoAhead, telnet::kComPort}) {
            ours_[option] = 1;
            sendOption(telnet::kWill, option);
        }
        for (std::uint8_t option : {telnet::kBinary, telnet::kSuppressGoAhead}) {
            theirs_[option] = 1;
            sendOption(telnet::kDo, option);
        }
    }
    // Value 0 asks for the server's setting without changing it.
    const std::map<std::uint8_t, telnet::Bytes> ask = {
        {kSetBaudRate, baudBytes(0)}, {kSetDataSize, {0}}, {kSetParity, {0}}, {kSetStopSize, {0}}};
    std::map<std::uint8_t, telnet::Bytes> found;
    // All four current values are asked together; on success found holds each acknowledgement's
    // bytes by request code.
    if (!askComPort(ask, found)) {
        // Silence is a server that does not speak COM port control.
        if (errno == ETIMEDOUT) {
            errno = EPROTO;
        }
        return false;
    }
    {
        std::lock_guard guard(inLock_);
        state_.BaudRate = baudOf(found[kSetBaudRate]);
        state_.ByteSize = found[kSetDataSize].at(0);
        // A parity code of 0 would give -1, so it is held at 0; code 1 (none) maps to 0.
        state_.Parity =
            static_cast<std::uint8_t>(std::max<int>(found[kSetParity].at(0) - kRfcParityOffset, 0));
        state_.StopBits = stopBitsOf(found[kSetStopSize].at(0));
    }
    // An RS-485 converter may draw its power from DTR and RTS; a server in
    // front of a pseudo-terminal has neither, so no answer is awaited.
    for (std::uint8_t control : {kControlDtrOn, kControlRtsOn}) {
        // A send failure here only sets lostError_, which the return below reports.
        sendWire(telnet::Subnegotiation(telnet::kComPort, {kSetControl, control}), -1,
                 Clock::now() + kSendStall);
    }
    return lostError_ == 0;
}

std::map<std::uint8_t, telnet::Bytes> Line::comPortRequests(const LineState& state) const {
    return {{kSetBaudRate, baudBytes(state.BaudRate)},
            {kSetDataSize, {state.ByteSize}},
            {kSetParity, {static_cast<std::uint8_t>(state.Parity + kRfcParityOffset)}},
            {kSetStopSize, {rfcStopSize(state.StopBits)}}};
}

bool Line::askComPort(const std::map<std::uint8_t, telnet::Bytes>& requests,
                      std::map<std::uint8_t, telnet::Bytes>& acknowledged) {
    {
        std::lock_guard guard(inLock_);
        for (const auto& [code, value] : requests) {
            // Earlier acknowledgements of these codes are dropped, so only replies arriving after
            // this request count.
            replies_.erase(static_cast<std::uint8_t>(code + kServerCode));
        }
    }
    // All requests go out in one write, one subnegotiation after another.
    telnet::Bytes wire;
    for (const auto& [code, value] : requests) {
        telnet::Bytes payload(1 + value.size());
        payload[0] = code;
        std::copy(value.begin(), value.end(), payload.begin() + 1);
        const telnet::Bytes one = telnet::Subnegotiation(telnet::kComPort, payload);
        wire.insert(wire.end(), one.begin(), one.end());
    }
    // One deadline covers both the send and the wait for every acknowledgement.
    const auto deadline = Clock::now() + kAcknowledgeTimeout;
    if (sendWire(wire, -1, deadline) != IoResult::Done) {
        return false;
    }
    for (;;) {
        {
            std::lock_guard guard(inLock_);
            // Each pass drains the socket, then finds every acknowledgement, finds the line lost,
            // or waits for input until the deadline.
            const bool alive = pumpLocked();
            const bool all = std::all_of(requests.begin(), requests.end(), [&](const auto& r) {
                return replies_.contains(static_cast<std::uint8_t>(r.first + kServerCode));
            });
            if (all) {
                for (const auto& [code, value] : requests) {
                    acknowledged[code] = replies_[static_cast<std::uint8_t>(code + kServerCode)];
                }
                return true;
            }
            if (!alive) {
                errno = lostError_.load();
                return false;
            }
        }
        const int wait = remainingMs(deadline);
        WaitSeen seen;
        if (wait == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        // The wait's own result is not examined; the next pass's pump finds out what arrived or
        // failed.
        net::Wait(socket_, true, false, -1, milliseconds(wait), seen);
    }
}

bool Line::GetLine(LineState& state) {
    std::lock_guard guard(inLock_);
    // DCBlength is the caller's own and survives the copy of the recorded settings.
    const std::uint32_t length = state.DCBlength;
    state = state_;
    state.DCBlength = length;
    return true;
}

bool Line::SetLine(const LineState& state) {
    if (kind_ == LineKind::RawTcp) {
        std::lock_guard guard(inLock_);
        state_ = state;
        return true;
    }
    LineState old;
    // The settings before the change are kept so that a refused change can be asked back.
    GetLine(old);
    const auto wanted = comPortRequests(state);
    std::map<std::uint8_t, telnet::Bytes> acknowledged;
    if (!askComPort(wanted, acknowledged)) {
        return false;
    }
    // Compared byte for byte per code: a server acknowledging 19200 when 115200 was asked counts
    // as refusing.
    if (acknowledged != wanted) {
        // EINVAL is set after the restoring request, which may change errno itself.
        const int refused = EINVAL;
        std::map<std::uint8_t, telnet::Bytes> restored;
        // The restore's outcome is not checked; the record keeps the old settings either way.
        askComPort(comPortRequests(old), restored);
        errno = refused;
        return false;
    }
    std::lock_guard guard(inLock_);
    state_ = state;
    return true;
}

void Line::lose(int error) {
    int none = 0;
    // Only the first error sticks, and an error of 0 is recorded as ECONNRESET so that a lost line
    // never reads as alive.
    lostError_.compare_exchange_strong(none, error != 0 ? error : ECONNRESET);
}

std::string Line::LostReason() const {
    const int error = lostError_.load();
    return error == 0 ? std::string() : Describe(error);
}

void Line::sendOption(std::uint8_t verb, std::uint8_t option) {
    // Called with inLock_ held from Negotiate and answerLocked; sendWire then takes outLock_, the
    // one order the locks allow.
    sendWire(telnet::Negotiation(verb, option), -1, Clock::now() + kSendStall);
}

// Agrees to what this client supports and refuses the rest, answering only
// a change, so that two sides never loop on the same request (RFC 1143).
void Line::answerLocked(const telnet::Command& command) {
    const std::uint8_t option = command.option;
    // settle records the new stance and sends a verb only on a change: a second DO BINARY finds
    // ours_ already 1 and sends nothing.
    const auto settle = [&](std::int8_t& side, bool yes, std::uint8_t yesVerb,
                            std::uint8_t noVerb) {
        const std::int8_t want = yes ? 1 : -1;
        if (side != want) {
            side = want;
            sendOption(yes ? yesVerb : noVerb, option);
        }
    };
    switch (command.verb) {
        case telnet::kDo:
            // A DO for an unsupported option records -1 and answers WONT once.
            settle(ours_[option], weWill(option), telnet::kWill, telnet::kWont);
            break;
        case telnet::kDont:
            settle(ours_[option], false, telnet::kWill, telnet::kWont);
            break;
        case telnet::kWill:
            settle(theirs_[option], theyMay(option), telnet::kDo, telnet::kDont);
            break;
        case telnet::kWont:
            settle(theirs_[option], false, telnet::kDo, telnet::kDont);
            break;
        case telnet::kSb:
            // Acknowledgements and notifications of COM port control;
            // notifications (line and modem state) are not used.
            if (option == telnet::kComPort && !command.payload.empty()) {
                // The first payload byte is the reply's code, the rest its value; a later reply
                // under the same code replaces the earlier one.
                replies_[command.payload[0]] =
                    telnet::Bytes(command.payload.begin() + 1, command.payload.end());
            }
            break;
    }
}

bool Line::pumpLocked() {
    // A lost line is not read again, even if the socket still holds data.
    if (lostError_ != 0) {
        return false;
    }
    std::uint8_t buffer[4096];
    telnet::Bytes data;
    std::vector<telnet::Command> commands;
    for (;;) {
        // The loop ends only when Receive returns 0, taken as nothing more for now, or fails.
        const long n = net::Receive(socket_, buffer, sizeof buffer);
        if (n < 0) {
            lose(errno);
            return false;
        }
        if (n == 0) {
            return true;
        }
        // A raw line has no Telnet layer: every byte is data.
        if (kind_ == LineKind::RawTcp) {
            input_.insert(input_.end(), buffer, buffer + n);
            continue;
        }
        // Cleared each round so that only this chunk's data is appended and only its commands are
        // answered.
        data.clear();
        commands.clear();
        decoder_.Feed(buffer, static_cast<std::size_t>(n), data, commands);
        input_.insert(input_.end(), data.begin(), data.end());
        for (const telnet::Command& command : commands) {
            answerLocked(command);
        }
    }
}

std::size_t Line::takeLocked(std::uint8_t* buffer, std::size_t count) {
    // Takes from the front of input_ and drops what it copied; a count of 0 or an empty buffer
    // takes nothing.
    const std::size_t take = std::min(count, input_.size());
    std::copy_n(input_.begin(), take, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(take));
    return take;
}

int Line::Queued() {
    std::lock_guard guard(inLock_);
    const bool alive = pumpLocked();
    // -1 only once the line is lost and nothing is left; bytes received before the loss are still
    // reported.
    return !alive && input_.empty() ? -1 : static_cast<int>(input_.size());
}

bool Line::FlushInput() {
    std::lock_guard guard(inLock_);
    // Pumping first discards bytes already in the socket too, and answers any Telnet commands
    // among them.
    pumpLocked();
    input_.clear();
    return true;
}

// The socket may be readable with nothing for the reader (only Telnet
// commands came), and data may wait here while the socket has none: the
// buffer is looked at before and after every wait.
bool Line::WaitLine(bool input, bool output, int wakeFd, milliseconds timeout, WaitSeen& seen) {
    seen = {};
    const bool forever = timeout.count() < 0;
    const auto deadline = Clock::now() + (forever ? milliseconds(0) : timeout);
    for (;;) {
        {
            std::lock_guard guard(inLock_);
            const bool alive = pumpLocked();
            seen.readable = input && !input_.empty();
            // For an input wait, loss shows only once the buffer is empty, so received data is
            // read before it.
            seen.gone = !alive && (input_.empty() || !input);
            // Output counts as writable whenever the line lives; sendWire itself waits when the
            // socket has no room.
            seen.writable = output && alive;
        }
        if (seen.readable || seen.gone || seen.writable) {
            return true;
        }
        const milliseconds left = forever ? milliseconds(-1) : milliseconds(remainingMs(deadline));
        if (!forever && left.count() == 0) {
            return true;
        }
        WaitSeen socket;
        // The socket is watched for input only; an output wait on a live line has already returned
        // above.
        if (!net::Wait(socket_, input, false, wakeFd, left, socket)) {
            return false;
        }
        if (socket.woken) {
            seen.woken = true;
            return true;
        }
    }
}

IoResult Line::ReadTimed(int wakeFd, std::uint8_t* buffer, std::uint32_t count,
                         milliseconds interval, milliseconds total, std::uint32_t& got) {
    got = 0;
    const auto deadline = Clock::now() + total;
    auto lastByte = Clock::time_point{};
    while (got < count) {
        bool alive = true;
        {
            std::lock_guard guard(inLock_);
            alive = pumpLocked();
            const std::size_t took = takeLocked(buffer + got, count - got);
            if (took > 0) {
                got += static_cast<std::uint32_t>(took);
                lastByte = Clock::now();
                // continue retries at once, so bytes already buffered are all taken before any
                // wait.
                continue;
            }
        }
        if (!alive) {
            return IoResult::Gone;
        }
        // The wait is bounded by readStopsAt from the total deadline, the count so far and the
        // last byte's time; 0 left ends the read with what it has.
        const int wait = remainingMs(readStopsAt(deadline, got, lastByte, interval));
        if (wait == 0) {
            return IoResult::TimedOut;
        }
        WaitSeen seen;
        // False from WaitLine is treated as a lost line.
        if (!WaitLine(true, false, wakeFd, milliseconds(wait), seen)) {
            return IoResult::Gone;
        }
        if (seen.woken) {
            return IoResult::Woken;
        }
    }
    return IoResult::Done;
}

long Line::ReadSome(std::uint8_t* buffer, std::uint32_t count) {
    std::lock_guard guard(inLock_);
    const bool alive = pumpLocked();
    const std::size_t took = takeLocked(buffer, count);
    // 0 means nothing yet; -1 only when the line is lost and its buffer empty.
    return took == 0 && !alive ? -1 : static_cast<long>(took);
}

long Line::WriteSome(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t sent = 0;
    // A stalled write returns -1, and sendWire has then marked the line lost.
    return WriteTimed(-1, data, length, kSendStall, sent) == IoResult::Done
               ? static_cast<long>(sent)
               : -1;
}

IoResult Line::WriteTimed(int wakeFd, const std::uint8_t* data, std::uint32_t length,
                          milliseconds total, std::uint32_t& sent) {
    sent = 0;
    telnet::Bytes wire;
    if (kind_ == LineKind::Rfc2217) {
        // On an RFC 2217 line each 0xFF data byte is doubled, so the wire may be longer than
        // length; sent counts the caller's bytes.
        telnet::AppendEscaped(data, length, wire);
    } else {
        wire.assign(data, data + length);
    }
    const IoResult result = sendWire(wire, wakeFd, Clock::now() + total);
    if (result == IoResult::Done) {
        // sent is either 0 or the whole length; a partly sent write reports 0.
        sent = length;
    }
    return result;
}

IoResult Line::sendWire(const telnet::Bytes& wire, int wakeFd, Clock::time_point deadline) {
    // outLock_ keeps each caller's bytes together when threads write at once.
    std::lock_guard guard(outLock_);
    std::size_t offset = 0;
    while (offset < wire.size()) {
        if (lostError_ != 0) {
            return IoResult::Gone;
        }
        const long n = net::Send(socket_, wire.data() + offset, wire.size() - offset);
        if (n < 0) {
            lose(errno);
            return IoResult::Gone;
        }
        offset += static_cast<std::size_t>(n);
        if (offset == wire.size()) {
            break;
        }
        WaitSeen seen;
        const int wait = remainingMs(deadline);
        // A send that finds no room before the deadline marks the line lost: part of the bytes may
        // already be out.
        if (wait == 0 || !net::Wait(socket_, false, true, wakeFd, milliseconds(wait), seen)) {
            lose(ETIMEDOUT);
            return IoResult::TimedOut;
        }
        // A wake returns without marking the line lost.
        if (seen.woken) {
            return IoResult::Woken;
        }
    }
    return IoResult::Done;
}

int Open(const Address& address) {
    // The measured connect time becomes the Line's round trip.
    const auto started = Clock::now();
    const int s = net::Connect(address.host, address.port, kConnectTimeout);
    if (s < 0) {
        return -1;
    }
    auto line = std::make_shared<Line>(
        s, address.kind,
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started));
    if (address.kind == LineKind::Rfc2217 && !line->Negotiate()) {
        // Negotiate's errno is kept across Close, which may change it.
        const int error = errno;
        net::Close(s);
        errno = error;
        return -1;
    }
    return enlist(std::move(line));
}

std::shared_ptr<Line> Find(int fd) {
    // Negative descriptors are never registered, so they return null without taking the lock.
    if (fd < 0) {
        return nullptr;
    }
    std::lock_guard guard(registry().lock);
    const auto found = registry().lines.find(fd);
    return found == registry().lines.end() ? nullptr : found->second;
}

bool Close(int fd) {
    std::shared_ptr<Line> line;
    {
        std::lock_guard guard(registry().lock);
        const auto found = registry().lines.find(fd);
        if (found == registry().lines.end()) {
            return false;
        }
        // The Line leaves the registry before its socket closes; a caller that got it from Find
        // still holds a live object.
        line = std::move(found->second);
        registry().lines.erase(found);
    }
    net::Close(line->socket());
    return true;
}

int Accept(int listener, int wakeFd, milliseconds timeout) {
    const int s = net::Accept(listener, wakeFd, timeout);
    if (s < 0) {
        return -1;
    }
    // Accepted connections are raw TCP with a round trip of zero, since no connect was timed.
    return enlist(std::make_shared<Line>(s, LineKind::RawTcp, std::chrono::microseconds(0)));
}

}  // namespace rezuz::line::remote
