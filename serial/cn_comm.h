// CnComm, the tool's serial port: opens a device from the port directory,
// writes request frames, collects received bytes and tells an owner window
// about line events, on threads of its own.
//
// How it works. A word of mode bits chooses the way of working; the tool
// uses ModeEventThread | ModeOverlapped | ModeReceiveBuffer (7): one event
// thread waits for line events, reads each reply straight into
// receiveBuffer and posts kCommReceive, and writes return at once. The
// other bits select the loop without overlapped waits, a receive thread, a
// send thread and a send queue. Under the port lies the POSIX line layer
// (line.h); every wait there also watches a wake eventfd, so stopping
// wakes each loop and each read in progress, and threads end by themselves:
// no thread is ever killed, no lock is ever left held. A line that goes
// away (pty closed, adapter pulled) ends the loops by themselves (exit code
// 2) and posts kCommLineLost once; reads then give 0 bytes and writes 0, and
// the dead descriptor keeps the device node until the owner closes the port.
//
// Line events. Bytes arriving wake the event wait through poll(). Output
// running empty is looked at every 10 ms while a write is going out; modem
// lines and error counters, which poll() cannot watch, every 50 ms where the
// driver has them (a pty has neither, so there the wait costs nothing).
//
// Threads and locks.
// - The owner's thread opens, closes and reads the line settings; it and any
//   other thread (the link worker) may Write at the same time: writeLock_
//   keeps frames whole, and a pending overlapped write keeps its own copy.
// - Who may open and close: the owner's thread, or one of the port's own
//   threads from inside a notification it delivers (an owner that handles
//   notifications inline). Such a thread does not wait for itself: its loop
//   ends when the notification returns, and the next close, open or the
//   destructor joins it. Never two threads at once, and the port is never
//   destroyed on one of its own threads.
// - receiveBuffer.lock: held by the thread that fills the buffer for a whole
//   read (up to the 500 ms read limit) and by the owner around each Take.
// - sendBuffer.lock: held around each Append (Write) and each piece sent.
// - No thread holds both buffer locks; no lock is held while posting.
// - modeFlags and ownerWindow are set by the owner while the port is closed.
// - A class that overrides the hooks or loops closes the port in its own
//   destructor, so that no thread calls into a half-destroyed object.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "block_buffer.h"
#include "comm_owner.h"
#include "line.h"

namespace rezuz {

// Line events of the event wait (the usual EV_* bit values).
inline constexpr std::uint32_t kEvRxChar = 0x1;
inline constexpr std::uint32_t kEvRxFlag = 0x2;
inline constexpr std::uint32_t kEvTxEmpty = 0x4;
inline constexpr std::uint32_t kEvCts = 0x8;
inline constexpr std::uint32_t kEvDsr = 0x10;
inline constexpr std::uint32_t kEvRlsd = 0x20;
inline constexpr std::uint32_t kEvBreak = 0x40;
inline constexpr std::uint32_t kEvErr = 0x80;
inline constexpr std::uint32_t kEvRing = 0x100;

// Time-outs of the line, in milliseconds. A read ends when its count has
// arrived, when more than ReadIntervalTimeout passes between two bytes, or
// after ReadTotalTimeoutConstant (+ multiplier x count) in all.
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// What ClearCommError reports besides the error bits.
struct CommStatus {
    std::uint32_t cbInQue = 0;  // bytes waiting to be read
};

class CnComm {
  public:
    using BlockBuffer = rezuz::BlockBuffer;

    enum Mode : std::uint32_t {
        ModeEventThread = 0x1,     // the event thread runs
        ModeOverlapped = 0x2,      // writes return at once; the event loop waits on the line
        ModeReceiveBuffer = 0x4,   // received bytes are collected in receiveBuffer
        ModeSendBuffer = 0x8,      // Write queues into sendBuffer; a thread sends it
        ModeReceiveThread = 0x10,  // a receive thread reads every 50 ms
        ModeSendThread = 0x20,     // a send thread sends sendBuffer
        ModeSuspended = 0x40,      // threads wait for ResumeThreads before their loop
        ModeAboveNormal = 0x80,    // threads ask for a raised priority (best effort)
        ModeFlushOnClose = 0x100,  // closing waits (limited) for output to go out
        ModeDrainOnClose = 0x200,  // as FlushOnClose, and first for sendBuffer to empty
    };
    static constexpr std::uint32_t kDefaultModes = ModeEventThread | ModeOverlapped;
    static constexpr std::uint32_t kThreadModes =
        ModeEventThread | ModeReceiveThread | ModeSendThread;
    static constexpr std::uint32_t kDefaultEventMask = 0x1FD;  // every event but kEvRxFlag

