/*
 * Implements the device side of the line layer for Linux ttys over termios, ioctl, flock and poll,
 * plus thread priority and the eventfd-based WakeEvent. Open checks that the path is a tty, locks
 * it and flags it exclusive, makes it raw and records the settings it found in a per-descriptor
 * store; Close takes that record back and reapplies it. Settings pass between LineState and
 * termios through a baud table in ToTermios and FromTermios, and SetLine writes, reads back and
 * compares only the framing. Every wait is one poll in WaitLine over the line and a wake
 * descriptor; ReadTimed, WriteTimed and WakeEvent::Wait all build on it, while the line stays
 * non-blocking so reads and writes return EAGAIN instead of waiting.
 */
#include "line.h"
#include "line_device.h"
#include "read_timing.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <array>
#include <cerrno>

#include "saved_settings.h"

namespace rezuz::line {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct SpeedEntry {
    std::uint32_t baud;
    speed_t code;
};

// These are the only rates the layer maps. A rate between rows, such as 14400, has no code, so
// ToTermios refuses it with EINVAL and FromTermios reads an unlisted code as baud 0.
constexpr std::array kSpeeds{
    SpeedEntry{50, B50},           SpeedEntry{75, B75},           SpeedEntry{110, B110},
    SpeedEntry{134, B134},         SpeedEntry{150, B150},         SpeedEntry{200, B200},
    SpeedEntry{300, B300},         SpeedEntry{600, B600},         SpeedEntry{1200, B1200},
    SpeedEntry{1800, B1800},       SpeedEntry{2400, B2400},       SpeedEntry{4800, B4800},
    SpeedEntry{9600, B9600},       SpeedEntry{19200, B19200},     SpeedEntry{38400, B38400},
    SpeedEntry{57600, B57600},     SpeedEntry{115200, B115200},   SpeedEntry{230400, B230400},
    SpeedEntry{460800, B460800},   SpeedEntry{500000, B500000},   SpeedEntry{576000, B576000},
    SpeedEntry{921600, B921600},   SpeedEntry{1000000, B1000000}, SpeedEntry{1152000, B1152000},
    SpeedEntry{1500000, B1500000}, SpeedEntry{2000000, B2000000}, SpeedEntry{2500000, B2500000},
    SpeedEntry{3000000, B3000000}, SpeedEntry{3500000, B3500000}, SpeedEntry{4000000, B4000000},
};

// Linear search by rate: 115200 gives B115200 and true, while an unlisted rate leaves code
// untouched and returns false.
bool speedCode(std::uint32_t baud, speed_t& code) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baud == baud) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

std::uint32_t baudOf(speed_t code) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.code == code) {
            return entry.baud;
        }
    }
    return 0;
}

// No echo, no line editing, no CR/LF translation, no XON/XOFF, no signals;
// receiver on, modem lines ignored, no RTS/CTS handshake (an RS-485 adapter
// has none). Framing (speed, size, parity, stop bits) is left alone.
void makeRaw(termios& t) {
    // With IGNBRK, BRKINT and PARMRK all clear, a received break reads as one zero byte rather
    // than being dropped, raising a signal or being marked.
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CRTSCTS;
    // VMIN 1 and VTIME 0 let a read return once any byte is there; the descriptor is non-blocking,
    // so an empty queue still returns at once with EAGAIN.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// The flags that carry a LineState; a read-back compares only these.
constexpr tcflag_t kFramingFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// Other flags, such as INPCK or the raw-mode bits, are not compared, so a driver changing them
// does not fail SetLine; the input and output speeds are checked separately.
bool sameFraming(const termios& a, const termios& b) {
    return (a.c_cflag & kFramingFlags) == (b.c_cflag & kFramingFlags) &&
           cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

// True when this call turned the tty's exclusive flag on. A few drivers
// refuse the flag; the flock still holds then.
bool setExclusive(int fd) {
    // When TIOCGEXCL shows the flag already on, nothing is set and the result is false, so Open's
    // failure path will not clear a flag someone else set.
    int already = 0;
    if (::ioctl(fd, TIOCGEXCL, &already) == 0 && already != 0) {
        return false;
    }
    return ::ioctl(fd, TIOCEXCL) == 0;
}

// USB adapters of the FTDI kind hold received bytes for up to 16 ms before
// passing them on; with the low-latency flag the driver passes them at once
// (it sets the adapter's latency timer to 1 ms). Best effort: a pty and many
// drivers refuse the request, and the line works as well without it.
void requestLowLatency(int fd) {
    serial_struct serial{};
    // The flag is only requested when TIOCGSERIAL answers and shows it off; a refused TIOCSSERIAL
    // is ignored.
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
}

// A function-local static, built on first use and shared by every Open and Close in this file.
SavedSettings<termios>& savedSettings() {
    static SavedSettings<termios> saved;
    return saved;
}

}  // namespace

int device::Open(const std::string& path) {
    // O_NONBLOCK keeps open from waiting for carrier and leaves later reads and writes
    // non-blocking, which the timed calls rely on.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    termios found{};
    int error = 0;
    bool exclusiveSet = false;
    // tcgetattr comes first, so a path that opens but is no tty fails with ENOTTY before any lock
    // is taken.
    if (::tcgetattr(fd, &found) != 0) {
        error = errno;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another descriptor holds the lock; it is reported as EBUSY, which
        // KindOf words as a port held by another program.
        error = (errno == EWOULDBLOCK) ? EBUSY : errno;
    } else {
        exclusiveSet = setExclusive(fd);
        requestLowLatency(fd);
        // raw starts from found, so only the raw-mode bits change and the framing stays as the
        // device had it.
        termios raw = found;
        makeRaw(raw);
        if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
            error = errno;
        } else {
            // Bytes that arrived while nobody had the port open are stale.
            ::tcflush(fd, TCIFLUSH);
            // The settings are recorded only once setup succeeded, so a failed open leaves no
            // entry behind.
            savedSettings().keep(fd, found);
            return fd;
        }
    }
    // The exclusive flag may be another holder's (root passes it): only the
    // one this open set is cleared.
    if (exclusiveSet) {
        Close(fd);
    } else {
        ::close(fd);
    }
    // errno is set after closing, since close could overwrite the error saved from the failing
    // step.
    errno = error;
    return -1;
}

