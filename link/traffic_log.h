// What the traffic window lists: the tap's records turned into frames.
//
// Sent records are frames already (every sender writes one whole frame).
// Received bytes come in batches as the receive handler took them; the
// FrameSplitter cuts them into frames and scraps as the receive check would. The log
// keeps at most `capacity` entries, dropping the oldest first and counting
// them. No Qt, no threads: the window thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "frame_splitter.h"
#include "traffic_tap.h"

namespace rezuz {

struct TrafficEntry {
    enum class Kind : std::uint8_t { Frame, Scrap, PortOpened };

    // When the entry's first byte reached the port or a frame was written;
    // for PortOpened, when the port was opened.
    std::int64_t nanos = 0;
    TrafficDirection direction = TrafficDirection::Sent;
    Kind kind = Kind::Frame;
    bool probe = false;  // a bus-search probe
    Frame bytes;
};

class TrafficLog {
  public:
    static constexpr std::size_t kDefaultCapacity = 5000;
    // Received bytes that wait this long for the rest of their frame are
    // shown as a scrap.
    static constexpr std::int64_t kQuietNanos = 300'000'000;

    explicit TrafficLog(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // Takes one record: a sent frame or the opening of the port ends any
    // half-received frame first.
    void add(const TrafficChunk& chunk);
    // Takes everything the tap holds; also ends a half-received frame that
    // has waited kQuietNanos by `nanos`. Returns whether entries changed.
    bool collect(TrafficTap& tap, std::int64_t nanos);
    void clear();

    const std::deque<TrafficEntry>& entries() const { return entries_; }
    // Entries dropped by the cap, and records the tap itself could not keep.
    std::uint64_t dropped() const { return dropped_ + tapLost_; }
    // Entries added since the start or the last clear, dropped ones included.
    std::uint64_t added() const { return added_; }

  private:
    void push(TrafficEntry entry);
    void pushPieces(std::vector<FrameSplitter::Piece> pieces, std::int64_t nanos);
    void flushSplitter();

    std::size_t capacity_;
    std::deque<TrafficEntry> entries_;
    FrameSplitter splitter_;
    std::int64_t lastReceived_ = 0;
    std::int64_t heldSince_ = 0;  // when the bytes the splitter holds began
    std::uint64_t dropped_ = 0;
    std::uint64_t tapLost_ = 0;
    std::uint64_t tapLostAtClear_ = 0;
    std::uint64_t added_ = 0;
    std::vector<TrafficChunk> scratch_;
};

}  // namespace rezuz
