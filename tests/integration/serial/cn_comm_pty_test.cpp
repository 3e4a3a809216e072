// The serial port over pseudo-terminals: real termios, real threads. The
// master side of each pty plays the bus.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pty_fixture.h"

namespace rezuz::test {
namespace {

constexpr std::uint32_t kToolModes =
    CnComm::ModeEventThread | CnComm::ModeOverlapped | CnComm::ModeReceiveBuffer;

const std::vector<std::uint8_t> kRequest{0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x05, 0xCB};
const std::vector<std::uint8_t> kReply{0x01, 0x03, 0x06, 0x00, 0x01, 0x00,
                                       0x04, 0x00, 0x03, 0x3C, 0x7A};

class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        port.ownerWindow = &owner;
    }
    bool OpenTool() {
        port.modeFlags = kToolModes;
        return port.OpenPort(pty.number());
    }

    PtyPair pty;
    RecordingOwner owner;
    CnComm port;
};

// The tty's exclusive flag, as the far side's descriptor sees it.
bool exclusive(const PtyPair& pty) {
    int flag = 0;
    ::ioctl(pty.slaveHeld(), TIOCGEXCL, &flag);
    return flag != 0;
}

TEST_F(PortTest, OpensReopensAndClosesWhileTheFarSideHoldsTheSlave) {
    ASSERT_TRUE(OpenTool());
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(exclusive(pty));
    EXPECT_EQ(port.portNumber, pty.number());
    EXPECT_EQ(port.deviceName, pty.path());
    EXPECT_EQ(port.eventExitCode, CnComm::kStillActive);

    // Opening the open port closes it (threads ended) and opens it again.
    ASSERT_TRUE(port.OpenPort(pty.number()));
    EXPECT_EQ(port.eventExitCode, CnComm::kStillActive);

    port.ClosePort(500);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.eventExitCode, 0u);
    EXPECT_FALSE(port.eventThread.joinable());
    // Left exclusive, the tty could not be opened again while the far side
    // holds it (root alone ignores the flag, so it is checked itself).
    EXPECT_FALSE(exclusive(pty));
    port.ClosePort(500);  // closing a closed port does nothing

    // The slave is not left exclusive while the far side still holds it.
    ASSERT_TRUE(port.OpenPort(pty.number()));
    EXPECT_EQ(port.Write(kRequest.data(), kRequest.size()), kRequest.size());
    EXPECT_EQ(pty.Receive(kRequest.size()), kRequest);
}

TEST_F(PortTest, AnotherPortCannotOpenTheLineWhileItIsOpen) {
    ASSERT_TRUE(OpenTool());
    CnComm other;
    EXPECT_FALSE(other.OpenPort(pty.number()));
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.LastError(), EBUSY);
    // The first port still works.
    EXPECT_EQ(port.Write(kRequest.data(), kRequest.size()), kRequest.size());
    EXPECT_EQ(pty.Receive(kRequest.size()), kRequest);
}

// Root passes the tty's exclusive flag, so a second opener fails only at the
// lock; its clean-up must not clear the flag the holder set. (Elsewhere the
// kernel refuses the open before the lock and the flag is never at risk.)
TEST_F(PortTest, AFailedOpenLeavesTheHoldersExclusiveFlag) {
    ASSERT_TRUE(OpenTool());
    ASSERT_TRUE(exclusive(pty));
    CnComm other;
    EXPECT_FALSE(other.OpenPort(pty.number()));
    EXPECT_EQ(other.LastError(), EBUSY);
    EXPECT_TRUE(exclusive(pty));
}

struct BadOpen {
    const char* name;
    std::function<int()> number;  // the port number to open
};

