// What the traffic window lists: the tap's records turned into frames.
//
// Sent records are frames already (every sender writes one whole frame).
// Received bytes come in batches as the receive handler took them; the
// FrameSplitter cuts them into frames by the framing rules of the receive
// check (frame_rules.h) and gathers what fits no frame into scraps. The log
// keeps at most `capacity` entries, dropping the oldest first and counting
// them. No Qt, no threads: the window thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "frames.h"
#include "traffic_tap.h"

namespace rezuz {

struct TrafficEntry {
    enum class Kind : std::uint8_t { Frame, Scrap, PortOpened };

    // When the entry's first byte reached the port or a frame was written;
    // for PortOpened, when the port was opened.
    std::int64_t nanos = 0;
    TrafficDirection direction = TrafficDirection::Sent;
    Kind kind = Kind::Frame;
    bool probe = false;  // written while the bus search scanned
    Frame bytes;
};

// Cuts received bytes into frames. Both layouts are tried at every start,
// the Modbus replies and the service replies, since the log does not know
// which reply the tool awaited when the bytes came; a frame either layout
// completes is one frame. Bytes dropped in front of a frame form one scrap,
// cut every kMostScrapBytes so that noise on an idle line still shows.
class FrameSplitter {
  public:
    struct Piece {
        TrafficEntry::Kind kind;
        Frame bytes;
    };
    // Long enough that a burst of noise between two frames stays one row,
    // short enough to read in one cell.
    static constexpr std::size_t kMostScrapBytes = 64;

    // Appends bytes and returns the frames and scraps they complete.
    std::vector<Piece> feed(std::span<const std::uint8_t> bytes);
    // Everything still held, as one scrap (empty when nothing is held): a
    // frame that stopped half-way.
    std::vector<Piece> flush();
    bool holding() const { return !pending_.empty() || !scrap_.empty(); }

  private:
    Frame pending_;  // bytes not yet judged to the end
    Frame scrap_;    // bytes dropped since the last frame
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
