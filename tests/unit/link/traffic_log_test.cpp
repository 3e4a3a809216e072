// The traffic tap and the log the traffic window lists: what is recorded
// while someone looks and only then, the two lanes in time order, the cap
// that drops the oldest entries and counts them, and a half-received frame
// that a new request ends.
#include "traffic_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "hex.h"
#include "reply_timing.h"

namespace rezuz {
namespace {

using test::hex;

TrafficChunk chunk(std::int64_t nanos, TrafficDirection direction, const char* bytes,
                   bool probe = false) {
    TrafficChunk c;
    c.nanos = nanos;
    c.direction = direction;
    c.probe = probe;
    const auto data = hex(bytes);
    c.size = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), c.bytes.begin());
    return c;
}

TEST(TrafficTap, RecordsOnlyWhileSomeoneLooks) {
    TrafficTap tap;
    const auto probe = hex("01 03 00 00 00 01 84 0A");
    tap.record(TrafficLane::Window, TrafficDirection::Sent, probe);
    std::vector<TrafficChunk> out;
    EXPECT_EQ(tap.drain(out), 0u);

    tap.setRecording(true);
    tap.record(TrafficLane::Window, TrafficDirection::Sent, probe);
    ASSERT_EQ(tap.drain(out), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(out[0].data().begin(), out[0].data().end()), probe);
    EXPECT_EQ(out[0].direction, TrafficDirection::Sent);
}

TEST(TrafficTap, MergesTheLanesOfTwoThreadsInTimeOrderAndCountsAFullLane) {
    TrafficTap tap;
    tap.setRecording(true);
    const auto probe = hex("01 03 00 00 00 01 84 0A");
    constexpr std::size_t kEach = TrafficTap::kLaneCapacity + 10;
    std::thread worker([&] {
        for (std::size_t i = 0; i < kEach; ++i) {
            tap.record(TrafficLane::Worker, TrafficDirection::Sent, probe);
        }
    });
    for (std::size_t i = 0; i < kEach; ++i) {
        tap.record(TrafficLane::Window, TrafficDirection::Received, probe);
    }
    worker.join();
    std::vector<TrafficChunk> out;
    EXPECT_EQ(tap.drain(out), 2 * TrafficTap::kLaneCapacity);
    EXPECT_EQ(tap.lost(), 20u);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                               [](const auto& a, const auto& b) { return a.nanos < b.nanos; }));
    // Drained lanes take records again.
    tap.record(TrafficLane::Worker, TrafficDirection::Sent, probe);
    out.clear();
    EXPECT_EQ(tap.drain(out), 1u);
    EXPECT_EQ(out[0].lane, TrafficLane::Worker);
}

TEST(TrafficLog, CapDropsTheOldestEntriesAndCountsThem) {
    TrafficLog log(3);
    for (int i = 0; i < 5; ++i) {
        log.add(chunk(i, TrafficDirection::Sent, i % 2 ? "AA 04 0B AA" : "AA 04 0D AA"));
    }
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.dropped(), 2u);
    EXPECT_EQ(log.entries().front().nanos, 2);
    EXPECT_EQ(log.entries().back().nanos, 4);
    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(log.dropped(), 0u);
}

TEST(TrafficLog, ANewRequestEndsAHalfReceivedReplyAsAScrap) {
    TrafficLog log;
    log.add(chunk(10, TrafficDirection::Sent, "01 03 00 00 00 01 84 0A"));
    log.add(chunk(20, TrafficDirection::Received, "01 03 02"));
    log.add(chunk(30, TrafficDirection::Sent, "02 03 00 00 00 01 84 39", /*probe=*/true));
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[1].kind, TrafficEntry::Kind::Scrap);
    EXPECT_EQ(log.entries()[1].nanos, 20);
    EXPECT_EQ(log.entries()[1].bytes, hex("01 03 02"));
    EXPECT_TRUE(log.entries()[2].probe);
    EXPECT_FALSE(log.entries()[0].probe);
}

