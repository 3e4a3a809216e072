#include "cn_comm.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "port_directory.h"

namespace rezuz {

namespace {

using std::chrono::milliseconds;

// Read time-outs: a reply is complete once its line has been quiet for
// 100 ms (at 1200 baud a byte takes 9.2 ms, so no reply pauses that long
// between its own bytes); a read that sees nothing gives up after 500 ms
// with overlapped writes, 250 ms without.
constexpr std::uint32_t kReadIntervalMs = 100;
constexpr std::uint32_t kReadTotalOverlappedMs = 500;
constexpr std::uint32_t kReadTotalMs = 250;
// Write time-outs: a pending overlapped write may take 10 s plus 1 ms a
// byte; a direct write waits at most 250 ms for room in the driver.
constexpr std::uint32_t kWriteTotalOverlappedMs = 10000;
constexpr std::uint32_t kWritePerByteOverlappedMs = 1;
constexpr std::uint32_t kWriteTotalMs = 250;

constexpr milliseconds kQueuedPause{10};  // bytes already wait: gather a few more first
constexpr milliseconds kPolledWait{50};   // the loop without overlapped waits
constexpr milliseconds kReceiveLoopPause{50};
constexpr milliseconds kSendLoopWait{200};
constexpr milliseconds kTxEmptyCheck{10};  // while output is still going out
constexpr milliseconds kTxWatchLimit{kWriteTotalOverlappedMs};
constexpr milliseconds kModemCheck{50};  // modem lines and error counts have no poll()
constexpr milliseconds kDrainCheck{50};
constexpr milliseconds kFlushCheck{10};
// The longest frame the tool sends (256 bytes) takes 2.13 s at 1200 baud
// (10 bits a byte); closing waits a little longer for output, never more.
constexpr milliseconds kDrainLimit{2500};

// A read count for the loops that read what is queued; the driver's input
// queue holds 4096 bytes.
constexpr std::uint32_t kMaxQueuedRead = 4096;
constexpr std::uint32_t kSendPiece = 1024;
// Exit code of a loop that ended because the line went away.
constexpr std::uint32_t kExitLineGone = 2;
constexpr std::uint32_t kStopWaitMs = 500;

constexpr std::uint32_t kStatusEvents = kEvCts | kEvDsr | kEvRing | kEvRlsd | kEvBreak | kEvErr;

milliseconds msOf(std::uint32_t constant, std::uint32_t perByte, std::uint32_t count) {
    return milliseconds(std::uint64_t{constant} + std::uint64_t{perByte} * count);
}

}  // namespace

CnComm::CnComm() {
    InitResources();
    modeFlags = kDefaultModes;
}

thread_local const CnComm* CnComm::stoppedHere_ = nullptr;

CnComm::~CnComm() {
    ClosePort(kStopWaitMs);
    reapRetired();
    ReleaseResources();
}

void CnComm::InitResources() {
    {
        std::lock_guard guard(receiveBuffer.lock);
        receiveBuffer.Clear();
    }
    {
        std::lock_guard guard(sendBuffer.lock);
        sendBuffer.Clear();
    }
    portNumber = -1;
    deviceName.clear();
    lineState = LineState{};
    portHandle = -1;
    eventMask = kDefaultEventMask;
    eventThreadId = receiveThreadId = sendThreadId = std::thread::id();
    ownerWindow = nullptr;
    for (line::WakeEvent* event : wakeEvents()) {
        event->Create();
    }
}

void CnComm::ReleaseResources() {
    for (line::WakeEvent* event : wakeEvents()) {
        event->Destroy();
    }
}

std::array<line::WakeEvent*, 6> CnComm::wakeEvents() {
    return {&eventWake, &receiveWake, &sendWake, &waitWake_, &cancelIo_, &outputWake_};
}

bool CnComm::OpenPort(int n) {
    if (IsOpen()) {
        ClosePort(kStopWaitMs);
    }
    if (n < PortDirectory::kFirstNumber || n > PortDirectory::kLastNumber) {
        lastError_ = EINVAL;
        return false;
    }
    portNumber = n;
    deviceName = PortDirectory::instance().pathFor(n);
    if (!OpenDevice()) {
        return false;
    }
    errno = 0;
    if (!SetupPort()) {
        const int error = errno != 0 ? errno : EIO;
        ClosePort(kStopWaitMs);
        lastError_ = error;
        return false;
    }
    if ((modeFlags & kThreadModes) != 0 && !StartThreads()) {
        ClosePort(kStopWaitMs);
        return false;
    }
    lastError_ = 0;
    return true;
}

bool CnComm::OpenPortNamed(const std::string& name) {
    const int number = PortDirectory::instance().numberFor(name);
    if (number < 0) {
        if (IsOpen()) {
            ClosePort(kStopWaitMs);
        }
        lastError_ = EINVAL;
        return false;
    }
    return OpenPort(number);
}

bool CnComm::OpenDevice() {
    if (IsOpen()) {
        ClosePort(kStopWaitMs);
    }
    const auto events = wakeEvents();
    const bool eventsReady =
        std::all_of(events.begin(), events.end(), [](auto* event) { return event->valid(); });
    if (!eventsReady || deviceName.empty()) {
        lastError_ = eventsReady ? ENOENT : EMFILE;
        return false;
    }
    const int fd = line::Open(deviceName);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    ioCancelled_ = false;
    cancelIo_.Reset();
    {
        std::lock_guard guard(statusLock_);
        clearedCounts_ = {};
        line::ReadErrorCounts(fd, clearedCounts_);
    }
    portHandle = fd;
    return true;
}

bool CnComm::SetupPort() {
    if (!IsOpen()) {
        return false;
    }
    // The driver's queues are its own; only the time-outs are ours to set.
    // Another thread may already write (the port is open), so they change
    // under the locks that reads and writes take.
    const bool overlapped = modeFlags & ModeOverlapped;
    {
        std::scoped_lock guard(readLock_, writeLock_);
        timeouts.ReadIntervalTimeout = kReadIntervalMs;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = overlapped ? kReadTotalOverlappedMs : kReadTotalMs;
        timeouts.WriteTotalTimeoutMultiplier = overlapped ? kWritePerByteOverlappedMs : 0;
        timeouts.WriteTotalTimeoutConstant = overlapped ? kWriteTotalOverlappedMs : kWriteTotalMs;
    }
    return PurgeComm(kPurgeAll);
}

void CnComm::ClosePort(std::uint32_t waitMs) {
    if (!IsOpen()) {
        return;
    }
    StopThreads(waitMs);
    const bool flushed = (modeFlags & (ModeFlushOnClose | ModeDrainOnClose)) && FlushFileBuffers();
    ioCancelled_ = true;
    stopOutput();
    // Once the output has gone out there is nothing left to clear, and on a
    // pty clearing would still discard what the far side has not read yet.
    PurgeComm(flushed ? kPurgeAll & ~kPurgeTxClear : kPurgeAll);
    int fd = -1;
    {
        // No read or write may still use the descriptor once it is closed.
        std::scoped_lock guard(readLock_, writeLock_);
        fd = portHandle.exchange(-1);
        closing_ = false;
    }
    line::Close(fd);
}

std::uint32_t CnComm::Write(const void* data, std::uint32_t length) {
    const std::uint32_t modes = modeFlags;
    if (!(modes & ModeSendBuffer)) {
        return WritePort(data, length);
    }
    std::lock_guard guard(sendBuffer.lock);
    sendBuffer.Append(static_cast<const std::uint8_t*>(data), length);
    if ((modes & ModeSendThread) || !(modes & ModeOverlapped)) {
        eventWake.Set();
    } else {
        SetCommMask(eventMask);  // ends the event wait with no events: it sends
    }
    return 0;
}

std::uint32_t CnComm::WritePort(const void* data, std::uint32_t length) {
    if (length == 0 || !IsOpen()) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::lock_guard guard(writeLock_);
    const int fd = portHandle;
    if (fd < 0 || closing_) {
        return 0;
    }
    std::uint32_t errors = 0;
    if (ClearCommError(&errors, nullptr) && errors != 0) {
        pendingOutput_.Clear();  // a line error aborts the writes still pending
    }
    std::uint32_t written = 0;
    if (modeFlags & ModeOverlapped) {
        written = writeOverlapped(fd, bytes, length);
    } else {
        const milliseconds total =
            msOf(timeouts.WriteTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier, length);
        line::WriteTimed(fd, cancelIo_.fd(), bytes, length, total, written);
    }
    wakeEventWait(kWakeTxStarted);
    return written;
}

// Under writeLock_. The bytes the driver does not take at once are copied
// and queued behind any still pending, so frames never interleave; the
// output thread sends them. 0 then, as for a write that is still going on.
std::uint32_t CnComm::writeOverlapped(int fd, const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t taken = 0;
    if (pendingOutput_.size() == 0) {
        const long n = line::WriteSome(fd, data, length);
        if (n < 0) {
            return 0;
        }
        taken = static_cast<std::uint32_t>(n);
        if (taken == length) {
            return length;
        }
        outputProgress_ = std::chrono::steady_clock::now();
    }
    pendingOutput_.Append(data + taken, length - taken);
    if (!outputThread_.joinable()) {
        try {
            outputThread_ = std::thread(&CnComm::outputLoop, this);
        } catch (const std::system_error&) {
            pendingOutput_.Clear();  // no thread can finish the write: it fails
            return 0;
        }
    }
    outputWake_.Set();
    return 0;
}

void CnComm::outputLoop() {
    for (;;) {
        int fd = -1;
        bool waiting = false;
        milliseconds timeout{-1};
        {
            std::lock_guard guard(writeLock_);
            if (closing_) {
                return;
            }
            outputWake_.Reset();
            fd = portHandle;
            while (pendingOutput_.size() > 0) {
                BlockBuffer::Block* head = pendingOutput_.head();
                const long n = line::WriteSome(fd, head->data() + head->readPos, head->held());
                if (n < 0) {
                    pendingOutput_.Clear();  // the line is gone: the write fails
                } else if (n == 0) {
                    break;
                } else {
                    pendingOutput_.Take(nullptr, static_cast<std::uint32_t>(n));
                    outputProgress_ = std::chrono::steady_clock::now();
                }
            }
            if (pendingOutput_.size() > 0) {
                const auto limit =
                    msOf(timeouts.WriteTotalTimeoutConstant, timeouts.WriteTotalTimeoutMultiplier,
                         pendingOutput_.size());
                const auto left = std::chrono::duration_cast<milliseconds>(
                    outputProgress_ + limit - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    pendingOutput_.Clear();  // the write timed out
                } else {
                    waiting = true;
                    timeout = left;
                }
            }
        }
        line::WaitSeen seen;
        line::WaitLine(waiting ? fd : -1, false, waiting, outputWake_.fd(), timeout, seen);
    }
}

// Marks the port closing under the write lock, so that no write goes out and
// no helper starts from here on; then ends the helper outside the lock (it
// needs the lock to see the mark).
void CnComm::stopOutput() {
    std::thread helper;
    {
        std::lock_guard guard(writeLock_);
        closing_ = true;
        pendingOutput_.Clear();
        helper = std::move(outputThread_);
        outputWake_.Set();
    }
    if (helper.joinable()) {
        helper.join();
    }
    outputWake_.Reset();
}

bool CnComm::outputEmpty() {
    {
        std::lock_guard guard(writeLock_);
        if (pendingOutput_.size() > 0) {
            return false;
        }
    }
    return line::OutputQueued(portHandle) == 0;
}

std::uint32_t CnComm::ReadPort(void* buffer, std::uint32_t count) {
    if (count == 0 || !IsOpen()) {
        return 0;
    }
    std::lock_guard guard(readLock_);
    const int fd = portHandle;
    if (fd < 0) {
        return 0;
    }
    // Clearing the error bits is all a line error asks of a read here: reads
    // take turns, so there is no other read in progress to abort.
    std::uint32_t errors = 0;
    ClearCommError(&errors, nullptr);
    const milliseconds total =
        msOf(timeouts.ReadTotalTimeoutConstant, timeouts.ReadTotalTimeoutMultiplier, count);
    std::uint32_t got = 0;
    line::ReadTimed(fd, cancelIo_.fd(), static_cast<std::uint8_t*>(buffer), count,
                    milliseconds(timeouts.ReadIntervalTimeout), total, got);
    return got;
}

bool CnComm::GetLineState(LineState& state) {
    LineState read;
    if (!line::GetLine(portHandle, read)) {
        lastError_ = errno;
        return false;
    }
    lineState = read;
    state = read;
    return true;
}

bool CnComm::SetLineState(const LineState& state) {
    const int fd = portHandle;
    if (!line::SetLine(fd, state)) {
        lastError_ = errno;
        line::GetLine(fd, lineState);  // the line kept its settings: so does the record
        return false;
    }
    lineState = state;
    return true;
}

bool CnComm::ClearCommError(std::uint32_t* errors, CommStatus* status) {
    if (errors) {
        *errors = 0;
    }
    const int fd = portHandle;
    const int queued = line::Queued(fd);
    if (queued < 0) {
        return false;
    }
    if (status) {
        status->cbInQue = static_cast<std::uint32_t>(queued);
    }
    if (errors) {
        std::lock_guard guard(statusLock_);
        line::ErrorCounts now;
        if (line::ReadErrorCounts(fd, now)) {
            *errors = line::ErrorBits(clearedCounts_, now);
            clearedCounts_ = now;
        }
    }
    return true;
}

bool CnComm::GetCommModemStatus(std::uint32_t& bits) {
    return line::ModemStatus(portHandle, bits);
}

bool CnComm::SetCommMask(std::uint32_t mask) {
    if (!IsOpen()) {
        return false;
    }
    activeMask_ = mask;
    wakeEventWait(kWakeMaskChanged);
    return true;
}

void CnComm::wakeEventWait(std::uint32_t kind) {
    waitWakeKinds_ |= kind;
    waitWake_.Set();
}

bool CnComm::PurgeComm(std::uint32_t flags) {
    const int fd = portHandle;
    if (fd < 0) {
        return false;
    }
    if (flags & (kPurgeTxAbort | kPurgeRxAbort)) {
        // Wake the transfers in progress, then wait until they have let go.
        cancelIo_.Set();
        if (flags & kPurgeTxAbort) {
            std::lock_guard guard(writeLock_);
            pendingOutput_.Clear();
        }
        if (flags & kPurgeRxAbort) {
            std::lock_guard guard(readLock_);
        }
        if (!ioCancelled_) {
            cancelIo_.Reset();
        }
    }
    bool ok = true;
    if (flags & kPurgeTxClear) {
        ok = line::FlushOutput(fd) && ok;
    }
    if (flags & kPurgeRxClear) {
        ok = line::FlushInput(fd) && ok;
    }
    return ok;
}

bool CnComm::FlushFileBuffers() {
    // A driver may hold output back for ever (flow control, a stuck line):
    // the wait is limited, unlike tcdrain.
    const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
    while (!outputEmpty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kFlushCheck);
    }
    return true;
}

