#include "traffic_log.h"

#include "frame_rules.h"

namespace rezuz {
namespace {

using framing::Verdict;

struct PendingView {
    const Frame& bytes;
    std::size_t unread() const { return bytes.size(); }
    std::uint8_t at(std::size_t k) const { return bytes[k]; }
};

Verdict judgeEither(const PendingView& view) {
    const Verdict service =
        view.at(0) == service::kDelimiter ? framing::judgeServiceFrame(view) : Verdict::NoFrame;
    const Verdict modbus = framing::judgeModbus(view);
    if (service == Verdict::Complete || modbus == Verdict::Complete) {
        return Verdict::Complete;
    }
    if (service == Verdict::NeedMore || modbus == Verdict::NeedMore) {
        return Verdict::NeedMore;
    }
    return Verdict::NoFrame;
}

}  // namespace

std::vector<FrameSplitter::Piece> FrameSplitter::feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Piece> pieces;
    while (!pending_.empty()) {
        const PendingView view{pending_};
        const Verdict verdict = judgeEither(view);
        if (verdict == Verdict::NeedMore) {
            break;
        }
        if (verdict == Verdict::NoFrame) {
            scrap_.push_back(pending_.front());
            pending_.erase(pending_.begin());
            if (scrap_.size() >= kMostScrapBytes) {
                pieces.push_back({TrafficEntry::Kind::Scrap, std::move(scrap_)});
                scrap_.clear();
            }
            continue;
        }
        const std::size_t length = framing::completeLength(view);
        if (!scrap_.empty()) {
            pieces.push_back({TrafficEntry::Kind::Scrap, std::move(scrap_)});
            scrap_.clear();
        }
        pieces.push_back({TrafficEntry::Kind::Frame,
                          Frame(pending_.begin(), pending_.begin() + static_cast<long>(length))});
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
    }
    return pieces;
}

std::vector<FrameSplitter::Piece> FrameSplitter::flush() {
    std::vector<Piece> pieces;
    scrap_.insert(scrap_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    if (!scrap_.empty()) {
        pieces.push_back({TrafficEntry::Kind::Scrap, std::move(scrap_)});
        scrap_.clear();
    }
    return pieces;
}

void TrafficLog::push(TrafficEntry entry) {
    ++added_;
    entries_.push_back(std::move(entry));
    while (entries_.size() > capacity_) {
        entries_.pop_front();
        ++dropped_;
    }
}

void TrafficLog::pushPieces(std::vector<FrameSplitter::Piece> pieces, std::int64_t nanos) {
    for (auto& piece : pieces) {
        push({.nanos = nanos,
              .direction = TrafficDirection::Received,
              .kind = piece.kind,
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
    const std::int64_t began = splitter_.holding() ? heldSince_ : chunk.nanos;
    lastReceived_ = chunk.nanos;
    auto pieces = splitter_.feed(bytes);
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
    if (splitter_.holding() && nanos - lastReceived_ >= kQuietNanos) {
        flushSplitter();
    }
    tapLost_ = tap.lost() - tapLostAtClear_;
    return added_ != before;
}

void TrafficLog::clear() {
    entries_.clear();
    splitter_ = FrameSplitter();
    dropped_ = 0;
    added_ = 0;
    tapLostAtClear_ += tapLost_;
    tapLost_ = 0;
}

}  // namespace rezuz