TEST_F(PortTest, BadInputFailsAndLeavesThePortClosed) {
    char fileName[] = "/tmp/rezuz-not-a-tty-XXXXXX";
    const int file = ::mkstemp(fileName);
    ASSERT_GE(file, 0);
    ::close(file);
    // Closing the far side removes the /dev/pts entry; the slave descriptor
    // the fixture still holds keeps its index from being reused by a pty
    // that another process opens meanwhile.
    PtyPair gone;
    const int goneNumber = gone.number();
    gone.CloseMaster();
    const std::vector<BadOpen> cases{
        {"number 0", [] { return 0; }},
        {"number 1025", [] { return 1025; }},
        {"negative number", [] { return -3; }},
        {"number of no device", [] { return PortDirectory::kLastNumber; }},
        {"path that is no tty", [&] { return PortDirectory::instance().numberFor(fileName); }},
        {"device that went away", [&] { return goneNumber; }},
    };
    for (const BadOpen& bad : cases) {
        SCOPED_TRACE(bad.name);
        ASSERT_TRUE(OpenTool());  // an open port is closed first, even on failure
        EXPECT_FALSE(port.OpenPort(bad.number()));
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(port.eventThread.joinable());
        EXPECT_EQ(port.Write(kRequest.data(), kRequest.size()), 0u);
        std::uint8_t buffer[4];
        EXPECT_EQ(port.ReadPort(buffer, sizeof buffer), 0u);
    }
    ::unlink(fileName);
}

TEST_F(PortTest, WriteReturnsTheCountWrittenAndFramesNeverInterleave) {
    ASSERT_TRUE(OpenTool());
    EXPECT_EQ(port.Write(kRequest.data(), kRequest.size()), kRequest.size());
    EXPECT_EQ(pty.Receive(kRequest.size()), kRequest);

    // Two threads write frames of their own bytes: each frame arrives whole.
    constexpr int kFrames = 200;
    const std::vector<std::uint8_t> a(16, 0xAA);
    const std::vector<std::uint8_t> b(16, 0xBB);
    std::thread first([&] {
        for (int i = 0; i < kFrames; ++i)
            port.Write(a.data(), a.size());
    });
    std::thread second([&] {
        for (int i = 0; i < kFrames; ++i)
            port.Write(b.data(), b.size());
    });
    const std::vector<std::uint8_t> got = pty.Receive(2 * kFrames * a.size());
    first.join();
    second.join();
    ASSERT_EQ(got.size(), 2 * kFrames * a.size());
    for (std::size_t frame = 0; frame < got.size(); frame += a.size()) {
        for (std::size_t i = 1; i < a.size(); ++i) {
            ASSERT_EQ(got[frame + i], got[frame]) << "frame " << frame / a.size();
        }
    }
}

TEST_F(PortTest, WritesTheLineCannotTakeAtOnceArePendingAndArriveInOrder) {
    ASSERT_TRUE(OpenTool());
    // The far side reads nothing until the pty's buffer is full: the writes
    // after that return at once with 0 and their bytes go out later.
    constexpr std::uint32_t kFrame = 1000;
    std::vector<std::uint8_t> sent;
    int pending = 0;
    for (int i = 0; pending < 3 && i < 1000; ++i) {
        const std::vector<std::uint8_t> frame(kFrame, static_cast<std::uint8_t>(i));
        const std::uint32_t written = port.Write(frame.data(), kFrame);
        ASSERT_TRUE(written == kFrame || written == 0) << written;
        pending += written == 0;
        sent.insert(sent.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(pending, 3) << "the pty never filled up";
    EXPECT_EQ(pty.Receive(sent.size()), sent);
}

// Fills the pty until writes go pending; returns every byte written.
std::vector<std::uint8_t> fillUntilPending(CnComm& port) {
    constexpr std::uint32_t kFrame = 1000;
    std::vector<std::uint8_t> sent;
    for (int i = 0; i < 1000; ++i) {
        const std::vector<std::uint8_t> frame(kFrame, static_cast<std::uint8_t>(i));
        const std::uint32_t written = port.Write(frame.data(), kFrame);
        sent.insert(sent.end(), frame.begin(), frame.end());
        if (written == 0)
            break;
    }
    return sent;
}

// The threads of this process, as the kernel counts them.
std::size_t threadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A writer keeps the output full (the far side reads nothing) while the port
// is closed and reopened. Each close must end the output helper: one that
// survives keeps the old descriptor and its lock (reopening fails with EBUSY)
// and may write into the closed line; one kept after it ended stops the next
// open's pending writes, and destroying the port then aborts.
TEST_F(PortTest, NoOutputHelperOutlivesACloseWhileWritesArePending) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // A big frame fills the line; small ones then queue behind it.
        const std::vector<std::uint8_t> fill(100000, 0x5A);
        bool pending = false;
        while (!done) {
            const std::vector<std::uint8_t>& frame = pending ? kRequest : fill;
            pending = port.Write(frame.data(), frame.size()) == 0;
        }
    });
    const std::size_t threadsWhileClosed = threadCount();
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(OpenTool()) << "open " << i << ": " << std::strerror(port.LastError());
        port.ClosePort(500);
        // A joined thread may linger in the count for a moment; a helper
        // that survived stays.
        ASSERT_TRUE(waitUntil([&] { return threadCount() == threadsWhileClosed; }, 1s))
            << "close " << i;
    }
    done = true;
    writer.join();
    // What reached the far side's own buffer before the last close stays
    // there (a pty clears only its driver queue); the far side reads it now.
    pty.Receive(SIZE_MAX, 200ms);
    ASSERT_TRUE(OpenTool());
    const std::vector<std::uint8_t> sent = fillUntilPending(port);
    EXPECT_EQ(pty.Receive(sent.size()), sent) << "only this open's bytes, all of them";
}

