// The traffic window's rows and files without a window: times from one
// base with the gap to the row before, the marked row of an opened port,
// a search folded into one row per sweep, and the rows as aligned text and
// as CSV.
#include <gtest/gtest.h>

#include "frames.h"
#include "hex.h"
#include "traffic_export.h"
#include "traffic_rows.h"

namespace rezuz {
namespace {

using enum TrafficColumns::Column;
using Kind = TrafficEntry::Kind;

constexpr std::int64_t kOrigin = 5'000'000'000;
constexpr std::int64_t kMs = 1'000'000;

TrafficEntry sent(std::int64_t nanos, Frame bytes, bool probe = false) {
    return {.nanos = nanos, .direction = TrafficDirection::Sent, .probe = probe, .bytes = bytes};
}

TrafficEntry received(std::int64_t nanos, Frame bytes, Kind kind = Kind::Frame) {
    return {.nanos = nanos, .direction = TrafficDirection::Received, .kind = kind, .bytes = bytes};
}

TrafficEntry portOpened(std::int64_t nanos) {
    return {.nanos = nanos, .kind = Kind::PortOpened, .bytes = {}};
}

Frame probe(std::uint8_t address) {
    return readTemperatureRequest(address);
}

// What a device that has the address answers to a probe.
Frame probeReply(std::uint8_t address) {
    Frame reply{address, 0x03, 0x02, 0x00, 0xE9};
    appendCrc(reply);
    return reply;
}

const Frame kNoise = test::hex("55 AA 55");

std::vector<std::string> column(const std::vector<TrafficRow>& rows, TrafficColumns::Column c) {
    std::vector<std::string> cells;
    for (const TrafficRow& row : rows) {
        cells.push_back(row.cells[c]);
    }
    return cells;
}

using Strings = std::vector<std::string>;

TEST(TrafficRows, ARequestAndItsReplyAreTimedFromTheBaseWithTheGapBetween) {
    const std::deque<TrafficEntry> entries = {
        sent(kOrigin + 12'300'000, readLineRequest(1)),
        received(kOrigin + 52'350'000, probeReply(1)),
    };
    const auto rows = trafficRows(entries, kOrigin, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(column(rows, Time), (Strings{"12.3", "52.4"}));
    EXPECT_EQ(column(rows, Gap), (Strings{"", "40.1"}));
    EXPECT_EQ(column(rows, Direction), (Strings{"→", "←"}));
    EXPECT_EQ(column(rows, Address), (Strings{"1", "1"}));
    EXPECT_EQ(rows[0].cells[Hex], "01 03 00 01 00 03 54 0B");
    EXPECT_EQ(rows[1].cells[Hex], test::toHex(probeReply(1)));
    EXPECT_EQ(rows[0].cells[Meaning], "адрес 1, чтение 0x0001..0x0003");
    EXPECT_FALSE(rows[0].marked || rows[1].marked);
}

// Frames from before the base (the window made while the port ran) count
// back from it; a row's time depends on its entry and the base alone.
TEST(TrafficRows, ARowsTimeDependsOnItsEntryAndTheBaseAlone) {
    std::deque<TrafficEntry> entries = {sent(kOrigin - 150'000, readLineRequest(1))};
    EXPECT_EQ(trafficRows(entries, kOrigin, true)[0].cells[Time], "-0.2");
    entries.push_front(portOpened(kOrigin - 10 * kMs));
    entries.push_back(sent(kOrigin + 474'389'600'000, readLineRequest(1)));
    const auto rows = trafficRows(entries, kOrigin, true);
    EXPECT_EQ(column(rows, Time), (Strings{"-10.0", "-0.2", "474389.6"}));
}

TEST(TrafficRows, TheOpeningOfThePortIsAMarkedRowWithoutTraffic) {
    const std::deque<TrafficEntry> entries = {
        sent(kOrigin + 1 * kMs, readLineRequest(1)),
        portOpened(kOrigin + 20 * kMs),
        sent(kOrigin + 25 * kMs, readLineRequest(1)),
    };
    const auto rows = trafficRows(entries, kOrigin, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].marked);
    EXPECT_FALSE(rows[2].marked);
    EXPECT_EQ(rows[1].cells, (std::array<std::string, ColumnCount>{"20.0", "19.0", "", "", "",
                                                                   "— порт открыт —"}));
    EXPECT_EQ(rows[2].cells[Gap], "5.0");
}

// Probes 1..4 (1 and 3 answer, noise after 3), a read of device 3, then
// the next sweep's first probe.
std::deque<TrafficEntry> searchThenARead() {
    return {
        sent(kOrigin + 10 * kMs, probe(1), true),
        received(kOrigin + 15 * kMs, probeReply(1)),
        sent(kOrigin + 20 * kMs, probe(2), true),
        sent(kOrigin + 30 * kMs, probe(3), true),
        received(kOrigin + 35 * kMs, probeReply(3)),
        received(kOrigin + 36 * kMs, kNoise, Kind::Scrap),
        sent(kOrigin + 40 * kMs, probe(4), true),
        sent(kOrigin + 50 * kMs, readLineRequest(3)),
        sent(kOrigin + 60 * kMs, probe(1), true),
    };
}

TEST(TrafficRows, FoldingMakesOneRowOfEachSweepOfTheSearch) {
    const auto rows = trafficRows(searchThenARead(), kOrigin, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(column(rows, Address), (Strings{"1..4", "3", "1..1"}));
    EXPECT_EQ(column(rows, Meaning),
              (Strings{"поиск: 4 запр., ответили: 1, 3, обрывков / шума: 1",
                       "адрес 3, чтение 0x0001..0x0003", "поиск: 1 запр., ответов нет"}));
    EXPECT_EQ(column(rows, Time), (Strings{"10.0", "50.0", "60.0"}));
    // The gap is to the last entry folded in.
    EXPECT_EQ(column(rows, Gap), (Strings{"", "10.0", "10.0"}));
    // A sweep's row stands for many frames: no bytes of its own.
    EXPECT_EQ(column(rows, Hex), (Strings{"", test::toHex(readLineRequest(3)), ""}));

    EXPECT_EQ(trafficRows(searchThenARead(), kOrigin, false).size(), 9u);
}

TEST(TrafficRows, TheOpeningOfThePortEndsASweep) {
    const std::deque<TrafficEntry> entries = {
        sent(kOrigin + 10 * kMs, probe(1), true),
        portOpened(kOrigin + 20 * kMs),
        sent(kOrigin + 30 * kMs, probe(2), true),
    };
    const auto rows = trafficRows(entries, kOrigin, true);
    EXPECT_EQ(column(rows, Address), (Strings{"1..1", "", "2..2"}));
}

TEST(TrafficExport, CsvHasTheHeadingsAndQuotesWhatWouldSplit) {
    const auto rows = trafficRows(searchThenARead(), kOrigin, true);
    EXPECT_EQ(trafficCsv(rows),
              "\"Время, мс\",\"Пауза, мс\",Напр.,Адрес,Байты,Значение\r\n"
              "10.0,,→,1..4,,"
              "\"поиск: 4 запр., ответили: 1, 3, обрывков / шума: 1\"\r\n"
              "50.0,10.0,→,3,03 03 00 01 00 03 55 E9,\"адрес 3, чтение 0x0001..0x0003\"\r\n"
              "60.0,10.0,→,1..1,,\"поиск: 1 запр., ответов нет\"\r\n");
    EXPECT_EQ(trafficCsv({}), "\"Время, мс\",\"Пауза, мс\",Напр.,Адрес,Байты,Значение\r\n");
}

// Widths count characters, so Cyrillic headings line up with digits.
TEST(TrafficExport, TextColumnsLineUpWithTimesToTheRight) {
    const std::deque<TrafficEntry> entries = {
        portOpened(kOrigin + 2 * kMs),
        sent(kOrigin + 1'234'567 * kMs, readLineRequest(1)),
    };
    EXPECT_EQ(trafficText(trafficRows(entries, kOrigin, true)),
              "Время, мс  Пауза, мс  Напр.  Адрес  Байты                    Значение\n"
              "      2.0                                                    — порт открыт —\n"
              "1234567.0  1234565.0  →      1      01 03 00 01 00 03 54 0B  адрес 1, чтение "
              "0x0001..0x0003\n");
}

}  // namespace
}  // namespace rezuz
