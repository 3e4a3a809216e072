// The line layer over the Win32 communications API.
//
// Descriptors are the handles themselves: a kernel handle fits in 32 bits
// (Windows keeps them small so that 32- and 64-bit processes can share
// them), so an int carries it and -1 is INVALID_HANDLE_VALUE, the closed
// port, as on POSIX. A WakeEvent is a manual-reset event and its fd() is
// that event's handle.
//
// The line is opened with FILE_FLAG_OVERLAPPED and share mode 0. Every wait
// is an overlapped operation (WaitCommEvent, ReadFile, WriteFile) waited for
// together with the wake event; a wake cancels the operation and collects
// its result before returning, so no OVERLAPPED record outlives its call.
// Read time-outs are the driver's own (COMMTIMEOUTS, set for each read).
//
// Differences between Windows and wine serving a COM port from a
// pseudo-terminal (how the tests run), all tolerated here:
// - WaitCommEvent fails with error 50 when modem events are in the mask, and
//   even with EV_RXCHAR alone ends at once with ERROR_OPERATION_ABORTED:
//   wine reads the modem lines while it waits, and a pty has none. The wait
//   for input then watches the queue (ClearCommError) every 10 ms instead.
// - A wait may end with ERROR_OPERATION_ABORTED (995) when the mask is set
//   again or the operation is cancelled: that is the end of the wait, not a
//   lost line. CancelIoEx does not end wine's wait at all; setting the mask
//   again does (on Windows too), so a wake does both.
// - EV_RXCHAR does not fire for bytes a pending ReadFile already took, and
//   under wine fires while bytes wait (level, not edge): the queue is looked
//   at (ClearCommError) before every wait and after it.
// - A read that reaches its time-out ends with ERROR_TIMEOUT under wine
//   instead of success with a short count: it is a short read.
// - Share mode 0 does not make the open exclusive under wine: a second open
//   of the same port succeeds there.
// - Parity never reaches a pty: SetCommState succeeds but the settings read
//   back have none, so SetLine reports the parity refused and restores the
//   old settings (rezuz-ctl then sends at the speed alone, as on a Linux pty).
// - GetCommModemStatus fails on a pty: the status then reads as "not
//   supported", as on a POSIX pty.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "line.h"
#include "line_device.h"
#include "saved_settings.h"

namespace rezuz::line {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kWriteMultiplierMs = 1;
constexpr DWORD kWriteConstantMs = 10000;
// How often the queue is looked at where the driver cannot wait for input.
constexpr DWORD kQueueWatchMs = 10;

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

int fdOf(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// errno for the Win32 error of the last failed call.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EBUSY;  // a COM port held by another program
        case ERROR_INVALID_PARAMETER:
        case ERROR_NOT_SUPPORTED:
            return EINVAL;
        case ERROR_TIMEOUT:
        case ERROR_SEM_TIMEOUT:
            return ETIMEDOUT;
        default:
            return EIO;
    }
}

void setErrnoFromLast() {
    errno = errnoOf(::GetLastError());
}

std::wstring widen(const std::string& path) {
    return std::wstring(path.begin(), path.end());  // device paths are ASCII
}