void device::Close(int fd) {
    if (fd < 0) {
        return;
    }
    // TCSANOW: waiting for the output to drain could hang on a dead line.
    if (const std::optional<termios> found = savedSettings().take(fd)) {
        ::tcsetattr(fd, TCSANOW, &*found);
    }
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

bool MakeRaw(int fd) {
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
        return false;
    }
    makeRaw(t);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

int device::Probe(const std::string& path) {
    // Checks what Open checks without changing the tty; the flock shows whether another descriptor
    // holds the port, and close releases it again.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    termios t{};
    int error = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = (errno == EWOULDBLOCK) ? EBUSY : errno;
    } else if (::tcgetattr(fd, &t) != 0) {
        error = errno;
    }
    ::close(fd);
    return error;
}

bool ToTermios(const LineState& state, termios& t) {
    speed_t speed = B0;
    // All checks run before t is written, so a refused record leaves t unchanged.
    if (!speedCode(state.BaudRate, speed) || state.ByteSize < 5 || state.ByteSize > 8) {
        errno = EINVAL;
        return false;
    }
    tcflag_t parity = 0;
    switch (state.Parity) {
        case LineState::kNoParity:
            parity = 0;
            break;
        case LineState::kOddParity:
            parity = PARENB | PARODD;
            break;
        case LineState::kEvenParity:
            parity = PARENB;
            break;
        case LineState::kMarkParity:
            parity = PARENB | PARODD | CMSPAR;
            break;
        case LineState::kSpaceParity:
            parity = PARENB | CMSPAR;
            break;
        default:
            errno = EINVAL;
            return false;
    }
    // One and a half stop bits exist only with 5 data bits, two only without.
    const bool fiveBits = state.ByteSize == 5;
    tcflag_t stop = 0;
    // StopBits 1 (one and a half) is accepted only with 5 data bits and 2 only with 6 to 8, and
    // both map to CSTOPB. Example: 8 data bits with StopBits 1 skip both branches and fail with
    // EINVAL.
    if (state.StopBits == LineState::kOne5StopBits && fiveBits) {
        stop = CSTOPB;
    } else if (state.StopBits == LineState::kTwoStopBits && !fiveBits) {
        stop = CSTOPB;
    } else if (state.StopBits != LineState::kOneStopBit) {
        errno = EINVAL;
        return false;
    }
    static constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
    // Indexed by data bits: ByteSize 7 picks kSizes[2], CS7, and the range check above keeps the
    // index within 0..3. Other c_cflag bits are kept.
    t.c_cflag = (t.c_cflag & ~kFramingFlags) | kSizes[state.ByteSize - 5] | parity | stop;
    if (parity != 0) {
        t.c_iflag |= INPCK;
    } else {
        t.c_iflag &= ~INPCK;
    }
    ::cfsetospeed(&t, speed);
    ::cfsetispeed(&t, speed);
    return true;
}

