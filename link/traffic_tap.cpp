/*
 * Records byte traffic into two fixed rings, one per producer lane, and hands it to one consumer
 * in time order. store() fills the slot at head, then publishes it by advancing head; drain()
 * reads every slot up to head and frees them by advancing tail. Head and tail only grow, so head
 * minus tail is the number of unread records.
 */
#include "traffic_tap.h"

#include <algorithm>
#include <chrono>

namespace rezuz {

TrafficTap::TrafficTap() {
    for (auto& lane : lanes_) {
        lane = std::make_unique<Lane>();
    }
}

TrafficTap::~TrafficTap() = default;

std::int64_t TrafficTap::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TrafficTap::store(TrafficLane which, const TrafficChunk& header,
                       std::span<const std::uint8_t> bytes) {
    Lane& lane = *lanes_[static_cast<std::size_t>(which)];
    const std::size_t head = lane.head.load(std::memory_order_relaxed);
    // With 512 slots, head 700 and tail 188 mean the lane is full: the new record is counted in
    // lost and dropped, and no unread slot is overwritten.
    if (head - lane.tail.load(std::memory_order_acquire) >= kLaneCapacity) {
        lane.lost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    TrafficChunk& slot = lane.records[head % kLaneCapacity];
    slot.nanos = header.nanos;
    slot.direction = header.direction;
    slot.lane = which;
    slot.cut = bytes.size() > TrafficChunk::kMaxBytes;
    slot.probe = header.probe;
    slot.portOpened = header.portOpened;
    // A 200-byte batch keeps its first 128 bytes, and cut says so.
    slot.size = static_cast<std::uint8_t>(std::min(bytes.size(), TrafficChunk::kMaxBytes));
    std::copy_n(bytes.begin(), slot.size, slot.bytes.begin());
    // The release store comes last, so the consumer's acquire load of head never shows a
    // half-written slot.
    lane.head.store(head + 1, std::memory_order_release);
}

std::size_t TrafficTap::drain(std::vector<TrafficChunk>& out) {
    const std::size_t first = out.size();
    for (auto& lane : lanes_) {
        const std::size_t tail = lane->tail.load(std::memory_order_relaxed);
        const std::size_t head = lane->head.load(std::memory_order_acquire);
        for (std::size_t i = tail; i != head; ++i) {
            out.push_back(lane->records[i % kLaneCapacity]);
        }
        lane->tail.store(head, std::memory_order_release);
    }
    // Only the records appended by this call are sorted, which merges both lanes by stamp; stable
    // sorting keeps equal stamps in the order they were read.
    std::stable_sort(
        out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
        [](const TrafficChunk& a, const TrafficChunk& b) { return a.nanos < b.nanos; });
    return out.size() - first;
}

std::uint64_t TrafficTap::lost() const {
    std::uint64_t total = 0;
    for (const auto& lane : lanes_) {
        total += lane->lost.load(std::memory_order_relaxed);
    }
    return total;
}

}  // namespace rezuz