// --- Notifications ---------------------------------------------------------

void CnComm::Notify(std::uint32_t message, std::intptr_t lParam, bool post) {
    CommOwner* owner = ownerWindow;
    if (!owner || !owner->IsAlive()) {
        return;
    }
    const auto wParam = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(portNumber));
    if (post) {
        owner->Post(message, wParam, lParam);
    } else {
        owner->Send(message, wParam, lParam);
    }
}

bool CnComm::notifyLineBit(std::uint32_t bit) {
    std::uint32_t bits = 0;
    return GetCommModemStatus(bits) && (bits & bit) != 0;
}

void CnComm::NotifyReceive() {
    Notify(kCommReceive, 0, true);
}
void CnComm::NotifyDsr() {
    Notify(kCommDsr, notifyLineBit(kMsDsrOn) ? 1 : 0, true);
}
void CnComm::NotifyCts() {
    Notify(kCommCts, notifyLineBit(kMsCtsOn) ? 1 : 0, true);
}

void CnComm::NotifyBreak() {
    line::ClearBreak(portHandle);
    Notify(kCommBreak, 0, true);
}

void CnComm::NotifyTxEmpty() {
    Notify(kCommTxEmpty, 0, true);
}

void CnComm::NotifyLineError() {
    std::uint32_t errors = 0;
    ClearCommError(&errors, nullptr);
    Notify(kCommError, static_cast<std::intptr_t>(errors), true);
}

