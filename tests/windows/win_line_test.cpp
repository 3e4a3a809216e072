// The Win32 line layer and the port object on it, over COM5 and COM6: the
// two ends of a null-modem pair of pseudo-terminals that with-ports maps into
// the wine prefix. The test plays both ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cn_comm.h"
#include "port_directory.h"
#include "serial/line.h"

namespace rezuz {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr int kToolPort = 5;
constexpr int kPeerPort = 6;
const Bytes kRequest{0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x05, 0xCB};
const Bytes kReply{0x01, 0x03, 0x06, 0x00, 0x01, 0x00, 0x04, 0x00, 0x03, 0x3C, 0x7A};

// Both ends open at 19200 baud, no parity.
class LinePair : public ::testing::Test {
  protected:
    void SetUp() override {
        tool = line::Open(PortDirectory::instance().pathFor(kToolPort));
        peer = line::Open(PortDirectory::instance().pathFor(kPeerPort));
        ASSERT_GE(tool, 0) << "COM5 is not mapped: run under with-ports --pair";
        ASSERT_GE(peer, 0) << "COM6 is not mapped: run under with-ports --pair";
        for (int fd : {tool, peer}) {
            LineState state;
            ASSERT_TRUE(line::GetLine(fd, state));
            state.SetToolFraming(19200, LineState::kNoParity);
            ASSERT_TRUE(line::SetLine(fd, state));
        }
    }
    void TearDown() override {
        line::Close(tool);
        line::Close(peer);
    }
    void Send(int fd, const Bytes& bytes) {
        std::uint32_t sent = 0;
        ASSERT_EQ(line::WriteTimed(fd, -1, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                   milliseconds(2000), sent),
                  line::IoResult::Done);
        ASSERT_EQ(sent, bytes.size());
    }
    // Reads until `count` bytes have come or the line stays quiet.
    Bytes Receive(int fd, std::size_t count) {
        Bytes got(count);
        std::uint32_t n = 0;
        line::ReadTimed(fd, -1, got.data(), static_cast<std::uint32_t>(count), milliseconds(200),
                        milliseconds(5000), n);
        got.resize(n);
        return got;
    }