TEST_F(PortTest, FlushOnCloseLetsPendingOutputGoOutFirst) {
    port.modeFlags = kToolModes | CnComm::ModeFlushOnClose;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    const std::vector<std::uint8_t> sent = fillUntilPending(port);
    // The far side starts reading only after the close has begun: the close
    // must wait for the output (it may wait 2.5 s at most).
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        std::this_thread::sleep_for(300ms);
        got = pty.Receive(sent.size());
    });
    port.ClosePort(500);
    reader.join();
    EXPECT_EQ(got, sent);
}

TEST_F(PortTest, DrainOnCloseSendsTheQueueBeforeTheThreadsStop) {
    // The send thread looks at the queue every 200 ms; closing at once would
    // otherwise stop it before it sent the frame.
    port.modeFlags = CnComm::ModeSendBuffer | CnComm::ModeSendThread | CnComm::ModeDrainOnClose;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    EXPECT_EQ(port.Write(kRequest.data(), kRequest.size()), 0u);
    port.ClosePort(500);
    EXPECT_EQ(pty.Receive(kRequest.size()), kRequest);
}

TEST_F(PortTest, WritesFromAnotherThreadWhileThePortClosesAndReopens) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done)
            port.Write(kRequest.data(), kRequest.size());
    });
    std::thread drain([&] {
        while (!done)
            pty.Receive(4096, 5ms);
    });
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(OpenTool());
        port.ClosePort(500);
    }
    done = true;
    writer.join();
    drain.join();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(PortTest, AReplyWithShortGapsGivesOneReceiveNotification) {
    ASSERT_TRUE(OpenTool());
    for (std::uint8_t byte : kReply) {
        pty.Send({byte});
        std::this_thread::sleep_for(5ms);  // far below the 100 ms that ends a reply
    }
    ASSERT_TRUE(owner.waitFor(kCommReceive));
    EXPECT_EQ(takeReceived(port), kReply) << "the first notification carries the whole reply";
    EXPECT_EQ(owner.count(kCommReceive), 1u);
    for (const Posted& p : owner.all()) {
        EXPECT_EQ(p.wParam, static_cast<std::uintptr_t>(pty.number()));
    }
}

TEST_F(PortTest, ALongGapSplitsAReplyIntoTwoNotifications) {
    ASSERT_TRUE(OpenTool());
    const std::vector<std::uint8_t> head(kReply.begin(), kReply.begin() + 4);
    const std::vector<std::uint8_t> tail(kReply.begin() + 4, kReply.end());
    pty.Send(head);
    ASSERT_TRUE(owner.waitFor(kCommReceive));
    EXPECT_EQ(takeReceived(port), head);
    pty.Send(tail);
    ASSERT_TRUE(owner.waitFor(kCommReceive, 2));
    EXPECT_EQ(takeReceived(port), tail);
    EXPECT_EQ(owner.count(kCommReceive), 2u);
}