void CnComm::NotifyRing() {
    Notify(kCommRing, notifyLineBit(kMsRingOn) ? 1 : 0, true);
}
void CnComm::NotifyCarrier() {
    Notify(kCommCarrier, notifyLineBit(kMsRlsdOn) ? 1 : 0, true);
}
void CnComm::NotifyFlagChar() {
    Notify(kCommFlagChar, 0, true);
}
void CnComm::NotifySpareA() {
    Notify(kCommLineLost, 0, true);
}
void CnComm::NotifySpareB() {
    Notify(kCommSpare4, 0, true);
}
void CnComm::NotifySpareC() {
    Notify(kCommSpare2, 0, true);
}
void CnComm::NotifySpareD() {
    Notify(kCommSpare3, 0, true);
}
void CnComm::NotifySpareE() {
    Notify(kCommSpare5, 0, true);
}

// --- Threads ---------------------------------------------------------------

bool CnComm::StartThreads() {
    if (eventThread.joinable() || receiveThread.joinable() || sendThread.joinable()) {
        lastError_ = EBUSY;
        return false;
    }
    const std::uint32_t modes = modeFlags;
    ioCancelled_ = false;
    cancelIo_.Reset();
    for (line::WakeEvent* wake : {&eventWake, &receiveWake, &sendWake}) {
        wake->Reset();
    }
    {
        // The threads wait until every handle is stored (one that stops its
        // own port needs its handle); ResumeThreads below lets them run,
        // unless ModeSuspended leaves that to the owner.
        std::lock_guard guard(resumeLock_);
        resumed_ = false;
    }
    lineLostPosted_ = false;
    running = true;
    // Every requested thread is created before any result is looked at.
    const Loop eventLoop =
        (modes & ModeOverlapped) ? &CnComm::EventLoopOverlapped : &CnComm::EventLoopPolled;
    const bool eventOk =
        !(modes & ModeEventThread) || startThread(eventThread, eventLoop, eventExitCode);
    const bool receiveOk = !(modes & ModeReceiveThread) ||
                           startThread(receiveThread, &CnComm::ReceiveLoop, receiveExitCode);
    const bool sendOk =
        !(modes & ModeSendThread) || startThread(sendThread, &CnComm::SendLoop, sendExitCode);
    eventThreadId = eventThread.get_id();
    receiveThreadId = receiveThread.get_id();
    sendThreadId = sendThread.get_id();
    if (!eventOk || !receiveOk || !sendOk) {
        StopThreads(kStopWaitMs);
        return false;
    }
    if (!(modes & ModeSuspended)) {
        ResumeThreads();
    }
    return true;
}

