// The status line's texts and timing without a window: the port and its
// settings once they are set, the reply time, the box a reply brought,
// "нет ответа" once the wait has passed, and outcomes that never outlive
// the port they came on.
#include "status_text.h"

#include <gtest/gtest.h>

#include <functional>

#include "frames.h"

namespace rezuz {
namespace {

using namespace std::chrono_literals;
using Clock = StatusText::Clock;

PortView openPort(std::uint32_t baud = 9600, std::uint8_t parity = LineState::kNoParity,
                  std::uint8_t stopBits = LineState::kOneStopBit) {
    PortView port{.open = true, .deviceName = "/dev/ttyUSB0", .line = {}, .receiveInterval = 100ms};
    port.line.SetToolFraming(baud, parity);
    port.line.StopBits = stopBits;
    return port;
}

const PortView kClosed{};

struct StatusTextTest : ::testing::Test {
    // An open port with its settings set and a line read sent at t0.
    void sendRead() {
        status.portOpened(port);
        status.lineSettled(port);
        wait = status.requestSent(readLineRequest(1), port, t0);
    }

    PortView port = openPort();
    StatusText status;
    Clock::time_point t0 = Clock::now();
    std::optional<std::chrono::milliseconds> wait;
};

TEST_F(StatusTextTest, ThePortShowsItsSettingsOnlyOnceTheyAreSet) {
    EXPECT_EQ(status.portText(), "порт закрыт");
    status.portOpened(port);
    EXPECT_EQ(status.portText(), "ttyUSB0");  // while "COM OK!" is open
    status.lineSettled(port);
    EXPECT_EQ(status.portText(), "ttyUSB0 9600 8N1");
    status.portClosed(kClosed);
    EXPECT_EQ(status.portText(), "порт закрыт");
    status.portOpened(openPort(19200));
    EXPECT_EQ(status.portText(), "ttyUSB0");
}

TEST_F(StatusTextTest, SettingsReadAsBaudDataBitsParityAndStopBits) {
    const std::tuple<PortView, const char*> cases[] = {
        {openPort(19200, LineState::kEvenParity), "ttyUSB0 19200 8E1"},
        {openPort(4800, LineState::kOddParity, LineState::kTwoStopBits), "ttyUSB0 4800 8O2"},
        {openPort(115200, LineState::kMarkParity), "ttyUSB0 115200 8M1"},
        {openPort(9600, LineState::kSpaceParity), "ttyUSB0 9600 8S1"},
    };
    status.lineSettled(port);
    for (const auto& [view, text] : cases) {
        status.showPort(view);
        EXPECT_EQ(status.portText(), text);
    }
    // A port by its name alone, without the folder of devices.
    const std::tuple<const char*, const char*> names[] = {
        {"tcp://10.0.0.5:4001", "tcp://10.0.0.5:4001 9600 8N1"},
        {"\\\\.\\COM5", "COM5 9600 8N1"},
        {"\\\\.\\COM33", "COM33 9600 8N1"},
    };
    for (const auto& [name, text] : names) {
        PortView named = openPort();
        named.deviceName = name;
        status.showPort(named);
        EXPECT_EQ(status.portText(), text) << name;
    }
}

TEST_F(StatusTextTest, AReplyShowsItsTimeAndABoxItsText) {
    sendRead();
    // 8 + 11 characters at 9600 baud, the 100 ms receive interval, the margin.
    ASSERT_TRUE(wait);
    EXPECT_EQ(*wait, 22ms + 100ms + 150ms);
    EXPECT_EQ(status.outcomeText(), "");
    status.replySeen(t0 + 184ms, "");
    EXPECT_EQ(status.outcomeText(), "ответ за 184 мс");

    status.requestSent(writeLineRequest(1, 0, 0), port, t0 + 1s);
    EXPECT_EQ(status.outcomeText(), "");
    status.replySeen(t0 + 1200ms, "Ош.зп");
    EXPECT_EQ(status.outcomeText(), "Ош.зп");
    // Replies nobody waits for (a search's, say) change nothing.
    status.replySeen(t0 + 2s, "");
    EXPECT_EQ(status.outcomeText(), "Ош.зп");
}

// The worker reads its clock on its own thread.
TEST_F(StatusTextTest, AReplyStampedBeforeItsRequestTookNoTime) {
    sendRead();
    status.replySeen(t0 - 3ms, "");
    EXPECT_EQ(status.outcomeText(), "ответ за 0 мс");
}

TEST_F(StatusTextTest, NoReplyOnceTheWaitHasPassedAndALateReplyStillShows) {
    sendRead();
    status.deadlinePassed();
    EXPECT_EQ(status.outcomeText(), "нет ответа");
    status.replySeen(t0 + 400ms, "");
    EXPECT_EQ(status.outcomeText(), "ответ за 400 мс");
    // A timer of a request already answered says nothing.
    status.deadlinePassed();
    EXPECT_EQ(status.outcomeText(), "ответ за 400 мс");
}

// "порт закрыт   ответ за 184 мс" after a pulled adapter; an old box
// after a reopen.
TEST_F(StatusTextTest, TheOutcomeGoesWithThePort) {
    const std::function<void(StatusText&, const PortView&)> leaving[] = {
        [](StatusText& s, const PortView&) { s.showPort(kClosed); },    // lost line
        [](StatusText& s, const PortView&) { s.portClosed(kClosed); },  // "Закрыть"
        [](StatusText& s, const PortView& p) { s.portOpened(p); },      // reopened
    };
    for (const auto& leave : leaving) {
        for (const char* box : {"", "Блок!"}) {
            sendRead();
            status.replySeen(t0 + 184ms, box);
            ASSERT_NE(status.outcomeText(), "");
            leave(status, port);
            EXPECT_EQ(status.outcomeText(), "") << box;
        }
        // Nor does a wait under way survive it.
        sendRead();
        leave(status, port);
        EXPECT_FALSE(status.awaitingReply());
        status.deadlinePassed();
        status.replySeen(t0 + 184ms, "");
        EXPECT_EQ(status.outcomeText(), "");
    }
}

TEST_F(StatusTextTest, ARequestOnAClosedPortWaitsForNothing) {
    EXPECT_FALSE(status.requestSent(readLineRequest(1), kClosed, t0));
    EXPECT_FALSE(status.awaitingReply());
    status.deadlinePassed();
    EXPECT_EQ(status.outcomeText(), "");
    EXPECT_EQ(status.portText(), "порт закрыт");
}

}  // namespace
}  // namespace rezuz
