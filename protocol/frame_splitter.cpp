/*
 * FrameSplitter::feed adds new bytes to pending_ and keeps judging its front with
 * framing::judgeEither through a PendingView. A complete frame is cut off whole. A NoFrame verdict
 * moves one byte to scrap_. NeedMore waits for the next feed. Scrap is emitted before the frame
 * that ends it, or once it grows to kMostScrapBytes. flush gives back pending and scrap together
 * as one final scrap.
 */
#include "frame_splitter.h"

#include "frame_rules.h"

namespace rezuz {
namespace {

using framing::Verdict;

// Presents pending_ as a frame_rules view: unread() is every held byte, and at(k) counts from the
// oldest.
struct PendingView {
    const Frame& bytes;
    std::size_t unread() const { return bytes.size(); }
    std::uint8_t at(std::size_t k) const { return bytes[k]; }
};

}  // namespace

std::vector<FrameSplitter::Piece> FrameSplitter::feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Piece> pieces;
    while (!pending_.empty()) {
        const PendingView view{pending_};
        const Verdict verdict = framing::judgeEither(view);
        if (verdict == Verdict::NeedMore) {
            break;
        }
        if (verdict == Verdict::NoFrame) {
            // Only one byte is dropped, so a frame starting at the next byte is still found on the
            // next pass: 00 followed by a reply gives scrap [00], then the frame.
            scrap_.push_back(pending_.front());
            pending_.erase(pending_.begin());
            if (scrap_.size() >= kMostScrapBytes) {
                pieces.push_back({PieceKind::Scrap, std::move(scrap_)});
                scrap_.clear();
            }
            continue;
        }
        // Prefers the service layout when it is complete, matching the Complete verdict
        // judgeEither just gave.
        const std::size_t length = framing::completeLength(view);
        // Scrap goes out first, so pieces keep the order the bytes arrived in.
        if (!scrap_.empty()) {
            pieces.push_back({PieceKind::Scrap, std::move(scrap_)});
            scrap_.clear();
        }
        pieces.push_back({PieceKind::Frame,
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
        pieces.push_back({PieceKind::Scrap, std::move(scrap_)});
        scrap_.clear();
    }
    return pieces;
}

}  // namespace rezuz