bool CnComm::startThread(std::thread& thread, Loop loop, std::atomic<std::uint32_t>& exitCode) {
    exitCode = kStillActive;
    try {
        thread = std::thread(&CnComm::runThread, this, loop, std::ref(exitCode));
        return true;
    } catch (const std::system_error& failure) {
        lastError_ = failure.code().value();
        exitCode = 0;
        return false;
    }
}

void CnComm::runThread(Loop loop, std::atomic<std::uint32_t>& exitCode) {
    if (modeFlags & ModeAboveNormal) {
        line::RaiseThreadPriority();
    }
    const std::uint32_t code = waitForResume() ? (this->*loop)() : 0;
    // Every loop that watches the line sees it go; the owner hears it once.
    if (code == kExitLineGone && !lineLostPosted_.exchange(true)) {
        NotifySpareA();
    }
    if (stoppedHere_ == this) {
        stoppedHere_ = nullptr;  // its exit code was given when it stopped itself
        return;
    }
    exitCode = code;
}

bool CnComm::keepRunning() const {
    return running && stoppedHere_ != this;
}

bool CnComm::waitForResume() {
    std::unique_lock guard(resumeLock_);
    resumeSignal_.wait(guard, [this] { return resumed_ || !running; });
    return running;
}

void CnComm::ResumeThreads() {
    {
        std::lock_guard guard(resumeLock_);
        resumed_ = true;
    }
    resumeSignal_.notify_all();
}