// One overlapped operation's record and event, released when it goes.
struct Overlapped {
    OVERLAPPED record{};
    Overlapped() { record.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() {
        if (record.hEvent) {
            ::CloseHandle(record.hEvent);
        }
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    bool valid() const { return record.hEvent != nullptr; }
};

enum class Finish { Done, Woken, TimedOut, Failed };

// Waits for a started overlapped operation, the wake event (wake < 0: none)
// or the time-out (negative: none). Whatever ends the wait, the operation
// has ended when this returns: a wake or time-out cancels it (for a
// WaitCommEvent, waitMask is set again) and collects its result. `count`
// and `error` are the operation's own.
Finish finish(HANDLE line, Overlapped& op, int wake, milliseconds timeout, DWORD& count,
              DWORD& error, DWORD waitMask = 0) {
    HANDLE handles[2] = {op.record.hEvent, wake >= 0 ? handleOf(wake) : nullptr};
    const DWORD ms = timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count());
    const DWORD r = ::WaitForMultipleObjects(wake >= 0 ? 2 : 1, handles, FALSE, ms);
    Finish how = Finish::Done;
    if (r == WAIT_OBJECT_0 + 1) {
        how = Finish::Woken;
    } else if (r == WAIT_TIMEOUT) {
        how = Finish::TimedOut;
    } else if (r != WAIT_OBJECT_0) {
        how = Finish::Failed;
    }
    if (how != Finish::Done) {
        // A comm-event wait ends when the mask is set (wine's wait ignores a
        // cancel); reads and writes are cancelled.
        if (waitMask != 0) {
            ::SetCommMask(line, waitMask);
        }
        ::CancelIoEx(line, &op.record);
    }
    count = 0;
    error = ERROR_SUCCESS;
    if (!::GetOverlappedResult(line, &op.record, &count, TRUE)) {
        error = ::GetLastError();
    }
    return how;
}

// How an overlapped ReadFile or WriteFile went: not started at all (the
// call failed at once), or ended as finish() says, with its count and error.
struct Transfer {
    bool started = false;
    Finish how = Finish::Failed;
    DWORD count = 0;
    DWORD error = ERROR_SUCCESS;
};

// Starts a transfer with start(record, &count), a ReadFile or WriteFile, and
// waits for its end; one that completes at once has ended Done.
template <class Start>
Transfer transfer(HANDLE line, int wake, milliseconds timeout, Start start) {
    Transfer result;
    Overlapped op;
    if (!op.valid()) {
        return result;
    }
    if (start(&op.record, &result.count)) {
        result.started = true;
        result.how = Finish::Done;
        return result;
    }
    if (::GetLastError() != ERROR_IO_PENDING) {
        return result;
    }
    result.started = true;
    result.how = finish(line, op, wake, timeout, result.count, result.error);
    return result;
}

bool setTimeouts(HANDLE line, DWORD interval, DWORD constant) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = constant;
    t.WriteTotalTimeoutMultiplier = kWriteMultiplierMs;
    t.WriteTotalTimeoutConstant = kWriteConstantMs;
    return ::SetCommTimeouts(line, &t) != 0;
}

bool comStat(int fd, COMSTAT& stat, DWORD* errors = nullptr) {
    DWORD bits = 0;
    stat = {};
    return fd >= 0 && ::ClearCommError(handleOf(fd), &bits, &stat) != 0 &&
           (errors == nullptr || (*errors = bits, true));
}

// Binary, no flow control of either kind, no error or NUL handling, DTR and
// RTS on; the framing stays as it is.
void makeRaw(DCB& dcb) {
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

// What Open found, for Close to put back.
struct FoundSettings {
    DCB state;
    COMMTIMEOUTS timeouts;
};

SavedSettings<FoundSettings>& savedSettings() {
    static SavedSettings<FoundSettings> saved;
    return saved;
}

// Looks at the input queue for a wait: true, with `seen` set, when the line
// is gone or bytes are waiting; false when the wait has to go on.
bool queueSettles(int fd, WaitSeen& seen) {
    COMSTAT stat;
    if (!comStat(fd, stat)) {
        seen.gone = true;
        return true;
    }
    if (stat.cbInQue > 0) {
        seen.readable = true;
        return true;
    }
    return false;
}

void toState(const DCB& dcb, LineState& state) {
    state.BaudRate = dcb.BaudRate;
    state.ByteSize = dcb.ByteSize;
    state.Parity = dcb.Parity;
    state.StopBits = dcb.StopBits;
}

}  // namespace