LineState FromTermios(const termios& t) {
    LineState state;
    // Only the output speed is read back; a differing input speed does not show in the record.
    state.BaudRate = baudOf(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            state.ByteSize = 5;
            break;
        case CS6:
            state.ByteSize = 6;
            break;
        case CS7:
            state.ByteSize = 7;
            break;
        default:
            state.ByteSize = 8;
            break;
    }
    if (!(t.c_cflag & PARENB)) {
        state.Parity = LineState::kNoParity;
    } else if (t.c_cflag & CMSPAR) {
        state.Parity = (t.c_cflag & PARODD) ? LineState::kMarkParity : LineState::kSpaceParity;
    } else {
        state.Parity = (t.c_cflag & PARODD) ? LineState::kOddParity : LineState::kEvenParity;
    }
    if (!(t.c_cflag & CSTOPB)) {
        state.StopBits = LineState::kOneStopBit;
    } else {
        // CSTOPB means one and a half stop bits with 5 data bits and two otherwise, the inverse of
        // ToTermios.
        state.StopBits = state.ByteSize == 5 ? LineState::kOne5StopBits : LineState::kTwoStopBits;
    }
    return state;
}

bool device::GetLine(int fd, LineState& state) {
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
        if (fd < 0)
            errno = EBADF;
        return false;
    }
    state = FromTermios(t);
    return true;
}

bool device::SetLine(int fd, const LineState& state) {
    termios old{};
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    if (::tcgetattr(fd, &old) != 0) {
        return false;
    }
    // wanted starts as a copy of old, so the raw-mode bits survive and only framing, speeds and
    // INPCK change.
    termios wanted = old;
    if (!ToTermios(state, wanted)) {
        return false;
    }
    int error = 0;
    termios applied{};
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
        error = errno;
    } else if (::tcgetattr(fd, &applied) != 0) {
        error = errno;
    } else if (!sameFraming(applied, wanted)) {
        error = EINVAL;  // the driver took only part of the request
    } else {
        return true;
    }
    ::tcsetattr(fd, TCSANOW, &old);
    errno = error;
    return false;
}

int device::Queued(int fd) {
    int count = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0) {
        return -1;
    }
    return count;
}

int device::OutputQueued(int fd) {
    int count = 0;
    if (fd < 0 || ::ioctl(fd, TIOCOUTQ, &count) != 0) {
        return 0;
    }
    return count;
}

bool device::ModemStatus(int fd, std::uint32_t& bits) {
    int lines = 0;
    bits = 0;
    // A pseudo-terminal fails TIOCMGET, so the result is false with bits still 0.
    if (fd < 0 || ::ioctl(fd, TIOCMGET, &lines) != 0) {
        return false;
    }
    if (lines & TIOCM_CTS)
        bits |= kMsCtsOn;
    if (lines & TIOCM_DSR)
        bits |= kMsDsrOn;
    if (lines & TIOCM_RNG)
        bits |= kMsRingOn;
    if (lines & TIOCM_CAR)
        bits |= kMsRlsdOn;
    return true;
}

bool device::ReadErrorCounts(int fd, ErrorCounts& counts) {
    serial_icounter_struct icount{};
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &icount) != 0) {
        return false;
    }
    // buf_overrun, the driver's buffer overflow count, fills rxOver; overrun is the hardware's
    // own.
    counts.rxOver = static_cast<std::uint32_t>(icount.buf_overrun);
    counts.overrun = static_cast<std::uint32_t>(icount.overrun);
    counts.parity = static_cast<std::uint32_t>(icount.parity);
    counts.frame = static_cast<std::uint32_t>(icount.frame);
    counts.brk = static_cast<std::uint32_t>(icount.brk);
    return true;
}

bool device::ClearBreak(int fd) {
    return fd >= 0 && ::ioctl(fd, TIOCCBRK) == 0;
}

bool device::FlushInput(int fd) {
    return fd >= 0 && ::tcflush(fd, TCIFLUSH) == 0;
}

bool device::FlushOutput(int fd) {
    return fd >= 0 && ::tcflush(fd, TCOFLUSH) == 0;
}

bool device::WaitLine(int fd, bool input, bool output, int wakeFd, milliseconds timeout,
                      WaitSeen& seen) {
    seen = {};
    const short events = static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0));
    // A line polled for nothing would still report POLLHUP: leave it out.
    pollfd fds[2] = {{events != 0 ? fd : -1, events, 0}, {wakeFd, POLLIN, 0}};
    const int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    // poll skips an entry with a negative fd, so WakeEvent::Wait can pass -1 and watch only the
    // wake descriptor.
    const int ready = ::poll(fds, 2, ms);
    if (ready < 0) {
        // An interrupted poll returns true with nothing seen, so callers loop; any other failure
        // returns false.
        return errno == EINTR;
    }
    seen.readable = fds[0].revents & POLLIN;
    seen.writable = fds[0].revents & POLLOUT;
    seen.gone = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
    seen.woken = fds[1].revents & POLLIN;
    return true;
}