// Every wait of every loop also watches a wake this sets, and every read or
// timed write watches cancelIo_, so each thread ends within one pass: no
// thread is ever killed, and waitMs is only what callers expect it to take.
bool CnComm::StopThreads(std::uint32_t /*waitMs*/) {
    reapRetired();
    if (!eventThread.joinable() && !receiveThread.joinable() && !sendThread.joinable()) {
        return false;
    }
    const std::uint32_t modes = modeFlags;
    if ((modes & ModeDrainOnClose) && (modes & ModeSendBuffer)) {
        const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
        while (sendBuffer.Size() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kDrainCheck);
        }
    }
    running = false;
    ioCancelled_ = true;
    cancelIo_.Set();
    { std::lock_guard guard(resumeLock_); }
    resumeSignal_.notify_all();
    SetCommMask(0);
    stopThread(eventThread, eventWake, eventExitCode);
    stopThread(receiveThread, receiveWake, receiveExitCode);
    stopThread(sendThread, sendWake, sendExitCode);
    return true;
}

// A thread cannot join itself: one that stops its own port (from inside a
// notification) ends its loop by its flag once the call returns, and the
// next stop or the destructor joins it.
void CnComm::stopThread(std::thread& thread, line::WakeEvent& wake,
                        std::atomic<std::uint32_t>& exitCode) {
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        stoppedHere_ = this;
        retired_ = std::move(thread);
        exitCode = 0;
        return;
    }
    wake.Set();
    thread.join();
}