    // A thread's exit code while it still runs.
    static constexpr std::uint32_t kStillActive = 259;

    CnComm();
    virtual ~CnComm();
    CnComm(const CnComm&) = delete;
    CnComm& operator=(const CnComm&) = delete;

    // Closes an open port first; then opens port n (1..1024) of the port
    // directory, sets it up and starts the threads the modes ask for. On any
    // failure the port is closed and the result false.
    bool OpenPort(int n);
    // Opens the port a typed name stands for (a device path, or a serial
    // device server's tcp:// or rfc2217:// line) under the number the port
    // directory gives it; false with LastError EINVAL when it gives none.
    bool OpenPortNamed(const std::string& name);
    bool IsOpen() const { return portHandle.load() >= 0; }
    // Writes one frame: straight to the line, or into sendBuffer with
    // ModeSendBuffer (then the result is 0). Safe from several threads.
    std::uint32_t Write(const void* data, std::uint32_t length);
    // Reads from the line itself, with the time-outs of the mode.
    std::uint32_t ReadPort(void* buffer, std::uint32_t count);
    // Writes from the line itself; the result is the count written at once
    // (0 while an overlapped write is still pending, or on failure).
    std::uint32_t WritePort(const void* data, std::uint32_t length);

    // The line settings. Get reads them from the line into `state` and into
    // lineState; Set applies `state` and reads it back: on refusal the line
    // keeps its settings, lineState stays as it was and LastError() tells why.
    bool GetLineState(LineState& state);
    bool SetLineState(const LineState& state);
    // errno of the last failed open, set-up, thread start or line-settings
    // call; 0 after a successful OpenPort.
    int LastError() const { return lastError_.load(); }
    // After kCommLineLost on a serial device server's line: why it was lost
    // (the connection refused, reset, closed by the server), in English;
    // empty for a device and while the port is closed.
    std::string LineLostReason() const { return line::LostReason(portHandle); }

    // The usual serial-API calls the loops are written with.
    bool ClearCommError(std::uint32_t* errors, CommStatus* status);
    bool GetCommModemStatus(std::uint32_t& bits);
    bool SetCommMask(std::uint32_t mask);
    bool PurgeComm(std::uint32_t flags);
    bool FlushFileBuffers();
    static constexpr std::uint32_t kPurgeTxAbort = 0x1;
    static constexpr std::uint32_t kPurgeRxAbort = 0x2;
    static constexpr std::uint32_t kPurgeTxClear = 0x4;
    static constexpr std::uint32_t kPurgeRxClear = 0x8;
    static constexpr std::uint32_t kPurgeAll =
        kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;

    bool StartThreads();
    bool StopThreads(std::uint32_t waitMs);
    // Lets threads started with ModeSuspended run their loops.
    void ResumeThreads();

    // Overridable steps, in the order of their virtual table.
    virtual void ClosePort(std::uint32_t waitMs);
    virtual void InitResources();
    virtual void ReleaseResources();
    virtual bool OpenDevice();
    virtual bool SetupPort();
    virtual void Notify(std::uint32_t message, std::intptr_t lParam, bool post);
    virtual void NotifyReceive();
    virtual void NotifyDsr();
    virtual void NotifyCts();
    virtual void NotifyBreak();
    virtual void NotifyTxEmpty();
    virtual void NotifyLineError();
    virtual void NotifyRing();
    virtual void NotifyCarrier();
    virtual void NotifyFlagChar();
    virtual void NotifySpareA();  // kCommLineLost: the line went away
    virtual void NotifySpareB();
    virtual void NotifySpareC();
    virtual void NotifySpareD();
    virtual void NotifySpareE();
    virtual void DispatchEvents(std::uint32_t mask);
    virtual std::uint32_t EventLoopOverlapped();
    virtual std::uint32_t EventLoopPolled();
    virtual std::uint32_t ReceiveLoop();
    virtual std::uint32_t SendLoop();

    // Fills receiveBuffer straight from the line: up to count bytes.
    std::uint32_t ReceiveIntoBuffer(std::uint32_t count);
    // Sends the next piece of sendBuffer; returns the count taken from it.
    std::uint32_t SendFromBuffer();