// Holds the event thread in its first receive notification until the test
// has queued more bytes, so they arrive while the loop is busy.
class BusyPort : public CnComm {
  public:
    ~BusyPort() override { ClosePort(500); }
    void NotifyReceive() override {
        CnComm::NotifyReceive();
        waitsAtNotify.push_back(eventWaits);
        if (waitsAtNotify.size() == 1) {
            waitUntil([this] { return release.load(); });
        }
        notified = waitsAtNotify.size();
    }
    std::vector<std::uint64_t> waitsAtNotify;  // event thread only
    std::atomic<std::size_t> notified{0};
    std::atomic<bool> release{false};
};

TEST(BusyPortTest, BytesQueuedBeforeTheWaitAreReadWithoutANewEvent) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    RecordingOwner owner;
    BusyPort port;
    port.ownerWindow = &owner;
    port.modeFlags = kToolModes;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    pty.Send({0x01, 0x02});
    ASSERT_TRUE(owner.waitFor(kCommReceive));
    pty.Send({0x03, 0x04, 0x05});
    ASSERT_TRUE(waitUntil([&] { return rezuz::line::Queued(port.portHandle) == 3; }));
    port.release = true;
    ASSERT_TRUE(waitUntil([&] { return port.notified.load() >= 2; }));
    port.ClosePort(500);
    EXPECT_EQ(takeReceived(port), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(port.waitsAtNotify.size(), 2u);
    EXPECT_EQ(port.waitsAtNotify[1], port.waitsAtNotify[0]) << "no wait between the two reads";
}

TEST_F(PortTest, ClosingWhileTheEventThreadWaitsEndsIt) {
    ASSERT_TRUE(OpenTool());
    ASSERT_TRUE(waitUntil([&] { return port.eventWaits >= 1; }));
    port.ClosePort(500);
    EXPECT_EQ(port.eventExitCode, 0u);
    EXPECT_FALSE(port.IsOpen());
}

// True while another thread holds the lock (the event thread, in a fill).
bool heldElsewhere(std::mutex& lock) {
    if (lock.try_lock()) {
        lock.unlock();
        return false;
    }
    return true;
}

TEST_F(PortTest, ClosingDuringAReadEndsItWithWhatItHasAndReleasesTheBufferLock) {
    ASSERT_TRUE(OpenTool());
    pty.Send({0x01});
    // The event thread now sits in a read waiting for more of the reply,
    // holding the receive buffer's lock.
    ASSERT_TRUE(waitUntil([&] { return heldElsewhere(port.receiveBuffer.lock); }));
    port.ClosePort(500);
    EXPECT_EQ(port.eventExitCode, 0u);
    EXPECT_FALSE(heldElsewhere(port.receiveBuffer.lock));
    EXPECT_EQ(takeReceived(port), std::vector<std::uint8_t>{0x01});
}

// An owner that handles notifications inline, on the port's event thread (as
// a command-line client would): it reopens the port on the first two
// receives and closes it on the third.
class InlineOwner : public RecordingOwner {
  public:
    InlineOwner(CnComm& port, int number) : port_(port), number_(number) {}
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        RecordingOwner::Post(message, wParam, lParam);
        if (message != kCommReceive) {
            return;
        }
        if (handled < 2) {
            reopened += port_.OpenPort(number_);
        } else {
            port_.ClosePort(500);
        }
        ++handled;
    }
    std::atomic<int> handled{0};
    std::atomic<int> reopened{0};

  private:
    CnComm& port_;
    int number_;
};