// The time of a reply is when its first byte came, so the gap to its
// request is the device's answer time and no wait of the port's.
TEST(TrafficLog, AReplyInTwoBatchesIsTimedByItsFirstByte) {
    TrafficLog log;
    log.add(chunk(10, TrafficDirection::Sent, "01 03 00 01 00 01 D5 CA"));
    log.add(chunk(20, TrafficDirection::Received, "01 03"));
    log.add(chunk(200, TrafficDirection::Received, "02 00 FA 38 07 01"));
    log.add(chunk(300, TrafficDirection::Received, "03 02"));
    log.add(chunk(400, TrafficDirection::Sent, "01 03 00 01 00 01 D5 CA"));
    ASSERT_EQ(log.entries().size(), 4u);
    EXPECT_EQ(log.entries()[1].kind, TrafficEntry::Kind::Frame);
    EXPECT_EQ(log.entries()[1].nanos, 20);
    // The rest of the second batch began a frame that never ended.
    EXPECT_EQ(log.entries()[2].kind, TrafficEntry::Kind::Scrap);
    EXPECT_EQ(log.entries()[2].bytes, hex("01 03 02"));
    EXPECT_EQ(log.entries()[2].nanos, 200);
}

TEST(TrafficLog, TheOpeningOfThePortIsAnEntryThatEndsAHalfReceivedFrame) {
    TrafficTap tap;
    tap.setRecording(true);
    tap.record(TrafficLane::Window, TrafficDirection::Received, hex("01 03 02"));
    tap.recordPortOpened();
    TrafficLog log;
    log.collect(tap, TrafficTap::now());
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0].kind, TrafficEntry::Kind::Scrap);
    EXPECT_EQ(log.entries()[1].kind, TrafficEntry::Kind::PortOpened);
    EXPECT_TRUE(log.entries()[1].bytes.empty());
    EXPECT_GE(log.entries()[1].nanos, log.entries()[0].nanos);
}

// Noise on a line nobody asks anything of never completes a frame and never
// falls quiet: it still shows, in scraps of bounded size, and the cap holds.
TEST(TrafficLog, EndlessNoiseShowsInBoundedScrapsUnderTheCap) {
    constexpr std::size_t kCapacity = 10;
    TrafficLog log(kCapacity);
    const char* noise = "FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00";
    constexpr std::size_t kBatches = 200;
    for (std::size_t i = 0; i < kBatches; ++i) {
        log.add(chunk(static_cast<std::int64_t>(i), TrafficDirection::Received, noise));
    }
    EXPECT_EQ(log.entries().size(), kCapacity);
    // The last byte could begin a frame, so it is held back.
    EXPECT_EQ(log.added(), (kBatches * 16 - 1) / FrameSplitter::kMostScrapBytes);
    for (const TrafficEntry& entry : log.entries()) {
        EXPECT_EQ(entry.kind, TrafficEntry::Kind::Scrap);
        EXPECT_EQ(entry.bytes.size(), FrameSplitter::kMostScrapBytes);
    }
}

TEST(TrafficLog, CollectTakesTheTapAndEndsAFrameThatWaitedTooLong) {
    TrafficTap tap;
    tap.setRecording(true);
    TrafficLog log;
    tap.record(TrafficLane::Window, TrafficDirection::Received, hex("01 03 02 00 E9 79"));
    const std::int64_t now = TrafficTap::now();
    EXPECT_FALSE(log.collect(tap, now));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(log.collect(tap, now + TrafficLog::kQuietNanos));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].kind, TrafficEntry::Kind::Scrap);
}

struct DeadlineCase {
    const char* request;
    std::uint32_t baud;
    std::size_t replyLength;
    long deadlineMs;
};

class ReplyDeadline : public ::testing::TestWithParam<DeadlineCase> {};

// Request and reply at 11 bits a character, rounded up to the millisecond,
// plus the 100 ms receive interval and the margin.
TEST_P(ReplyDeadline, CoversBothFramesOnTheLine) {
    const auto request = hex(GetParam().request);
    EXPECT_EQ(expectedReplyLength(request), GetParam().replyLength);
    EXPECT_EQ(replyDeadline(request, GetParam().baud, std::chrono::milliseconds(100)).count(),
              GetParam().deadlineMs);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ReplyDeadline,
    ::testing::Values(DeadlineCase{"01 03 00 00 00 01 84 0A", 9600, 7, 18 + 100 + 150},
                      DeadlineCase{"05 03 00 01 00 03 55 8F", 1200, 11, 175 + 100 + 150},
                      DeadlineCase{"AA 04 0D AA", 9600, 8, 14 + 100 + 150},
                      DeadlineCase{"AA 04 08 AA", 9600, 9, 15 + 100 + 150},
                      DeadlineCase{"AA 06 0C FE FF AA", 9600, 8, 17 + 100 + 150},
                      DeadlineCase{"01 10 00 04 00 01 02 00 00 A7 D4", 115200, 8, 2 + 100 + 150},
                      DeadlineCase{"00 10 00 02 00 01 02 00 07 A6 05", 9600, 0, 13 + 100 + 150}));

}  // namespace
}  // namespace rezuz
