#include "receive_ring.h"

#include <algorithm>

namespace rezuz {

namespace {
constexpr std::uint8_t wrap(std::size_t position) {
    return static_cast<std::uint8_t>(position);
}
}  // namespace

void ReceiveRing::append(std::span<const std::uint8_t> bytes) {
    finishDeferredReset();
    for (std::uint8_t byte : bytes) {
        appendOne(byte);
    }
}

void ReceiveRing::appendOne(std::uint8_t byte) {
    const std::uint8_t write = writeIndex_.load(std::memory_order_relaxed);
    if (unread() == kMaxUnread) {
        if (frameHeld()) {
            return;
        }
        dropFront();
    }
    bytes_[write].store(byte, std::memory_order_relaxed);
    // Sequentially consistent, as the take's release of its claim relies on.
    writeIndex_.store(wrap(write + 1));
}

void ReceiveRing::reset() {
    finishDeferredReset();
    std::uint8_t seen = kFrameMarked;
    if (!frameReady_.compare_exchange_strong(seen, kNoFrame, std::memory_order_acq_rel) &&
        seen == kFrameClaimed) {
        // The worker is copying from readIndex: discard up to here once it
        // is done, keeping the positions it relies on.
        resetDeferred_ = true;
        discardEnd_ = writeIndex_.load(std::memory_order_relaxed);
        return;
    }
    writeIndex_.store(0, std::memory_order_release);
    readIndex_.store(0, std::memory_order_release);
}

void ReceiveRing::finishDeferredReset() {
    if (!resetDeferred_ || frameHeld()) {
        return;
    }
    resetDeferred_ = false;
    // The take may already have gone past the discard point.
    if (distanceToWrite(readIndex_.load(std::memory_order_relaxed)) >
        distanceToWrite(discardEnd_)) {
        readIndex_.store(discardEnd_, std::memory_order_release);
    }
}

void ReceiveRing::clear() {
    resetDeferred_ = false;
    frameReady_.store(kNoFrame, std::memory_order_release);
    writeIndex_.store(0, std::memory_order_release);
    readIndex_.store(0, std::memory_order_release);
}

void ReceiveRing::setRecheckPoster(RecheckPoster* poster) {
    recheckPoster_.store(poster);
}

std::uint8_t ReceiveRing::distanceToWrite(std::uint8_t position) const {
    return wrap(writeIndex_.load(std::memory_order_relaxed) - position);
}

std::size_t ReceiveRing::unread() const {
    return distanceToWrite(readIndex_.load(std::memory_order_acquire));
}

std::uint8_t ReceiveRing::at(std::size_t k) const {
    return bytes_[wrap(readIndex_.load(std::memory_order_relaxed) + k)].load(
        std::memory_order_relaxed);
}

bool ReceiveRing::readyToJudge() {
    finishDeferredReset();
    return !frameHeld();
}

bool ReceiveRing::frameHeld() const {
    // Sequentially consistent: see releaseClaim.
    return frameReady_.load() != kNoFrame;
}

void ReceiveRing::dropFront() {
    readIndex_.store(wrap(readIndex_.load(std::memory_order_relaxed) + 1),
                     std::memory_order_release);
}

void ReceiveRing::markFrameReady() {
    frameReady_.store(kFrameMarked, std::memory_order_release);
}

bool ReceiveRing::frameReady() const {
    return frameReady_.load(std::memory_order_acquire) == kFrameMarked;
}

std::size_t ReceiveRing::takeFrame(std::span<std::uint8_t> out) {
    std::uint8_t marked = kFrameMarked;
    if (!frameReady_.compare_exchange_strong(marked, kFrameClaimed, std::memory_order_acquire)) {
        return 0;
    }
    const std::uint8_t from = readIndex_.load(std::memory_order_relaxed);
    const std::uint8_t to = writeIndex_.load(std::memory_order_acquire);
    const std::size_t count = std::min<std::size_t>(wrap(to - from), out.size());
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = bytes_[wrap(from + i)].load(std::memory_order_relaxed);
    }
    // Release: the copy above is done before the window thread, seeing
    // readIndex move, may store new bytes in the places just read.
    readIndex_.store(to, std::memory_order_release);
    releaseClaim(to);
    return count;
}

void ReceiveRing::releaseClaim(std::uint8_t takenTo) {
    // Bytes the window thread appended after takenTo were not judged: its
    // check skips while the frame is claimed. Both sides store first and load
    // second, sequentially consistent (the append's writeIndex store, the
    // check's frameReady load), so either the check saw the claim released
    // and judged them, or this load sees them and asks for a re-check.
    frameReady_.store(kNoFrame);
    if (writeIndex_.load() == takenTo) {
        return;
    }
    if (RecheckPoster* poster = recheckPoster_.load()) {
        poster->postRecheck();
    }
}

}  // namespace rezuz