TEST(InlineOwnerTest, TheEventThreadMayReopenAndCloseItsOwnPort) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    CnComm port;
    InlineOwner owner(port, pty.number());
    port.ownerWindow = &owner;
    port.modeFlags = kToolModes;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    for (int i = 1; i <= 3; ++i) {
        pty.Send({static_cast<std::uint8_t>(i)});
        ASSERT_TRUE(waitUntil([&] { return owner.handled.load() >= i; })) << "receive " << i;
    }
    EXPECT_EQ(owner.reopened.load(), 2);
    EXPECT_FALSE(port.IsOpen());
    ASSERT_TRUE(waitUntil([&] { return port.eventExitCode.load() != CnComm::kStillActive; }));
    EXPECT_EQ(port.eventExitCode.load(), 0u);
    // The closing path reaped the threads: the port opens and works again.
    owner.alive = false;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    EXPECT_EQ(port.Write(kRequest.data(), kRequest.size()), kRequest.size());
    EXPECT_EQ(pty.Receive(kRequest.size()), kRequest);
    port.ClosePort(500);  // before the owner, which goes first, is gone
}

struct VanishCase {
    const char* name;
    std::uint32_t modes;
    std::atomic<std::uint32_t> CnComm::*exitCode;
};

// The far side goes away in the middle of a reply: the read ends, the loop
// ends by itself (its exit code says why), and nothing keeps posting.
TEST(VanishTest, TheFarSideVanishingMidReadEndsTheReadAndTheLoopsWithoutSpinning) {
    const VanishCase cases[] = {
        {"overlapped event loop", kToolModes, &CnComm::eventExitCode},
        {"polled event loop", CnComm::ModeEventThread | CnComm::ModeReceiveBuffer,
         &CnComm::eventExitCode},
        {"receive thread", CnComm::ModeReceiveThread | CnComm::ModeReceiveBuffer,
         &CnComm::receiveExitCode},
    };
    for (const VanishCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        RecordingOwner owner;
        CnComm port;
        port.ownerWindow = &owner;
        port.modeFlags = c.modes;
        ASSERT_TRUE(port.OpenPort(pty.number()));
        pty.Send({0x01, 0x03, 0x06});
        ASSERT_TRUE(waitUntil(
            [&] { return port.receiveBuffer.Size() > 0 || owner.count(kCommReceive) > 0; }));
        pty.CloseMaster();
        ASSERT_TRUE(waitUntil([&] { return (port.*c.exitCode).load() != CnComm::kStillActive; }));
        EXPECT_EQ((port.*c.exitCode).load(), 2u);
        // The slowest loop passes every 50 ms; a spinning one thousands of
        // times a second. The bound is loose on purpose.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_LE(port.loopPasses, 20u + static_cast<std::uint64_t>(elapsed.count()) / 40);
        EXPECT_LE(owner.count(kCommReceive), 2u);
        std::uint8_t buffer[8];
        EXPECT_EQ(port.ReadPort(buffer, sizeof buffer), 0u);
        EXPECT_EQ(port.Write(kRequest.data(), kRequest.size()), 0u);
        port.ClosePort(500);
        EXPECT_FALSE(port.IsOpen());
    }
}

// Both loops that watch the line see it go; the owner hears it once an open,
// and closing stays the owner's decision.
TEST(LineLostTest, ALostLineIsPostedOnceAnOpen) {
    RecordingOwner owner;
    CnComm port;
    port.ownerWindow = &owner;
    port.modeFlags = kToolModes | CnComm::ModeReceiveThread;
    for (std::size_t open = 1; open <= 2; ++open) {
        SCOPED_TRACE(open);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(port.OpenPort(pty.number()));
        pty.CloseMaster();
        ASSERT_TRUE(waitUntil([&] {
            return port.eventExitCode != CnComm::kStillActive &&
                   port.receiveExitCode != CnComm::kStillActive;
        }));
        EXPECT_EQ(port.eventExitCode, 2u);
        EXPECT_EQ(port.receiveExitCode, 2u);
        std::vector<Posted> lost;
        for (const Posted& p : owner.all()) {
            if (p.message == kCommLineLost)
                lost.push_back(p);
        }
        ASSERT_EQ(lost.size(), open);
        EXPECT_EQ(lost.back().wParam, static_cast<std::uintptr_t>(pty.number()));
        EXPECT_EQ(lost.back().lParam, 0);
        EXPECT_TRUE(port.IsOpen());
        port.ClosePort(500);
    }
}

// --- Every combination of the modes that choose threads and queues ---------