void CnComm::reapRetired() {
    if (retired_.joinable() && retired_.get_id() != std::this_thread::get_id()) {
        retired_.join();
    }
}

// --- Loops -----------------------------------------------------------------

std::uint32_t CnComm::EventLoopOverlapped() {
    if (!IsOpen() || !SetCommMask(eventMask)) {
        return 1;
    }
    txWatch_ = false;
    modemWatch_ = line::ModemStatus(portHandle, watchedModem_);
    countsWatch_ = line::ReadErrorCounts(portHandle, watchedCounts_);
    while (keepRunning()) {
        if (!IsOpen()) {
            break;
        }
        ++loopPasses;
        std::uint32_t events = 0;
        CommStatus status;
        // A failing status means the line is gone; waiting on it would spin.
        if (!ClearCommError(nullptr, &status)) {
            return kExitLineGone;
        }
        if (status.cbInQue != 0) {
            // Bytes came while the loop was busy: take them without a wait.
            events = kEvRxChar;
            cancelIo_.Wait(kQueuedPause);
        } else if (!WaitCommEvent(events)) {
            return kExitLineGone;
        }
        if (events != 0) {
            DispatchEvents(events);
        } else if ((modeFlags & ModeSendBuffer) && !(modeFlags & ModeSendThread) &&
                   sendBuffer.Size() != 0) {
            SendFromBuffer();
        }
    }
    return 0;
}

bool CnComm::WaitCommEvent(std::uint32_t& events) {
    ++eventWaits;
    events = 0;
    const int fd = portHandle;
    for (;;) {
        const std::uint32_t mask = activeMask_;
        const bool watchStatus = (mask & kStatusEvents) && (modemWatch_ || countsWatch_);
        milliseconds timeout{-1};
        if (txWatch_) {
            timeout = kTxEmptyCheck;
        } else if (watchStatus) {
            timeout = kModemCheck;
        }
        line::WaitSeen seen;
        if (!line::WaitLine(fd, mask & kEvRxChar, false, waitWake_.fd(), timeout, seen) ||
            seen.gone) {
            return false;
        }
        if (seen.readable) {
            events |= kEvRxChar;
        }
        bool maskChanged = false;
        if (seen.woken) {
            waitWake_.Reset();
            const std::uint32_t kinds = waitWakeKinds_.exchange(0);
            maskChanged = kinds & kWakeMaskChanged;
            if ((kinds & kWakeTxStarted) && (mask & kEvTxEmpty)) {
                txWatch_ = true;
                txWatchSince_ = std::chrono::steady_clock::now();
            }
        }
        if (txWatch_ && outputEmpty()) {
            events |= kEvTxEmpty;
            txWatch_ = false;
        } else if (txWatch_ && std::chrono::steady_clock::now() - txWatchSince_ > kTxWatchLimit) {
            txWatch_ = false;  // output stuck (flow control): stop looking every 10 ms
        }
        if (watchStatus) {
            events |= lineEvents(mask);
        }
        if (events != 0 || maskChanged) {
            return true;
        }
    }
}

// The modem lines and error counters that changed since the last look.
std::uint32_t CnComm::lineEvents(std::uint32_t mask) {
    std::uint32_t events = 0;
    std::uint32_t modem = 0;
    if (modemWatch_ && line::ModemStatus(portHandle, modem)) {
        const std::uint32_t changed = modem ^ watchedModem_;
        watchedModem_ = modem;
        if (changed & kMsCtsOn)
            events |= kEvCts;
        if (changed & kMsDsrOn)
            events |= kEvDsr;
        if (changed & kMsRingOn)
            events |= kEvRing;
        if (changed & kMsRlsdOn)
            events |= kEvRlsd;
    }
    line::ErrorCounts counts;
    if (countsWatch_ && line::ReadErrorCounts(portHandle, counts)) {
        const std::uint32_t bits = line::ErrorBits(watchedCounts_, counts);
        watchedCounts_ = counts;
        if (bits & kCeBreak)
            events |= kEvBreak;
        if (bits & ~kCeBreak)
            events |= kEvErr;
    }
    return events & mask;
}