    // Fields. The owner sets modeFlags and ownerWindow while closed.
    std::atomic<std::uint32_t> modeFlags{kDefaultModes};
    std::atomic<int> portHandle{-1};  // the line's descriptor, -1 while closed
    std::atomic<int> portNumber{-1};  // the number OpenPort last accepted
    std::string deviceName;           // the path the number stands for
    LineState lineState;
    CommTimeouts timeouts;
    BlockBuffer receiveBuffer{BlockBuffer::kDefaultBlockSize};
    // When the oldest byte now in receiveBuffer reached the line, in steady
    // clock nanoseconds: the moment the receive step found it waiting, before
    // it read on until the line was quiet. Written and read under
    // receiveBuffer.lock.
    std::int64_t receiveBufferSince = 0;
    BlockBuffer sendBuffer{BlockBuffer::kDefaultBlockSize};
    std::atomic<bool> running{false};
    std::uint32_t eventMask = kDefaultEventMask;
    std::thread eventThread, receiveThread, sendThread;
    std::thread::id eventThreadId, receiveThreadId, sendThreadId;
    line::WakeEvent eventWake, receiveWake, sendWake;
    std::atomic<CommOwner*> ownerWindow{nullptr};

    // Exit codes of the last threads (kStillActive while running).
    std::atomic<std::uint32_t> eventExitCode{0}, receiveExitCode{0}, sendExitCode{0};
    // Passes of the event loops and waits for line events, for tests and
    // benchmarks that show nothing spins.
    std::atomic<std::uint64_t> loopPasses{0};
    std::atomic<std::uint64_t> eventWaits{0};

  protected:
    // The receive step shared by the loops: when bytes wait, reads them into
    // receiveBuffer (with ModeReceiveBuffer) and posts kCommReceive. The
    // event dispatch asks for 2 x queued + 64 bytes, so that one read takes a
    // whole reply; the other loops for the queued count. False when the line
    // is gone: nothing is read or posted then.
    bool ReceiveStep(bool forEvent);
    // Waits for an event of the active mask or a change of the mask (events
    // then 0). False when the line is gone.
    bool WaitCommEvent(std::uint32_t& events);
    // What the loops run while: the port's threads are running and this
    // thread has not stopped its own port.
    bool keepRunning() const;

  private:
    using Loop = std::uint32_t (CnComm::*)();

    // The three wake events and the three of the line's own waits.
    std::array<line::WakeEvent*, 6> wakeEvents();
    bool startThread(std::thread& thread, Loop loop, std::atomic<std::uint32_t>& exitCode);
    void runThread(Loop loop, std::atomic<std::uint32_t>& exitCode);
    bool waitForResume();
    void stopThread(std::thread& thread, line::WakeEvent& wake,
                    std::atomic<std::uint32_t>& exitCode);
    void reapRetired();
    void stopOutput();
    std::uint32_t writeOverlapped(int fd, const std::uint8_t* data, std::uint32_t length);
    void outputLoop();
    bool outputEmpty();
    void wakeEventWait(std::uint32_t kind);
    std::uint32_t lineEvents(std::uint32_t mask);
    bool notifyLineBit(std::uint32_t bit);

    // The overlapped event wait's wake: a mask change ends the wait, a write
    // that started makes it watch for the output to run empty.
    static constexpr std::uint32_t kWakeMaskChanged = 0x1;
    static constexpr std::uint32_t kWakeTxStarted = 0x2;
    line::WakeEvent waitWake_;
    std::atomic<std::uint32_t> waitWakeKinds_{0};
    std::atomic<std::uint32_t> activeMask_{0};
    // The event thread's own watch state.
    bool txWatch_ = false;
    std::chrono::steady_clock::time_point txWatchSince_;
    bool modemWatch_ = false;
    bool countsWatch_ = false;
    std::uint32_t watchedModem_ = 0;
    line::ErrorCounts watchedCounts_;

    // Signalled to end reads and timed writes in progress at once: briefly by
    // a purge, and from a stop until the next start (ioCancelled_).
    line::WakeEvent cancelIo_;
    std::atomic<bool> ioCancelled_{false};
    std::mutex readLock_;  // one read at a time

    // Writers in turn. With ModeOverlapped, bytes the driver did not take at
    // once wait in pendingOutput_ (our own copy) for the output thread.
    std::mutex writeLock_;
    BlockBuffer pendingOutput_;
    line::WakeEvent outputWake_;
    std::thread outputThread_;  // touched only under writeLock_
    // Under writeLock_: set before output stops and cleared once the
    // descriptor is gone, so no write goes out and no helper starts meanwhile.
    bool closing_ = false;
    std::chrono::steady_clock::time_point outputProgress_;  // under writeLock_

    // Error counters as ClearCommError last reported them.
    std::mutex statusLock_;
    line::ErrorCounts clearedCounts_;

    // Set on one of this port's threads that stopped its own port; that
    // thread's handle waits in retired_ until another thread joins it.
    static thread_local const CnComm* stoppedHere_;
    std::thread retired_;

    std::mutex resumeLock_;
    std::condition_variable resumeSignal_;
    bool resumed_ = false;  // under resumeLock_

    std::atomic<int> lastError_{0};
    std::atomic<bool> lineLostPosted_{false};  // kCommLineLost went out for this open
};

}  // namespace rezuz