constexpr std::uint32_t kComboBits[] = {
    CnComm::ModeEventThread, CnComm::ModeOverlapped,    CnComm::ModeReceiveBuffer,
    CnComm::ModeSendBuffer,  CnComm::ModeReceiveThread, CnComm::ModeSendThread,
};

std::string modeName(std::uint32_t modes) {
    static const std::pair<std::uint32_t, const char*> kNames[] = {
        {CnComm::ModeEventThread, "Event"},         {CnComm::ModeOverlapped, "Overlapped"},
        {CnComm::ModeReceiveBuffer, "RxBuffer"},    {CnComm::ModeSendBuffer, "TxBuffer"},
        {CnComm::ModeReceiveThread, "RxThread"},    {CnComm::ModeSendThread, "TxThread"},
        {CnComm::ModeSuspended, "Suspended"},       {CnComm::ModeAboveNormal, "AboveNormal"},
        {CnComm::ModeFlushOnClose, "FlushOnClose"}, {CnComm::ModeDrainOnClose, "DrainOnClose"},
    };
    std::string name;
    for (const auto& [bit, text] : kNames) {
        if (modes & bit)
            name += text;
    }
    return name.empty() ? "NoThreads" : name;
}

std::vector<std::uint32_t> allModes() {
    std::vector<std::uint32_t> modes;
    for (std::uint32_t combo = 0; combo < 64; ++combo) {
        std::uint32_t word = 0;
        for (int bit = 0; bit < 6; ++bit) {
            if (combo & (1u << bit))
                word |= kComboBits[bit];
        }
        modes.push_back(word);
    }
    const std::uint32_t extras[] = {CnComm::ModeSuspended, CnComm::ModeAboveNormal,
                                    CnComm::ModeFlushOnClose, CnComm::ModeDrainOnClose};
    for (std::uint32_t extra : extras) {
        modes.push_back(kToolModes | extra);
        modes.push_back(CnComm::ModeEventThread | CnComm::ModeSendBuffer | CnComm::ModeSendThread |
                        CnComm::ModeReceiveThread | CnComm::ModeReceiveBuffer | extra);
    }
    return modes;
}

class ModeTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ModeTest, SendsAndReceives) {
    const std::uint32_t modes = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    RecordingOwner owner;
    CnComm port;
    port.ownerWindow = &owner;
    port.modeFlags = modes;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    if (modes & CnComm::ModeSuspended) {
        port.ResumeThreads();
    }

    const bool queued = modes & CnComm::ModeSendBuffer;
    const bool sender = modes & (CnComm::ModeEventThread | CnComm::ModeSendThread);
    const std::uint32_t written = port.Write(kRequest.data(), kRequest.size());
    EXPECT_EQ(written, queued ? 0u : kRequest.size());
    if (!queued || sender) {
        EXPECT_EQ(pty.Receive(kRequest.size()), kRequest);
    } else {
        EXPECT_EQ(port.sendBuffer.Size(), kRequest.size()) << "no thread sends the queue";
    }