int device::Open(const std::string& path) {
    const HANDLE line =
        ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (line == INVALID_HANDLE_VALUE) {
        setErrnoFromLast();
        return -1;
    }
    FoundSettings found{};
    found.state.DCBlength = sizeof found.state;
    bool ok = ::SetupComm(line, kQueueSize, kQueueSize) && ::GetCommState(line, &found.state) &&
              ::GetCommTimeouts(line, &found.timeouts);
    if (ok) {
        DCB raw = found.state;
        makeRaw(raw);
        ok = ::SetCommState(line, &raw) && setTimeouts(line, MAXDWORD, 0) &&
             ::SetCommMask(line, EV_RXCHAR);
    }
    if (!ok) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(line);
        errno = errnoOf(error);
        return -1;
    }
    // Bytes that arrived while nobody had the port open are stale.
    ::PurgeComm(line, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    savedSettings().keep(fdOf(line), found);
    return fdOf(line);
}

void device::Close(int fd) {
    if (fd < 0) {
        return;
    }
    if (std::optional<FoundSettings> found = savedSettings().take(fd)) {
        ::SetCommState(handleOf(fd), &found->state);
        ::SetCommTimeouts(handleOf(fd), &found->timeouts);
    }
    ::CloseHandle(handleOf(fd));
}

bool MakeRaw(int fd) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (fd < 0 || !::GetCommState(handleOf(fd), &dcb)) {
        return false;
    }
    makeRaw(dcb);
    return ::SetCommState(handleOf(fd), &dcb) != 0;
}

int device::Probe(const std::string& path) {
    const HANDLE line = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (line == INVALID_HANDLE_VALUE) {
        return errnoOf(::GetLastError());
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const int error = ::GetCommState(line, &dcb) ? 0 : errnoOf(::GetLastError());
    ::CloseHandle(line);
    return error;
}

bool device::GetLine(int fd, LineState& state) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (fd < 0 || !::GetCommState(handleOf(fd), &dcb)) {
        setErrnoFromLast();
        return false;
    }
    toState(dcb, state);
    return true;
}

bool device::SetLine(int fd, const LineState& state) {
    DCB old{};
    old.DCBlength = sizeof old;
    if (fd < 0 || !::GetCommState(handleOf(fd), &old)) {
        setErrnoFromLast();
        return false;
    }
    DCB dcb = old;
    dcb.BaudRate = state.BaudRate;
    dcb.ByteSize = state.ByteSize;
    dcb.Parity = state.Parity;
    dcb.StopBits = state.StopBits;
    dcb.fParity = state.Parity != LineState::kNoParity;
    if (!::SetCommState(handleOf(fd), &dcb)) {
        const DWORD error = ::GetLastError();
        ::SetCommState(handleOf(fd), &old);
        errno = errnoOf(error);
        return false;
    }
    LineState applied;
    if (!GetLine(fd, applied)) {
        return false;
    }
    applied.DCBlength = state.DCBlength;
    if (!(applied == state)) {
        ::SetCommState(handleOf(fd), &old);
        errno = EINVAL;
        return false;
    }
    return true;
}

int device::Queued(int fd) {
    COMSTAT stat;
    return comStat(fd, stat) ? static_cast<int>(stat.cbInQue) : -1;
}

int device::OutputQueued(int fd) {
    COMSTAT stat;
    return comStat(fd, stat) ? static_cast<int>(stat.cbOutQue) : 0;
}

bool device::ModemStatus(int fd, std::uint32_t& bits) {
    DWORD status = 0;
    bits = 0;
    if (fd < 0 || !::GetCommModemStatus(handleOf(fd), &status)) {
        return false;
    }
    // The MS_*_ON values are the bits of this layer.
    bits = status & (kMsCtsOn | kMsDsrOn | kMsRingOn | kMsRlsdOn);
    return true;
}

// Windows keeps no error counters: ClearCommError reports the bits and
// clears them. The port then reports no error bits, as over a POSIX driver
// that keeps no counters.
bool device::ReadErrorCounts(int, ErrorCounts& counts) {
    counts = {};
    return false;
}