IoResult device::ReadTimed(int fd, int wakeFd, std::uint8_t* buffer, std::uint32_t count,
                           milliseconds interval, milliseconds total, std::uint32_t& got) {
    got = 0;
    const auto deadline = Clock::now() + total;
    auto lastByte = Clock::time_point{};
    // Reads first and waits only on EAGAIN, so bytes already queued are taken without a poll.
    while (got < count) {
        const ssize_t n = ::read(fd, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<std::uint32_t>(n);
            lastByte = Clock::now();
            continue;
        }
        if (n == 0) {
            return IoResult::Gone;  // a hung-up tty reads as end of file
        }
        if (errno == EINTR) {
            continue;
        }
        // Any other read error, EIO from a vanished adapter included, ends the read as Gone.
        if (errno != EAGAIN) {
            return IoResult::Gone;
        }
        // The wait comes from read_timing.h over the total deadline, the bytes so far, the last
        // byte's time and interval; 0 ends the read as TimedOut.
        const int wait = remainingMs(readStopsAt(deadline, got, lastByte, interval));
        if (wait == 0) {
            return IoResult::TimedOut;
        }
        WaitSeen seen;
        // A poll cut by a signal returns true with nothing seen, and the loop reads again.
        if (!device::WaitLine(fd, true, false, wakeFd, milliseconds(wait), seen)) {
            return IoResult::Gone;
        }
        if (seen.woken) {
            return IoResult::Woken;
        }
        // A hang-up is confirmed by the next read (0 or EIO), after any bytes
        // still queued have been taken.
    }
    return IoResult::Done;
}

long device::ReadSome(int fd, std::uint8_t* buffer, std::uint32_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, count);
        if (n > 0) {
            return n;
        }
        // EAGAIN is an empty queue and returns 0, not a failure; EINTR loops to read again.
        if (n < 0 && errno == EAGAIN) {
            return 0;
        }
        if (n == 0 || errno != EINTR) {
            return -1;  // a hung-up tty reads as end of file
        }
    }
}

long device::WriteSome(int fd, const std::uint8_t* data, std::uint32_t length) {
    for (;;) {
        const ssize_t n = ::write(fd, data, length);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

IoResult device::WriteTimed(int fd, int wakeFd, const std::uint8_t* data, std::uint32_t length,
                            milliseconds total, std::uint32_t& sent) {
    sent = 0;
    const auto deadline = Clock::now() + total;
    while (sent < length) {
        // WriteSome already retries on EINTR and turns EAGAIN into 0, so only a real failure makes
        // n negative.
        const long n = WriteSome(fd, data + sent, length - sent);
        if (n < 0) {
            return IoResult::Gone;
        }
        sent += static_cast<std::uint32_t>(n);
        if (sent == length) {
            break;
        }
        // The wait for room comes only after a partial write and uses the time left of total; once
        // none is left the write ends as TimedOut, with `sent` holding the part written.
        const int wait = remainingMs(deadline);
        WaitSeen seen;
        if (wait == 0 || !device::WaitLine(fd, false, true, wakeFd, milliseconds(wait), seen)) {
            return IoResult::TimedOut;
        }
        if (seen.woken) {
            return IoResult::Woken;
        }
        // A hang-up that still reports room is tried by the next write, which shows whether the
        // line really failed.
        if (seen.gone && !seen.writable) {
            return IoResult::Gone;
        }
    }
    return IoResult::Done;
}

// ModeAboveNormal: one step of niceness up. Only a privileged process may
// raise a priority; elsewhere the thread simply keeps its own.
void RaiseThreadPriority() {
    const pid_t self = ::gettid();
    // errno is cleared first because getpriority may return -1 as a real value, so only errno
    // shows a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice - 1);
    }
}

bool WakeEvent::Create() {
    // Destroy runs first, so calling Create twice does not leak the earlier descriptor.
    Destroy();
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd_ >= 0;
}

void WakeEvent::Destroy() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void WakeEvent::Set() {
    // Each Set adds one to the counter, and any non-zero count is signalled, so several Sets
    // before a Reset act as one.
    const std::uint64_t one = 1;
    // A full counter (never reached) would leave it signalled all the same.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Reset() {
    std::uint64_t value = 0;
    // One read returns the whole count and sets it to zero, clearing every Set at once; on an
    // unsignalled event the non-blocking read fails with EAGAIN and changes nothing.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
}

bool WakeEvent::Wait(milliseconds timeout) const {
    WaitSeen seen;
    // Only polls the eventfd and never reads it, so a signalled event stays signalled after Wait,
    // as a manual reset needs.
    return WaitLine(-1, false, false, fd_, timeout, seen) && seen.woken;
}

}  // namespace rezuz::line