void CnComm::DispatchEvents(std::uint32_t mask) {
    const std::uint32_t modes = modeFlags;
    if ((mask & kEvRxChar) && !(modes & ModeReceiveThread)) {
        ReceiveStep(true);
    }
    if (mask & kEvTxEmpty) {
        if ((modes & ModeSendBuffer) && !(modes & ModeSendThread) && sendBuffer.Size() != 0) {
            SendFromBuffer();
        }
        NotifyTxEmpty();
    }
    if (mask & kEvRxFlag)
        NotifyFlagChar();
    if (mask & kEvCts)
        NotifyCts();
    if (mask & kEvDsr)
        NotifyDsr();
    if (mask & kEvRing)
        NotifyRing();
    if (mask & kEvRlsd)
        NotifyCarrier();
    if (mask & kEvBreak)
        NotifyBreak();
    if (mask & kEvErr)
        NotifyLineError();
}

bool CnComm::ReceiveStep(bool forEvent) {
    CommStatus status;
    if (!ClearCommError(nullptr, &status)) {
        return false;
    }
    if (status.cbInQue == 0) {
        return true;
    }
    if (modeFlags & ModeReceiveBuffer) {
        const std::uint32_t count =
            forEvent ? 2 * status.cbInQue + 64 : std::min(status.cbInQue, kMaxQueuedRead);
        ReceiveIntoBuffer(count);
    }
    NotifyReceive();
    return true;
}

std::uint32_t CnComm::ReceiveIntoBuffer(std::uint32_t count) {
    const auto found = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard guard(receiveBuffer.lock);
    if (receiveBuffer.size() == 0) {
        receiveBufferSince = std::chrono::duration_cast<std::chrono::nanoseconds>(found).count();
    }
    return receiveBuffer.Fill(
        count, [this](std::uint8_t* target, std::uint32_t n) { return ReadPort(target, n); });
}

std::uint32_t CnComm::SendFromBuffer() {
    if (modeFlags & ModeOverlapped) {
        // The write copies what the driver does not take at once, so the
        // piece can be sent straight from the head block.
        std::lock_guard guard(sendBuffer.lock);
        if (sendBuffer.size() == 0) {
            return 0;
        }
        BlockBuffer::Block* head = sendBuffer.head();
        const std::uint32_t piece = std::min(head->held(), kSendPiece);
        WritePort(head->data() + head->readPos, piece);
        sendBuffer.Take(nullptr, piece);
        return piece;
    }
    std::uint8_t piece[kSendPiece];
    std::uint32_t taken = 0;
    {
        std::lock_guard guard(sendBuffer.lock);
        taken = sendBuffer.Take(piece, kSendPiece);
    }
    // A port that takes nothing within its write time-out (gone, stuck) ends
    // the piece: what is left of it is dropped.
    for (std::uint32_t written = 0; written < taken;) {
        const std::uint32_t n = WritePort(piece + written, taken - written);
        if (n == 0) {
            break;
        }
        written += n;
    }
    return taken;
}

std::uint32_t CnComm::EventLoopPolled() {
    if (!IsOpen()) {
        return 1;
    }
    while (keepRunning() && IsOpen()) {
        ++loopPasses;
        const bool woken = eventWake.Wait(kPolledWait);
        if (!keepRunning()) {
            break;
        }
        const bool sendBuffered = modeFlags & ModeSendBuffer;
        if (woken) {
            while (keepRunning() && sendBuffered && sendBuffer.Size() != 0) {
                SendFromBuffer();
            }
            eventWake.Reset();
        } else {
            if (!ReceiveStep(false)) {
                return kExitLineGone;
            }
            if (sendBuffered && sendBuffer.Size() != 0) {
                SendFromBuffer();
            }
        }
    }
    return 0;
}

std::uint32_t CnComm::ReceiveLoop() {
    while (keepRunning()) {
        receiveWake.Wait(kReceiveLoopPause);
        if (!keepRunning()) {
            break;
        }
        ++loopPasses;
        if (!ReceiveStep(false)) {
            return kExitLineGone;
        }
    }
    return 0;
}

std::uint32_t CnComm::SendLoop() {
    while (keepRunning()) {
        sendWake.Wait(kSendLoopWait);
        while (keepRunning() && sendBuffer.Size() != 0) {
            SendFromBuffer();
        }
    }
    return 0;
}

}  // namespace rezuz
