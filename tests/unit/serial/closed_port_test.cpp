// The port object without a line: its starting state, what every call does
// on a closed port, and which notification each line event raises.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "cn_comm.h"

namespace rezuz {
namespace {

// One recorded notification: the message number, its two parameters, and whether it came through
// Post (true) or Send (false). The defaulted equality lets a test compare whole lists of notes at
// once.
struct Note {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool posted;
    bool operator==(const Note&) const = default;
};

// Stands in for the port's owner, appending each Post and Send to notes in call order. IsAlive
// returns alive, so a test can set it false to model an owner that has gone away.
class Recorder : public CommOwner {
  public:
    bool IsAlive() override { return alive; }
    void Post(std::uint32_t m, std::uintptr_t w, std::intptr_t l) override {
        notes.push_back({m, w, l, true});
    }
    void Send(std::uint32_t m, std::uintptr_t w, std::intptr_t l) override {
        notes.push_back({m, w, l, false});
    }
    bool alive = true;
    std::vector<Note> notes;
};

// Reduces the recorded notes to their message numbers, in order, so a test can check which
// notifications fired and in what sequence without matching parameters.
std::vector<std::uint32_t> messages(const Recorder& recorder) {
    std::vector<std::uint32_t> list;
    for (const Note& note : recorder.notes)
        list.push_back(note.message);
    return list;
}

// A default-constructed port is closed, with handle and number both -1, no owner and no running
// threads. The mode flags and event mask are checked against fixed values as they stand.
// LineState's DCBlength holds the record's own size, and both buffers start with 1024-byte blocks.
TEST(ClosedPortTest, StartsClosedWithTheDefaultModes) {
    CnComm port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.portHandle, -1);
    EXPECT_EQ(port.portNumber, -1);
    EXPECT_EQ(port.modeFlags, 3u);
    EXPECT_EQ(port.eventMask, 0x1FDu);
    EXPECT_EQ(port.ownerWindow, nullptr);
    EXPECT_EQ(port.lineState.DCBlength, sizeof(LineState));
    EXPECT_EQ(port.receiveBuffer.blockSize(), 1024u);
    EXPECT_EQ(port.sendBuffer.blockSize(), 1024u);
    EXPECT_FALSE(port.running);
}

// On a port with no handle, each transfer reports 0 bytes and each setup call returns false. The
// two event loops both return 1 here. ClosePort comes last so that closing a port that was never
// opened is exercised too.
TEST(ClosedPortTest, EveryTransferOnAClosedPortDoesNothing) {
    CnComm port;
    const std::uint8_t frame[] = {1, 2, 3};
    std::uint8_t buffer[8];
    EXPECT_EQ(port.Write(frame, sizeof frame), 0u);
    EXPECT_EQ(port.WritePort(frame, sizeof frame), 0u);
    EXPECT_EQ(port.ReadPort(buffer, sizeof buffer), 0u);
    // Nothing may reach the receive buffer when there is no line to read from.
    EXPECT_EQ(port.ReceiveIntoBuffer(16), 0u);
    EXPECT_EQ(port.receiveBuffer.Size(), 0u);
    EXPECT_FALSE(port.StopThreads(500)) << "no threads to stop";
    EXPECT_FALSE(port.SetupPort());
    EXPECT_FALSE(port.PurgeComm(CnComm::kPurgeAll));
    EXPECT_FALSE(port.SetCommMask(0));
    EXPECT_EQ(port.EventLoopOverlapped(), 1u);
    EXPECT_EQ(port.EventLoopPolled(), 1u);
    port.ClosePort(500);
    EXPECT_FALSE(port.IsOpen());
}

TEST(ClosedPortTest, NumbersOutsideTheRangeAreRefused) {
    CnComm port;
    // Zero, a negative number, one past the top and a value far beyond it are all refused, and a
    // refusal never opens the port.
    for (int n : {0, -1, 1025, 1 << 30}) {
        EXPECT_FALSE(port.OpenPort(n)) << n;
        EXPECT_FALSE(port.IsOpen());
    }
    EXPECT_EQ(port.portNumber, -1) << "a refused number is not taken";
}

// With send buffering set, Write on a closed port still returns 0 written, yet all four bytes wait
// in sendBuffer.
TEST(ClosedPortTest, QueuedWritesWaitInTheSendBuffer) {
    CnComm port;
    port.modeFlags = CnComm::ModeSendBuffer | CnComm::ModeOverlapped;
    const std::uint8_t frame[] = {1, 2, 3, 4};
    EXPECT_EQ(port.Write(frame, sizeof frame), 0u);
    EXPECT_EQ(port.sendBuffer.Size(), 4u);
}

TEST(ClosedPortTest, EachLineEventRaisesItsNotificationInOrder) {
    CnComm port;
    Recorder owner;
    port.ownerWindow = &owner;
    // Every event bit at once; a closed port has no bytes, so no receive.
    port.DispatchEvents(0x1FF);
    // The eight line notifications arrive in this fixed order, whatever the bit order of the mask.
    EXPECT_EQ(messages(owner),
              (std::vector<std::uint32_t>{kCommTxEmpty, kCommFlagChar, kCommCts, kCommDsr,
                                          kCommRing, kCommCarrier, kCommBreak, kCommError}));
    for (const Note& note : owner.notes) {
        // wParam is -1 in every note, stored as its unsigned bit pattern; each note is posted
        // rather than sent.
        EXPECT_EQ(note.wParam, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(-1)));
        EXPECT_EQ(note.lParam, 0) << "a closed port reports no modem lines and no errors";
        EXPECT_TRUE(note.posted);
    }
}

TEST(ClosedPortTest, NotificationNumbersAndSpareHooks) {
    EXPECT_EQ(kCommReceive, 0x66Au);
    EXPECT_EQ(kCommFlagChar, 0x672u);
    CnComm port;
    Recorder owner;
    port.ownerWindow = &owner;
    // The spare hooks map onto message numbers in the order shown, which is not ascending.
    port.NotifyReceive();
    port.NotifySpareA();
    port.NotifySpareB();
    port.NotifySpareC();
    port.NotifySpareD();
    port.NotifySpareE();
    EXPECT_EQ(messages(owner),
              (std::vector<std::uint32_t>{0x66A, 0x673, 0x676, 0x674, 0x675, 0x677}));
    owner.notes.clear();
    // Notify with posted false goes through Send and carries wParam -1 beside the given lParam.
    port.Notify(kCommCts, 1, false);
    EXPECT_EQ(owner.notes,
              (std::vector<Note>{{kCommCts, static_cast<std::uintptr_t>(-1), 1, false}}));
}

// Both a null ownerWindow and an owner whose IsAlive is false must swallow every notification,
// including the full set of line events.
TEST(ClosedPortTest, NotificationsToAGoneOrMissingOwnerAreDropped) {
    CnComm port;
    port.NotifyReceive();  // no owner: nothing happens
    Recorder owner;
    owner.alive = false;
    port.ownerWindow = &owner;
    port.NotifyReceive();
    port.DispatchEvents(0x1FD);
    EXPECT_TRUE(owner.notes.empty());
}

}  // namespace
}  // namespace rezuz
