// What the line layer does alike on every platform, and the one place that
// sends each call to a device (line_<platform>.cpp) or to a remote line
// (line_remote.cpp) by its descriptor.
#include "line.h"

#include <cerrno>
#include <cstring>

#include "line_device.h"
#include "line_remote.h"
#include "socket.h"

namespace rezuz::line {

// Sorts an errno value into the kinds the tool words: 0 is None, and any code not listed here, EIO
// for one, is Other.
ErrorKind KindOf(int error) {
    switch (error) {
        case 0:
            return ErrorKind::None;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return ErrorKind::Missing;
        case EACCES:
        case EPERM:
            return ErrorKind::Permission;
        case EBUSY:
        case EWOULDBLOCK:
            return ErrorKind::Busy;
        default:
            return ErrorKind::Other;
    }
}

namespace {

// A remote line's failures in words; the system's texts for these differ
// between platforms (and say nothing under Windows' C runtime).
const char* networkWords(int error) {
    // Returns nullptr for any code not listed, which sends Describe on to the kind-based words.
    switch (error) {
        case ECONNREFUSED:
            return "connection refused (nothing listens at that port)";
        case ETIMEDOUT:
            return "timed out (the server does not answer)";
        case ECONNRESET:
            return "connection reset by the server";
        case ECONNABORTED:
            return "connection aborted";
        case ENOTCONN:
        case EPIPE:
            return "the server closed the connection";
        case EHOSTUNREACH:
            return "host not found or unreachable";
        case ENETUNREACH:
            return "network unreachable";
        case EPROTO:
            return "the server does not answer RFC 2217 COM port control (a raw TCP port? "
                   "then name it tcp://)";
        default:
            return nullptr;
    }
}

}  // namespace

// Network codes are matched first, so ECONNREFUSED reads as refused instead of falling into
// KindOf's Other. The rest go by kind: 0 gives an empty string, and only Other falls through to
// strerror. Example: ENOENT gives "no such device", and EIO gives the system's own text.
std::string Describe(int error) {
    if (const char* words = networkWords(error)) {
        return words;
    }
    switch (KindOf(error)) {
        case ErrorKind::None:
            return {};
        case ErrorKind::Missing:
            return "no such device";
        case ErrorKind::Permission:
            return "permission denied (join the port's group, dialout on Debian, and log in "
                   "again)";
        case ErrorKind::Busy:
            return "another program holds the port";
        case ErrorKind::Other:
            break;
    }
    return std::strerror(error);
}

// A bit is set when a counter differs at all, not only when it grew, so a counter that restarts
// also reports. Example: parity 3 before and 5 after, frame unchanged, gives kCeRxParity, 0x4;
// parity and frame both changed give 0xC.
std::uint32_t ErrorBits(const ErrorCounts& before, const ErrorCounts& after) {
    std::uint32_t bits = 0;
    if (after.rxOver != before.rxOver)
        bits |= kCeRxOver;
    if (after.overrun != before.overrun)
        bits |= kCeOverrun;
    if (after.parity != before.parity)
        bits |= kCeRxParity;
    if (after.frame != before.frame)
        bits |= kCeFrame;
    if (after.brk != before.brk)
        bits |= kCeBreak;
    return bits;
}

// Matched by prefix, case as written; every other name, an empty one included, is taken as a
// device path.
LineKind KindOfName(const std::string& name) {
    if (name.starts_with("tcp://")) {
        return LineKind::RawTcp;
    }
    return name.starts_with("rfc2217://") ? LineKind::Rfc2217 : LineKind::Device;
}

int Open(const std::string& path) {
    if (KindOfName(path) == LineKind::Device) {
        return device::Open(path);
    }
    // A name with a remote prefix that remote::Parse rejects fails here with EINVAL, before any
    // connection is tried.
    const std::optional<remote::Address> address = remote::Parse(path);
    if (!address) {
        errno = EINVAL;
        return -1;
    }
    return remote::Open(*address);
}

void Close(int fd) {
    // remote::Close is tried first; a descriptor it does not take is closed as a device, which
    // puts back the settings Open found.
    if (!remote::Close(fd)) {
        device::Close(fd);
    }
}

// A remote name is offered without connecting: a list of ports must not
// wait for every gateway on the network.
int Probe(const std::string& path) {
    if (KindOfName(path) == LineKind::Device) {
        return device::Probe(path);
    }
    // Only the name's form is checked: 0 when it parses, EINVAL otherwise.
    return remote::Parse(path) ? 0 : EINVAL;
}

std::string LostReason(int fd) {
    // remote::Find is the test every call below uses: a descriptor it does not know is a device,
    // which has no lost reason and, in RoundTrip, a zero round trip.
    const auto line = remote::Find(fd);
    return line ? line->LostReason() : std::string();
}

std::chrono::microseconds RoundTrip(int fd) {
    const auto line = remote::Find(fd);
    return line ? line->RoundTrip() : std::chrono::microseconds(0);
}

int Listen(const std::string& hostPort, std::string& name) {
    // The split is at the last colon, and the port is what follows it; without any colon the call
    // fails with EINVAL.
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const std::string host = hostPort.substr(0, colon);
    std::string port;
    const int listener = net::Listen(host, hostPort.substr(colon + 1), port);
    if (listener >= 0) {
        name = "tcp://" + (host.empty() ? std::string("localhost") : host) + ":" + port;
    }
    return listener;
}

int Accept(int listener, int wakeFd, std::chrono::milliseconds timeout) {
    return remote::Accept(listener, wakeFd, timeout);
}

void CloseListener(int listener) {
    net::Close(listener);
}

bool GetLine(int fd, LineState& state) {
    const auto line = remote::Find(fd);
    // From here on each call goes to the remote line object when remote::Find knows fd, otherwise
    // to the device with the same arguments plus fd.
    return line ? line->GetLine(state) : device::GetLine(fd, state);
}

bool SetLine(int fd, const LineState& state) {
    const auto line = remote::Find(fd);
    return line ? line->SetLine(state) : device::SetLine(fd, state);
}

int Queued(int fd) {
    const auto line = remote::Find(fd);
    return line ? line->Queued() : device::Queued(fd);
}

// A remote line's output is the connection's business once sent.
int OutputQueued(int fd) {
    return remote::Find(fd) ? 0 : device::OutputQueued(fd);
}

// A serial device server's modem lines and error counters do not reach
// the tool: as on a pseudo-terminal, they read as not supported.
bool ModemStatus(int fd, std::uint32_t& bits) {
    bits = 0;
    // bits is zeroed first, so a false return never leaves stale bits.
    return remote::Find(fd) ? false : device::ModemStatus(fd, bits);
}

bool ReadErrorCounts(int fd, ErrorCounts& counts) {
    // Cleared first, so a remote line or a refusing driver leaves every counter at zero.
    counts = {};
    return remote::Find(fd) ? false : device::ReadErrorCounts(fd, counts);
}

bool ClearBreak(int fd) {
    // A remote line has nothing to do here and reports success; a device issues TIOCCBRK.
    return remote::Find(fd) ? true : device::ClearBreak(fd);
}

bool FlushInput(int fd) {
    // Unlike output, a remote line's input is flushed by the line object itself.
    const auto line = remote::Find(fd);
    return line ? line->FlushInput() : device::FlushInput(fd);
}

bool FlushOutput(int fd) {
    // Remote output is the connection's once sent, as OutputQueued says, so there is nothing to
    // flush and the result is true.
    return remote::Find(fd) ? true : device::FlushOutput(fd);
}

IoResult ReadTimed(int fd, int wakeFd, std::uint8_t* buffer, std::uint32_t count,
                   std::chrono::milliseconds interval, std::chrono::milliseconds total,
                   std::uint32_t& got) {
    const auto line = remote::Find(fd);
    return line ? line->ReadTimed(wakeFd, buffer, count, interval, total, got)
                : device::ReadTimed(fd, wakeFd, buffer, count, interval, total, got);
}

long ReadSome(int fd, std::uint8_t* buffer, std::uint32_t count) {
    const auto line = remote::Find(fd);
    return line ? line->ReadSome(buffer, count) : device::ReadSome(fd, buffer, count);
}

long WriteSome(int fd, const std::uint8_t* data, std::uint32_t length) {
    const auto line = remote::Find(fd);
    return line ? line->WriteSome(data, length) : device::WriteSome(fd, data, length);
}

IoResult WriteTimed(int fd, int wakeFd, const std::uint8_t* data, std::uint32_t length,
                    std::chrono::milliseconds total, std::uint32_t& sent) {
    const auto line = remote::Find(fd);
    return line ? line->WriteTimed(wakeFd, data, length, total, sent)
                : device::WriteTimed(fd, wakeFd, data, length, total, sent);
}

bool WaitLine(int fd, bool input, bool output, int wakeFd, std::chrono::milliseconds timeout,
              WaitSeen& seen) {
    const auto line = remote::Find(fd);
    return line ? line->WaitLine(input, output, wakeFd, timeout, seen)
                : device::WaitLine(fd, input, output, wakeFd, timeout, seen);
}

}  // namespace rezuz::line
