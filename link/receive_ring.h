// Received bytes on their way from the serial port to the link worker.
//
// How it works: the window thread appends the bytes of each receive
// notification, then the frame check (receive_handler.h) judges the bytes
// from readIndex on. It drops a byte at readIndex that can never start a
// frame, and marks a complete frame by setting frameReady. The link worker
// takes a marked frame out with takeFrame. Positions wrap modulo 256 and at
// most 255 bytes are unread.
//
// Threads: append, reset, clear, setRecheckPoster and the judging calls
// (unread, at, dropFront, markFrameReady) run on the window thread only;
// takeFrame and frameReady run on the worker. There is no lock. Who may
// move readIndex goes with frameReady:
//   0 (no frame)      the window thread: resynchronising, resetting;
//   1 (frame marked)  nobody; the worker claims the frame by moving it to 2,
//                     or a reset cancels it by moving it back to 0;
//   2 (frame claimed) the worker, which moves readIndex to the end of what
//                     it took and then stores 0.
// The ring bytes are stored before writeIndex moves past them (release) and
// the worker copies them only after it has seen frameReady and writeIndex
// (acquire).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recheck.h"

namespace rezuz {

class ReceiveRing {
  public:
    static constexpr std::size_t kSize = 256;
    static constexpr std::size_t kMaxUnread = kSize - 1;

    // Window thread. Stores the bytes at writeIndex. A byte that would make
    // 256 unread overwrites the oldest unread byte while no frame is
    // marked, and is discarded while one is marked or being taken, so a
    // marked frame is never overwritten.
    void append(std::span<const std::uint8_t> bytes);

    // Window thread. Discards every byte received so far and cancels a
    // marked frame the worker has not claimed yet; the ring restarts at 0.
    // While the worker is copying a claimed frame, the discard waits until
    // the take is over and the ring keeps its positions.
    void reset();

    // Window thread, before the worker starts: both indices and frameReady 0.
    void clear();

    // Window thread, before the worker starts: where a take that leaves
    // unjudged bytes behind asks for the frame check to run again (see
    // recheck.h); nullptr for nowhere.
    void setRecheckPoster(RecheckPoster* poster);

    // Window thread: judging the bytes from readIndex on.
    // Bytes appended since readIndex, 0 to 255.
    std::size_t unread() const;
    // The byte k places after readIndex; k < unread().
    std::uint8_t at(std::size_t k) const;
    // Finishes a reset that had to wait for a take, then tells whether the
    // bytes may be judged: not while a frame is marked or being taken, when
    // readIndex belongs to the worker.
    bool readyToJudge();
    // Only after readyToJudge() said yes.
    void dropFront();
    void markFrameReady();

    // Worker thread.
    bool frameReady() const;
    // Claims the marked frame and copies the bytes from readIndex up to
    // writeIndex, at most out.size() of them; the rest are dropped with it,
    // since readIndex moves to writeIndex. Returns the count copied; 0 when
    // no frame was marked, a reset cancelled it or the ring was empty.
    // Bytes appended during the take, after it read writeIndex, stay in the
    // ring unjudged (the check skips while the frame is claimed); the take
    // then posts a re-check to the RecheckPoster.
    std::size_t takeFrame(std::span<std::uint8_t> out);

    std::uint8_t readIndex() const { return readIndex_.load(std::memory_order_acquire); }
    std::uint8_t writeIndex() const { return writeIndex_.load(std::memory_order_acquire); }

  private:
    static constexpr std::uint8_t kNoFrame = 0;
    static constexpr std::uint8_t kFrameMarked = 1;
    static constexpr std::uint8_t kFrameClaimed = 2;

    void appendOne(std::uint8_t byte);
    bool frameHeld() const;
    void releaseClaim(std::uint8_t takenTo);
    void finishDeferredReset();
    std::uint8_t distanceToWrite(std::uint8_t position) const;

    std::array<std::atomic<std::uint8_t>, kSize> bytes_{};
    std::atomic<std::uint8_t> writeIndex_{0};
    std::atomic<std::uint8_t> readIndex_{0};
    std::atomic<std::uint8_t> frameReady_{kNoFrame};
    std::atomic<RecheckPoster*> recheckPoster_{nullptr};

    // Window thread only: a reset that came while the worker was copying.
    bool resetDeferred_ = false;
    std::uint8_t discardEnd_ = 0;
};

}  // namespace rezuz