    int tool = -1;
    int peer = -1;
};

TEST_F(LinePair, FramesCrossBothWays) {
    Send(peer, kRequest);
    EXPECT_EQ(Receive(tool, kRequest.size()), kRequest);
    Send(tool, kReply);
    EXPECT_EQ(Receive(peer, kReply.size()), kReply);
}

// A read asking for more than comes ends at its interval with what came:
// Windows reports success with a short count, wine ERROR_TIMEOUT; both are
// a short read, never a lost line.
TEST_F(LinePair, AReadLongerThanTheReplyEndsWithWhatCame) {
    Send(peer, kReply);
    Bytes buffer(64);
    std::uint32_t got = 0;
    EXPECT_EQ(
        line::ReadTimed(tool, -1, buffer.data(), 64, milliseconds(100), milliseconds(3000), got),
        line::IoResult::TimedOut);
    buffer.resize(got);
    EXPECT_EQ(buffer, kReply);
    // The line still works afterwards.
    Send(peer, kRequest);
    EXPECT_EQ(Receive(tool, kRequest.size()), kRequest);
}

TEST_F(LinePair, ReadSomeTakesWhatIsQueuedWithoutWaiting) {
    std::uint8_t buffer[32];
    EXPECT_EQ(line::ReadSome(tool, buffer, sizeof buffer), 0);
    Send(peer, kRequest);
    line::WaitSeen seen;
    ASSERT_TRUE(line::WaitLine(tool, true, false, -1, milliseconds(5000), seen));
    ASSERT_TRUE(seen.readable);
    Bytes got;
    while (got.size() < kRequest.size()) {
        const long n = line::ReadSome(tool, buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        got.insert(got.end(), buffer, buffer + n);
        if (n == 0) {
            ASSERT_TRUE(line::WaitLine(tool, true, false, -1, milliseconds(5000), seen));
            ASSERT_TRUE(seen.readable);
        }
    }
    EXPECT_EQ(got, kRequest);
}

// Bytes queued before the wait starts raise no new EV_RXCHAR (a read may
// already have taken the event's bytes): the wait looks at the queue first.
TEST_F(LinePair, AWaitSeesBytesThatCameBeforeIt) {
    Send(peer, kRequest);
    line::WaitSeen seen;
    // Let the bytes arrive first; the second wait must not sleep on them.
    ASSERT_TRUE(line::WaitLine(tool, true, false, -1, milliseconds(5000), seen));
    ASSERT_TRUE(seen.readable);
    ASSERT_TRUE(line::WaitLine(tool, true, false, -1, milliseconds(-1), seen));
    EXPECT_TRUE(seen.readable);
    EXPECT_FALSE(seen.woken);
}

// A wake ends a pending wait and a pending read at once, and the line is
// usable afterwards (the cancelled operation was collected).
TEST_F(LinePair, AWakeEndsAPendingWaitAndRead) {
    line::WakeEvent wake;
    ASSERT_TRUE(wake.Create());
    std::thread waker([&] {
        std::this_thread::sleep_for(milliseconds(300));
        wake.Set();
    });
    line::WaitSeen seen;
    ASSERT_TRUE(line::WaitLine(tool, true, false, wake.fd(), milliseconds(-1), seen));
    EXPECT_TRUE(seen.woken);
    EXPECT_FALSE(seen.readable);
    waker.join();

    Bytes buffer(16);
    std::uint32_t got = 99;
    EXPECT_EQ(line::ReadTimed(tool, wake.fd(), buffer.data(), 16, milliseconds(0),
                              milliseconds(60000), got),
              line::IoResult::Woken);
    EXPECT_EQ(got, 0u);
    wake.Reset();
    EXPECT_FALSE(wake.Wait(milliseconds(0)));

    Send(peer, kRequest);
    EXPECT_EQ(Receive(tool, kRequest.size()), kRequest);
}

TEST_F(LinePair, LineSettingsAreReadBackAndARefusalKeepsThem) {
    LineState state;
    ASSERT_TRUE(line::GetLine(tool, state));
    state.SetToolFraming(9600, LineState::kNoParity);
    ASSERT_TRUE(line::SetLine(tool, state));
    LineState back;
    ASSERT_TRUE(line::GetLine(tool, back));
    EXPECT_EQ(back.BaudRate, 9600u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.StopBits, LineState::kOneStopBit);

    LineState bad = back;
    bad.ByteSize = 3;  // no driver takes three data bits
    EXPECT_FALSE(line::SetLine(tool, bad));
    LineState kept;
    ASSERT_TRUE(line::GetLine(tool, kept));
    EXPECT_EQ(kept.BaudRate, 9600u);
    EXPECT_EQ(kept.ByteSize, 8);
}

// A pty has no modem lines: the status reads as not supported instead of
// failing the port.
TEST_F(LinePair, ModemStatusOfAPtyIsNotSupportedButHarmless) {
    std::uint32_t bits = 0xFFFF;
    const bool known = line::ModemStatus(tool, bits);
    if (!known) {
        EXPECT_EQ(bits, 0u);
    }
    EXPECT_GE(line::Queued(tool), 0);
}

// A serial device server's line typed in the window gets a number of its
// own above the COM numbers, the same one each time, and opens by it.
TEST(PortDirectoryWin, AServersLineGetsANumberOfItsOwn) {
    PortDirectory& directory = PortDirectory::instance();
    const int raw = directory.numberFor("tcp://127.0.0.1:4001");
    const int telnet = directory.numberFor("rfc2217://gateway:4001");
    EXPECT_GT(raw, 256);
    EXPECT_GT(telnet, 256);
    EXPECT_NE(raw, telnet);
    EXPECT_EQ(directory.numberFor("tcp://127.0.0.1:4001"), raw);
    EXPECT_EQ(directory.pathFor(raw), "tcp://127.0.0.1:4001");
    EXPECT_EQ(directory.pathFor(telnet), "rfc2217://gateway:4001");
    EXPECT_EQ(directory.numberFor("COM5"), 5);
}

TEST(PortDirectoryWin, NumbersAreTheComNumbers) {
    PortDirectory& directory = PortDirectory::instance();
    EXPECT_EQ(directory.pathFor(12), "\\\\.\\COM12");
    EXPECT_EQ(directory.pathFor(0), "");
    EXPECT_EQ(directory.pathFor(1025), "");
    EXPECT_EQ(directory.numberFor("COM5"), 5);
    EXPECT_EQ(directory.numberFor("\\\\.\\com17"), 17);
    EXPECT_EQ(directory.numberFor("COM"), -1);
    EXPECT_EQ(directory.numberFor("COM1025"), -1);
    EXPECT_EQ(directory.numberFor("LPT1"), -1);
    EXPECT_EQ(PortDirectory::DisplayName("\\\\.\\COM12"), "COM12");

    std::vector<int> numbers;
    for (const PortListItem& item : directory.Probe()) {
        numbers.push_back(item.number);
        EXPECT_EQ(item.displayName, "COM" + std::to_string(item.number));
    }
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), kToolPort), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), kPeerPort), numbers.end());
    EXPECT_EQ(std::find(numbers.begin(), numbers.end(), 7), numbers.end());
}