    const bool watcher = modes & (CnComm::ModeEventThread | CnComm::ModeReceiveThread);
    pty.Send(kReply);
    std::vector<std::uint8_t> got;
    if (watcher) {
        ASSERT_TRUE(owner.waitFor(kCommReceive));
    }
    if ((modes & CnComm::ModeReceiveBuffer) && watcher) {
        ASSERT_TRUE(waitUntil([&] { return receivedSize(port) >= kReply.size(); }));
        got = takeReceived(port);
    } else {
        // The owner reads the line itself, as it does on each notification.
        ASSERT_TRUE(waitUntil([&] {
            std::uint8_t buffer[64];
            const std::uint32_t n = port.ReadPort(buffer, sizeof buffer);
            got.insert(got.end(), buffer, buffer + n);
            return got.size() >= kReply.size();
        }));
    }
    EXPECT_EQ(got, kReply);
    port.ClosePort(500);
    EXPECT_FALSE(port.IsOpen());
    for (const Posted& p : owner.all()) {
        EXPECT_EQ(p.wParam, static_cast<std::uintptr_t>(pty.number()));
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, ModeTest, ::testing::ValuesIn(allModes()),
                         [](const auto& info) { return modeName(info.param); });

TEST_F(PortTest, QueuedSendingSendsMoreThanOnePiece) {
    port.modeFlags = CnComm::ModeEventThread | CnComm::ModeOverlapped | CnComm::ModeSendBuffer;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    std::vector<std::uint8_t> big(3000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(port.Write(big.data(), big.size()), 0u);
    EXPECT_EQ(pty.Receive(big.size()), big);
    EXPECT_GE(owner.count(kCommTxEmpty), 1u);
}

TEST_F(PortTest, SuspendedThreadsWaitForResumeAndStillStop) {
    port.modeFlags = kToolModes | CnComm::ModeSuspended;
    ASSERT_TRUE(port.OpenPort(pty.number()));
    pty.Send(kReply);
    ASSERT_TRUE(waitUntil([&] { return line::Queued(port.portHandle) == int(kReply.size()); }));
    // Nothing is read while the threads are held; closing still ends them.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(port.loopPasses, 0u);
    port.ClosePort(500);
    EXPECT_EQ(port.eventExitCode, 0u);
    EXPECT_EQ(owner.count(kCommReceive), 0u);
}

// --- Line settings ----------------------------------------------------------

termios slaveSettings(const PtyPair& pty) {
    termios t{};
    ::tcgetattr(pty.slaveHeld(), &t);
    return t;
}

TEST_F(PortTest, LineSettingsReachThePty) {
    ASSERT_TRUE(OpenTool());
    LineState state;
    ASSERT_TRUE(port.GetLineState(state));
    state.SetToolFraming(19200, LineState::kNoParity);
    ASSERT_TRUE(port.SetLineState(state));
    termios t = slaveSettings(pty);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_EQ(port.lineState, state);
    // The line is raw: no echo, no translation, no flow control.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);

    state.BaudRate = 1200;
    state.StopBits = LineState::kTwoStopBits;
    ASSERT_TRUE(port.SetLineState(state));
    t = slaveSettings(pty);
    EXPECT_EQ(cfgetospeed(&t), B1200);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

struct Refusal {
    const char* name;
    std::function<void(LineState&)> change;
};

TEST_F(PortTest, ARefusedSettingReportsFalseAndKeepsTheLine) {
    ASSERT_TRUE(OpenTool());
    LineState before;
    ASSERT_TRUE(port.GetLineState(before));
    before.SetToolFraming(9600, LineState::kNoParity);
    ASSERT_TRUE(port.SetLineState(before));
    const std::vector<Refusal> refusals{
        // A pty refuses parity alone with EINVAL...
        {"even parity alone", [](LineState& s) { s.Parity = LineState::kEvenParity; }},
        // ...and takes only the speed when parity comes with it.
        {"odd parity with a new speed",
         [](LineState& s) {
             s.Parity = LineState::kOddParity;
             s.BaudRate = 57600;
         }},
        {"7 data bits", [](LineState& s) { s.ByteSize = 7; }},
        {"speed no driver knows", [](LineState& s) { s.BaudRate = 12345; }},
        {"9 data bits", [](LineState& s) { s.ByteSize = 9; }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        LineState wanted = before;
        refusal.change(wanted);
        EXPECT_FALSE(port.SetLineState(wanted));
        EXPECT_EQ(port.LastError(), EINVAL);
        LineState now;
        ASSERT_TRUE(port.GetLineState(now));
        EXPECT_EQ(now, before);
        EXPECT_EQ(port.lineState, before);
        const termios t = slaveSettings(pty);
        EXPECT_EQ(cfgetospeed(&t), B9600);
    }
}

TEST(ClosedPortTest, LineSettingsOfAClosedPortFail) {
    CnComm port;
    LineState state;
    EXPECT_FALSE(port.GetLineState(state));
    state.BaudRate = 9600;
    state.ByteSize = 8;
    EXPECT_FALSE(port.SetLineState(state));
}

}  // namespace
}  // namespace rezuz::test
