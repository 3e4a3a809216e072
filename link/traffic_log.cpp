/*
 * Turns the tap's records into the bounded entry list: collect drains the tap and runs add on each
 * record. Sent records become entries directly; received bytes go through the splitter, whose
 * pieces are timed from when the held bytes began. push keeps the cap.
 */
#include "traffic_log.h"

namespace rezuz {

void TrafficLog::push(TrafficEntry entry) {
    ++added_;
    entries_.push_back(std::move(entry));
    // With a capacity of 0 every entry is dropped at once, yet added_ still counts it.
    while (entries_.size() > capacity_) {
        entries_.pop_front();
        ++dropped_;
    }
}

void TrafficLog::pushPieces(std::vector<FrameSplitter::Piece> pieces, std::int64_t nanos) {
    for (auto& piece : pieces) {
        push({.nanos = nanos,
              .direction = TrafficDirection::Received,
              .kind = piece.kind == PieceKind::Frame ? TrafficEntry::Kind::Frame
                                                     : TrafficEntry::Kind::Scrap,
              .probe = false,
              .bytes = std::move(piece.bytes)});
    }
}

void TrafficLog::flushSplitter() {
    pushPieces(splitter_.flush(), heldSince_);
}

// Pieces a received batch completes are timed from the first byte the
// splitter held: a reply in two batches is timed by its first.
void TrafficLog::add(const TrafficChunk& chunk) {
    const auto bytes = chunk.data();
    if (chunk.portOpened || chunk.direction == TrafficDirection::Sent) {
        flushSplitter();
        push({.nanos = chunk.nanos,
              .direction = TrafficDirection::Sent,
              .kind = chunk.portOpened ? TrafficEntry::Kind::PortOpened : TrafficEntry::Kind::Frame,
              .probe = chunk.probe,
              .bytes = Frame(bytes.begin(), bytes.end())});
        return;
    }
    // If an earlier batch left bytes in the splitter, pieces completed now are timed from that
    // batch.
    const std::int64_t began = splitter_.holding() ? heldSince_ : chunk.nanos;
    lastReceived_ = chunk.nanos;
    auto pieces = splitter_.feed(bytes);
    // When pieces came out, whatever the splitter still holds began in this batch.
    heldSince_ = pieces.empty() ? began : chunk.nanos;
    pushPieces(std::move(pieces), began);
}

bool TrafficLog::collect(TrafficTap& tap, std::int64_t nanos) {
    const std::uint64_t before = added_;
    scratch_.clear();
    tap.drain(scratch_);
    for (const TrafficChunk& chunk : scratch_) {
        add(chunk);
    }
    // Bytes held with no receipt for kQuietNanos are flushed, so they show as a scrap and are not
    // held indefinitely.
    if (splitter_.holding() && nanos - lastReceived_ >= kQuietNanos) {
        flushSplitter();
    }
    // The tap's count is cumulative, so the count reached at the last clear is subtracted.
    tapLost_ = tap.lost() - tapLostAtClear_;
    return added_ != before;
}

void TrafficLog::clear() {
    entries_.clear();
    splitter_ = FrameSplitter();
    dropped_ = 0;
    added_ = 0;
    // Carries the losses shown so far into the baseline, so a clear does not show them again.
    tapLostAtClear_ += tapLost_;
    tapLost_ = 0;
}

}  // namespace rezuz