// ---------------------------------------------------------------- the port

struct Note {
    std::uint32_t message;
    std::uintptr_t wParam;
};

class Recorder : public CommOwner {
  public:
    bool IsAlive() override { return true; }
    void Post(std::uint32_t m, std::uintptr_t w, std::intptr_t) override {
        std::lock_guard guard(lock);
        notes.push_back({m, w});
        changed.notify_all();
    }
    void Send(std::uint32_t m, std::uintptr_t w, std::intptr_t l) override { Post(m, w, l); }
    // True once `count` notifications of `message` have come (10 s at most:
    // a bound on a hang, not a measure of speed).
    bool WaitFor(std::uint32_t message, std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10),
                                [&] { return countLocked(message) >= count; });
    }
    std::size_t Count(std::uint32_t message) {
        std::lock_guard guard(lock);
        return countLocked(message);
    }

  private:
    std::size_t countLocked(std::uint32_t message) const {
        return static_cast<std::size_t>(std::count_if(
            notes.begin(), notes.end(), [&](const Note& n) { return n.message == message; }));
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Note> notes;
};

class PortOnCom5 : public LinePair {
  protected:
    void SetUp() override {
        LinePair::SetUp();
        line::Close(tool);  // the port object opens COM5 itself
        tool = -1;
        port.modeFlags =
            CnComm::ModeEventThread | CnComm::ModeOverlapped | CnComm::ModeReceiveBuffer;
        port.ownerWindow = &owner;
    }
    void TearDown() override {
        port.ClosePort(500);
        LinePair::TearDown();
    }
    Bytes TakeReceived() {
        std::lock_guard guard(port.receiveBuffer.lock);
        Bytes bytes(port.receiveBuffer.size());
        port.receiveBuffer.Take(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return bytes;
    }
    bool SetToolLine() {
        LineState state;
        return port.GetLineState(state) &&
               (state.SetToolFraming(19200, LineState::kNoParity), port.SetLineState(state));
    }

    Recorder owner;
    CnComm port;
};

TEST_F(PortOnCom5, ARequestGoesOutAndTheReplyIsPostedWhole) {
    ASSERT_TRUE(port.OpenPort(kToolPort)) << port.LastError();
    EXPECT_EQ(port.deviceName, "\\\\.\\COM5");
    EXPECT_EQ(port.eventExitCode, CnComm::kStillActive);
    ASSERT_TRUE(SetToolLine());

    port.Write(kRequest.data(), static_cast<std::uint32_t>(kRequest.size()));
    EXPECT_EQ(Receive(peer, kRequest.size()), kRequest);

    Send(peer, kReply);
    ASSERT_TRUE(owner.WaitFor(kCommReceive, 1));
    Bytes received = TakeReceived();
    // A reply may come in two notifications where the line paused; it is
    // whole once the notifications stop.
    while (received.size() < kReply.size() && owner.WaitFor(kCommReceive, 2)) {
        const Bytes more = TakeReceived();
        received.insert(received.end(), more.begin(), more.end());
    }
    EXPECT_EQ(received, kReply);
}

TEST_F(PortOnCom5, ReopeningAndClosingEndTheEventThread) {
    ASSERT_TRUE(port.OpenPort(kToolPort));
    ASSERT_TRUE(port.OpenPort(kToolPort));  // closes and opens again
    EXPECT_EQ(port.eventExitCode, CnComm::kStillActive);
    port.ClosePort(500);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.eventExitCode, 0u);
    EXPECT_FALSE(port.eventThread.joinable());

    EXPECT_FALSE(port.OpenPort(0));
    EXPECT_FALSE(port.OpenPort(7));  // nothing is mapped to COM7
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(port.LastError(), 0);

    // Still usable after the failures, and bytes sent in between were purged.
    ASSERT_TRUE(port.OpenPort(kToolPort));
    ASSERT_TRUE(SetToolLine());
    Send(peer, kReply);
    ASSERT_TRUE(owner.WaitFor(kCommReceive, 1));
}

TEST_F(PortOnCom5, ReadPortWaitsForItsBytes) {
    port.modeFlags = CnComm::ModeOverlapped;  // no threads: the caller reads
    ASSERT_TRUE(port.OpenPort(kToolPort));
    ASSERT_TRUE(SetToolLine());
    Send(peer, kReply);
    Bytes buffer(kReply.size());
    std::uint32_t got = 0;
    while (got < buffer.size()) {
        const std::uint32_t n =
            port.ReadPort(buffer.data() + got, static_cast<std::uint32_t>(buffer.size() - got));
        ASSERT_GT(n, 0u);
        got += n;
    }
    EXPECT_EQ(buffer, kReply);
}

}  // namespace
}  // namespace rezuz
