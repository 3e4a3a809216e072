// The line layer: the few system calls the serial port needs, each wrapped
// so that a failure is a return value and errno, never an exception. This
// header is the layer's interface on every platform; line.cpp holds what
// every platform does alike, line_posix.cpp carries the rest over termios
// and ioctl, line_win32.cpp over the Win32 communications API (see there for
// how descriptors and waits map onto handles). No other file of the tree
// speaks termios or the Win32 communications API.
//
// A line is a plain descriptor, opened non-blocking; every wait is a poll()
// that also watches a wake descriptor (an eventfd), so a waiting thread can
// always be woken. Open saves the line's settings as it found them and
// Close puts them back, as users of serial tools expect; that record, kept
// per descriptor under a lock of its own, is the layer's only state. The
// port object above serialises readers and writers itself.
//
// A line may also be remote, named tcp://HOST:PORT or rfc2217://HOST:PORT:
// a serial device server's line over TCP (line_remote.h). Its descriptor is
// the socket; every call below works on it as on a device, and a connection
// refused, timed out, reset or closed is a line that is gone, with its
// reason (LostReason).
//
// Known driver quirks, handled here:
// - Pseudo-terminals pass speed and stop bits through but force 8 data bits
//   and clear parity; tcsetattr fails with EINVAL when every requested change
//   is one they refuse, and succeeds half-way otherwise. SetLine therefore
//   reads the settings back and restores the old ones on any difference.
// - Pseudo-terminals have no modem status (TIOCMGET) and no error counts
//   (TIOCGICOUNT); both then read as "not supported".
// - A line whose far side went away (a pty master closed, a USB adapter
//   pulled) polls as POLLHUP/POLLERR for ever and reads 0 bytes or EIO; the
//   layer reports that as Gone so that no caller keeps waiting on it.
// - Root ignores TIOCEXCL, so the exclusive open also takes a flock.
// - USB-serial drivers of the FTDI kind deliver received bytes up to 16 ms
//   late unless asked for low latency (TIOCSSERIAL); ptys refuse the request.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct termios;

namespace rezuz {

// The line settings record the port panel reads, changes and writes back.
// Parity and stop-bit codes are the usual serial-API ones.
struct LineState {
    static constexpr std::uint8_t kNoParity = 0;
    static constexpr std::uint8_t kOddParity = 1;
    static constexpr std::uint8_t kEvenParity = 2;
    static constexpr std::uint8_t kMarkParity = 3;
    static constexpr std::uint8_t kSpaceParity = 4;
    static constexpr std::uint8_t kOneStopBit = 0;
    static constexpr std::uint8_t kOne5StopBits = 1;  // only with 5 data bits
    static constexpr std::uint8_t kTwoStopBits = 2;   // not with 5 data bits

    std::uint32_t DCBlength = sizeof(LineState);  // the record's own size
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;  // 5..8
    std::uint8_t Parity = kNoParity;
    std::uint8_t StopBits = kOneStopBit;

    // The framing the tool always uses: the chosen baud rate and parity,
    // 8 data bits, one stop bit; every other field stays as it was.
    void SetToolFraming(std::uint32_t baud, std::uint8_t parity) {
        BaudRate = baud;
        ByteSize = 8;
        Parity = parity;
        StopBits = kOneStopBit;
    }