bool device::ClearBreak(int fd) {
    return fd >= 0 && ::ClearCommBreak(handleOf(fd));
}

bool device::FlushInput(int fd) {
    return fd >= 0 && ::PurgeComm(handleOf(fd), PURGE_RXABORT | PURGE_RXCLEAR);
}

bool device::FlushOutput(int fd) {
    return fd >= 0 && ::PurgeComm(handleOf(fd), PURGE_TXABORT | PURGE_TXCLEAR);
}

// Output: the writes of this layer finish (or time out) before they return,
// so there is always room. Input: bytes already queued are seen at once;
// otherwise an overlapped WaitCommEvent for EV_RXCHAR, then the queue is
// looked at again, since the event may also end for a mask change or for
// bytes a concurrent read has taken.
bool device::WaitLine(int fd, bool input, bool output, int wakeFd, milliseconds timeout,
                      WaitSeen& seen) {
    seen = {};
    if (fd >= 0 && output) {
        seen.writable = true;
        return true;
    }
    if (fd < 0 || !input) {
        const DWORD ms = timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count());
        if (wakeFd < 0) {
            ::Sleep(ms);
            return true;
        }
        seen.woken = ::WaitForSingleObject(handleOf(wakeFd), ms) == WAIT_OBJECT_0;
        return true;
    }
    const HANDLE line = handleOf(fd);
    if (queueSettles(fd, seen)) {
        return true;
    }
    const auto deadline = Clock::now() + timeout;
    Overlapped op;
    if (!op.valid()) {
        return false;
    }
    DWORD events = 0;
    Finish how = Finish::Done;
    if (!::WaitCommEvent(line, &events, &op.record)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_HANDLE || error == ERROR_BAD_COMMAND ||
            error == ERROR_DEVICE_NOT_CONNECTED) {
            seen.gone = true;
            return true;
        }
        if (error == ERROR_IO_PENDING) {
            DWORD count = 0;
            DWORD result = 0;
            how = finish(line, op, wakeFd, timeout, count, result, EV_RXCHAR);
            if (how == Finish::Failed) {
                return false;
            }
        }
    }
    // The wait may end for the line and the wake at once (wine ends it on
    // the line when the wake cancels it); like poll(), report both.
    seen.woken = wakeFd >= 0 && ::WaitForSingleObject(handleOf(wakeFd), 0) == WAIT_OBJECT_0;
    COMSTAT stat;
    seen.readable = comStat(fd, stat) && stat.cbInQue > 0;
    if (how != Finish::Done || events != 0 || seen.woken || seen.readable) {
        return true;
    }
    // The wait ended with no event, neither woken nor timed out: the driver
    // refused it (error 50) or gave it up at once (ERROR_OPERATION_ABORTED:
    // wine on a pty, which has no modem lines to watch). Watch the queue
    // instead for the time left.
    for (;;) {
        DWORD ms = kQueueWatchMs;
        if (timeout.count() >= 0) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return true;
            }
            ms = std::min<DWORD>(ms, static_cast<DWORD>(left));
        }
        if (wakeFd >= 0 ? ::WaitForSingleObject(handleOf(wakeFd), ms) == WAIT_OBJECT_0
                        : (::Sleep(ms), false)) {
            seen.woken = true;
            return true;
        }
        if (queueSettles(fd, seen)) {
            return true;
        }
    }
}

