// The traffic tap: every frame the tool writes and every batch of bytes the
// receive handler takes, with a monotonic time stamp, for the traffic window
// and the status line to look at. A frame is stamped when it is written, a
// received batch when its first byte reached the port, so the time between
// a request and its reply is the device's, not the port's wait for quiet.
// The opening of the port is a record of its own, without bytes.
//
// Threads. Bytes are recorded where they pass: the window thread records
// the pages' requests and the received bytes, the link worker records its
// search probes. Each of the two has a lane of its own, a bounded
// single-producer ring, so recording never waits for anyone and no lock is
// taken: the producer copies the bytes into the next free slot and
// publishes it with a release store. One consumer (the window thread)
// drains both lanes. A full lane drops the new record and counts it.
//
// While nobody looks, record() costs one relaxed atomic load.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rezuz {

enum class TrafficDirection : std::uint8_t { Sent, Received };

// Who records into a lane; each lane has one producer thread.
enum class TrafficLane : std::uint8_t { Window = 0, Worker = 1 };

struct TrafficChunk {
    // Longest stretch one record holds; a longer one keeps its first bytes
    // and says so in `cut`.
    static constexpr std::size_t kMaxBytes = 128;

    std::int64_t nanos = 0;  // steady clock, nanoseconds
    TrafficDirection direction = TrafficDirection::Sent;
    TrafficLane lane = TrafficLane::Window;
    bool cut = false;
    bool probe = false;       // a bus-search probe
    bool portOpened = false;  // no bytes: the port was opened at `nanos`
    std::uint8_t size = 0;
    std::array<std::uint8_t, kMaxBytes> bytes{};

    std::span<const std::uint8_t> data() const { return {bytes.data(), size}; }
};

class TrafficTap {
  public:
    static constexpr std::size_t kLaneCapacity = 512;

    TrafficTap();
    ~TrafficTap();
    TrafficTap(const TrafficTap&) = delete;
    TrafficTap& operator=(const TrafficTap&) = delete;

    // Any thread. Recording starts and stops for every lane at once.
    void setRecording(bool on) { recording_.store(on, std::memory_order_relaxed); }
    bool recording() const { return recording_.load(std::memory_order_relaxed); }

    // The lane's producer thread only. `at` is the record's time stamp; 0
    // stamps it now.
    void record(TrafficLane lane, TrafficDirection direction, std::span<const std::uint8_t> bytes,
                bool probe = false, std::int64_t at = 0) {
        if (!recording_.load(std::memory_order_relaxed)) {
            return;
        }
        store(lane, {.nanos = at != 0 ? at : now(), .direction = direction, .probe = probe}, bytes);
    }
    // The window lane's producer (the window thread): the port was opened.
    void recordPortOpened() {
        if (recording()) {
            store(TrafficLane::Window, {.nanos = now(), .portOpened = true}, {});
        }
    }

    // The one consumer thread: appends every published record of both lanes
    // to out, in time order, and returns how many.
    std::size_t drain(std::vector<TrafficChunk>& out);
    // Records dropped because their lane was full.
    std::uint64_t lost() const;

    static std::int64_t now();

  private:
    struct Lane {
        std::array<TrafficChunk, kLaneCapacity> records;
        std::atomic<std::size_t> head{0};  // next slot the producer fills
        std::atomic<std::size_t> tail{0};  // next slot the consumer reads
        std::atomic<std::uint64_t> lost{0};
    };

    // Copies header's time, direction and flags and the bytes into a slot.
    void store(TrafficLane lane, const TrafficChunk& header, std::span<const std::uint8_t> bytes);

    std::atomic<bool> recording_{false};
    std::array<std::unique_ptr<Lane>, 2> lanes_;
};

}  // namespace rezuz