    bool operator==(const LineState&) const = default;
};

// Error bits of ClearCommError, gathered from the driver's error counters.
inline constexpr std::uint32_t kCeRxOver = 0x1;
inline constexpr std::uint32_t kCeOverrun = 0x2;
inline constexpr std::uint32_t kCeRxParity = 0x4;
inline constexpr std::uint32_t kCeFrame = 0x8;
inline constexpr std::uint32_t kCeBreak = 0x10;

// Modem status bits, as GetCommModemStatus reports them.
inline constexpr std::uint32_t kMsCtsOn = 0x10;
inline constexpr std::uint32_t kMsDsrOn = 0x20;
inline constexpr std::uint32_t kMsRingOn = 0x40;
inline constexpr std::uint32_t kMsRlsdOn = 0x80;

namespace line {

// What an error of Open or Probe says about the port. Each platform turns
// its own error codes into errno; KindOf sorts errno into these, and every
// user words the kind rather than the code.
enum class ErrorKind {
    None,        // no error
    Missing,     // no such device: unplugged, a closed pty, no hardware behind the node
    Permission,  // the user may not open it
    Busy,        // another program holds it
    Other,       // anything else: the system's own text says it
};
ErrorKind KindOf(int error);
// The error in English words, for the command line and the simulator: the
// kind's, or the system's text for Other.
std::string Describe(int error);

// The driver's cumulative error counters; all zero where it keeps none.
struct ErrorCounts {
    std::uint32_t rxOver = 0;
    std::uint32_t overrun = 0;
    std::uint32_t parity = 0;
    std::uint32_t frame = 0;
    std::uint32_t brk = 0;
    bool operator==(const ErrorCounts&) const = default;
};

// CE_* bits for each counter that grew from `before` to `after`.
std::uint32_t ErrorBits(const ErrorCounts& before, const ErrorCounts& after);

// What a port name stands for: a device of the machine, or a serial device
// server's line by raw TCP (its serial settings are the server's, not ours
// to change) or by RFC 2217 (ours to set, as on a device).
enum class LineKind { Device, RawTcp, Rfc2217 };
LineKind KindOfName(const std::string& name);

// Opens a tty for the port: non-blocking, no controlling terminal, exclusive
// (flock and TIOCEXCL), low latency where the driver allows it, fully raw,
// input flushed. Speed, data bits, parity
// and stop bits stay as the device had them. The settings it found are kept
// for Close. Returns the descriptor, or -1 with errno set (ENOTTY for a path
// that is no tty, EBUSY when held open elsewhere); nothing stays open on
// failure.
int Open(const std::string& path);
// Puts back the settings Open found, clears exclusivity (another holder of
// the tty could not open it again otherwise) and closes. A line that is gone
// is closed all the same.
void Close(int fd);
// Makes an already open line fully raw, framing untouched: for a line this
// layer did not open (the simulator's pseudo-terminal).
bool MakeRaw(int fd);
// The probe of the port list: 0 when the path opens, is not held by another
// port, and answers tcgetattr; otherwise the errno of the step that failed
// (EACCES, EBUSY for a port held elsewhere, ENOENT, ...). Leaves nothing open.
int Probe(const std::string& path);

// Settings <-> termios. ToTermios keeps every other flag of `t` and fails
// (EINVAL) on a value the record cannot carry to termios.
bool ToTermios(const LineState& state, termios& t);
LineState FromTermios(const termios& t);

bool GetLine(int fd, LineState& state);
// Applies the settings and reads them back; on refusal or partial apply the
// old settings are restored, errno is set and the result is false.
bool SetLine(int fd, const LineState& state);

// Why a remote line was lost (the connection refused, reset, closed by the
// server, ...); empty while it lives and for a device.
std::string LostReason(int fd);
// The network round trip to a remote line's server, as its connection's
// set-up took (one SYN and its answer; the RFC 2217 negotiation would also
// count the server's own work on its UART); zero for a device.
std::chrono::microseconds RoundTrip(int fd);

// The server side of a raw TCP line (the simulator's): listens on
// "HOST:PORT" (port 0: any free one) and names the line a client opens in
// `name` (tcp://HOST:PORT). -1 with errno on failure.
int Listen(const std::string& hostPort, std::string& name);
// The next client's connection as a raw TCP line, within `timeout`; -1 with
// errno ETIMEDOUT when none came, EINTR when wakeFd became readable.
int Accept(int listener, int wakeFd, std::chrono::milliseconds timeout);
void CloseListener(int listener);

// Bytes waiting to be read, or -1 when the line is gone or closed.
int Queued(int fd);
// Bytes written but not yet sent by the driver (0 where it cannot tell).
int OutputQueued(int fd);
bool ModemStatus(int fd, std::uint32_t& bits);
bool ReadErrorCounts(int fd, ErrorCounts& counts);
bool ClearBreak(int fd);
// tcflush: input, output or both.
bool FlushInput(int fd);
bool FlushOutput(int fd);

enum class IoResult { Done, TimedOut, Woken, Gone };

// Reads up to count bytes. Ends when count bytes have arrived, when more than
// `interval` (0: no limit) passes between two bytes, when `total` has
// passed, when wakeFd becomes readable, or when the line is gone; `got`
// holds what was read in every case.
IoResult ReadTimed(int fd, int wakeFd, std::uint8_t* buffer, std::uint32_t count,
                   std::chrono::milliseconds interval, std::chrono::milliseconds total,
                   std::uint32_t& got);
// Reads what is there without waiting: the count read (possibly 0), or -1
// when the line is gone or failed.
long ReadSome(int fd, std::uint8_t* buffer, std::uint32_t count);
// Writes without waiting: returns the count the driver took (possibly 0),
// or -1 when the line is gone or failed.
long WriteSome(int fd, const std::uint8_t* data, std::uint32_t length);
// Writes all bytes, waiting up to `total` for room, or until wakeFd becomes
// readable. `sent` holds the count written in every case.
IoResult WriteTimed(int fd, int wakeFd, const std::uint8_t* data, std::uint32_t length,
                    std::chrono::milliseconds total, std::uint32_t& sent);

// What one wait for line activity saw.
struct WaitSeen {
    bool readable = false;
    bool writable = false;
    bool woken = false;
    bool gone = false;
};
// Polls the line (for input and/or output room; fd < 0 watches nothing) and
// the wake descriptor. timeout < 0 waits without limit.
bool WaitLine(int fd, bool input, bool output, int wakeFd, std::chrono::milliseconds timeout,
              WaitSeen& seen);

// Raises the calling thread's priority a step where the system allows it;
// a refusal leaves it as it was.
void RaiseThreadPriority();

// A manual-reset event on an eventfd: Set leaves it signalled until Reset,
// so a poll() that includes fd() sees every Set made before it.
class WakeEvent {
  public:
    WakeEvent() = default;
    ~WakeEvent() { Destroy(); }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Create();
    void Destroy();
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Set();
    void Reset();
    // True when signalled within timeout (timeout < 0: no limit).
    bool Wait(std::chrono::milliseconds timeout) const;

  private:
    int fd_ = -1;
};

}  // namespace line
}  // namespace rezuz