IoResult device::ReadTimed(int fd, int wakeFd, std::uint8_t* buffer, std::uint32_t count,
                           milliseconds interval, milliseconds total, std::uint32_t& got) {
    got = 0;
    if (count == 0) {
        return IoResult::Done;
    }
    const HANDLE line = handleOf(fd);
    // Interval 0 is "no limit between bytes" here and "no interval time-out"
    // to the driver; a total of 0 with an interval of MAXDWORD would be
    // "return what is there", so the total is at least 1 ms.
    const DWORD intervalMs = static_cast<DWORD>(interval.count());
    const DWORD totalMs = std::max<DWORD>(1, static_cast<DWORD>(total.count()));
    if (fd < 0 || !setTimeouts(line, intervalMs, totalMs)) {
        return IoResult::Gone;
    }
    // The driver's time-outs end the read; only the wake ends it early.
    const Transfer read = transfer(line, wakeFd, milliseconds(-1), [&](OVERLAPPED* op, DWORD* n) {
        return ::ReadFile(line, buffer, count, n, op);
    });
    got = read.count;
    if (!read.started) {
        return IoResult::Gone;
    }
    if (read.how == Finish::Woken) {
        return IoResult::Woken;
    }
    if (read.error == ERROR_SUCCESS) {
        return got == count ? IoResult::Done : IoResult::TimedOut;
    }
    // wine ends a read at its time-out with ERROR_TIMEOUT; a cancel (a purge)
    // with ERROR_OPERATION_ABORTED.
    if (read.error == ERROR_TIMEOUT || read.error == ERROR_SEM_TIMEOUT) {
        return IoResult::TimedOut;
    }
    if (read.error == ERROR_OPERATION_ABORTED) {
        return IoResult::Woken;
    }
    return IoResult::Gone;
}

long device::ReadSome(int fd, std::uint8_t* buffer, std::uint32_t count) {
    COMSTAT stat;
    if (!comStat(fd, stat)) {
        return -1;
    }
    const std::uint32_t take = std::min<std::uint32_t>(count, stat.cbInQue);
    if (take == 0) {
        return 0;
    }
    std::uint32_t got = 0;
    const IoResult r =
        ReadTimed(fd, -1, buffer, take, milliseconds(0), milliseconds(kWriteConstantMs), got);
    return r == IoResult::Gone ? -1 : static_cast<long>(got);
}

long device::WriteSome(int fd, const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t sent = 0;
    const IoResult r = WriteTimed(fd, -1, data, length, milliseconds(kWriteConstantMs), sent);
    return r == IoResult::Gone && sent == 0 ? -1 : static_cast<long>(sent);
}

IoResult device::WriteTimed(int fd, int wakeFd, const std::uint8_t* data, std::uint32_t length,
                            milliseconds total, std::uint32_t& sent) {
    sent = 0;
    if (length == 0) {
        return IoResult::Done;
    }
    if (fd < 0) {
        return IoResult::Gone;
    }
    const HANDLE line = handleOf(fd);
    const Transfer write = transfer(line, wakeFd, total, [&](OVERLAPPED* op, DWORD* n) {
        return ::WriteFile(line, data, length, n, op);
    });
    sent = write.count;
    if (!write.started) {
        return IoResult::Gone;
    }
    if (write.how == Finish::Woken) {
        return IoResult::Woken;
    }
    if (sent == length) {
        return IoResult::Done;
    }
    // A write the driver's own time-out ended succeeds with a short count.
    if (write.how == Finish::TimedOut || write.error == ERROR_SUCCESS ||
        write.error == ERROR_TIMEOUT || write.error == ERROR_SEM_TIMEOUT ||
        write.error == ERROR_OPERATION_ABORTED) {
        return IoResult::TimedOut;
    }
    return IoResult::Gone;
}

void RaiseThreadPriority() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}

bool WakeEvent::Create() {
    Destroy();
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    fd_ = event ? fdOf(event) : -1;
    return fd_ >= 0;
}

void WakeEvent::Destroy() {
    if (fd_ >= 0) {
        ::CloseHandle(handleOf(fd_));
        fd_ = -1;
    }
}

void WakeEvent::Set() {
    ::SetEvent(handleOf(fd_));
}

void WakeEvent::Reset() {
    ::ResetEvent(handleOf(fd_));
}

bool WakeEvent::Wait(milliseconds timeout) const {
    const DWORD ms = timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count());
    return ::WaitForSingleObject(handleOf(fd_), ms) == WAIT_OBJECT_0;
}

}  // namespace rezuz::line
