// Received bytes through the receive handler, the frame check, the frame
// take and the reply dispatcher, with recording fakes at the edges.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <thread>

#include "link_fakes.h"
#include "link_state.h"
#include "receive_handler.h"
#include "receive_ring.h"
#include "recheck.h"
#include "reply_dispatcher.h"
#include "request_codes.h"

namespace rezuz {
namespace {

using namespace rezuz::testing;

// Marks that no piece completed a frame. It is compared with completesAfter.
constexpr int kNever = -1;
const std::string kBox = "box Отладка MB: ";

// Wires handler, ring and dispatcher without a worker thread, so each row drives receive, take and
// dispatch in order on one thread.
class Assembly {
  public:
    Assembly() = default;

    void receive(const Frame& bytes) {
        source.push(bytes);
        handler.onCommReceive(FakeSource::kPort);
    }
    // What the worker does with a marked frame outside a scan.
    void takeAndDispatch() {
        std::array<std::uint8_t, 256> reply{};
        // The span covers only the bytes takeFrame copied. When no frame is marked it is empty.
        dispatcher.dispatch(std::span(reply.data(), ring.takeFrame(reply)));
    }

    EventLog log;
    LinkState state;
    ReceiveRing ring;
    FakeSource source;
    ReceiveHandler handler{source, ring, state};
    RecordingWindow window{log};
    RecordingPages pages{log};
    ReplyDispatcher dispatcher{state, window, pages};
};

struct AssemblyCase {
    const char* name;
    std::uint8_t currentAddress;
    RequestCode pending;
    std::vector<Frame> pieces;  // one receive notification each
    int completesAfter;         // index of the piece that completes the frame, or kNever
    std::vector<std::string> outcome;
    SearchState search = SearchState::Idle;
    std::size_t noiseBefore = 0;  // noise received first, moving the ring on
    Frame earlier = {};           // a reply received and taken, then a ring reset
    // When set, currentAddress is changed after the frame is received and before it is dispatched,
    // as if the user chose another address in between.
    std::optional<std::uint8_t> addressAtDispatch = {};
};

const Frame kLineReply = readReplyFrame(1, {0x00, 0x02, 0x00, 0x05, 0x00, 0x06});
// Seven bytes whose first two, 0x01 and 0x03, are what the race test below expects every taken
// frame to begin with.
const Frame kTemperatureReply = {0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
const Frame kProcessValue = {0xAA, 0x08, 0x0D, 0x00, 0x00, 0xBC, 0x41, 0xAA};

// There is no bounds check: count must not exceed frame.size(). head(f, n) followed by tail(f, n)
// rebuilds f.
Frame head(const Frame& frame, std::size_t count) {
    return Frame(frame.begin(), frame.begin() + count);
}
Frame tail(const Frame& frame, std::size_t from) {
    return Frame(frame.begin() + from, frame.end());
}

// Each row becomes one test named by its name field. Rows whose completesAfter is kNever expect an
// empty outcome, since dispatch then receives an empty span.
const std::vector<AssemblyCase> kAssemblyCases = {
    {.name = "SplitReadReplyCompletesWithItsSecondPiece",
     .currentAddress = 1,
     .pending = RequestCode::ReadLine,
     .pieces = {head(kLineReply, 2), tail(kLineReply, 2)},
     .completesAfter = 1,
     .outcome = {"lineParametersRead " + hex(kLineReply)}},
    {.name = "ReadReplyFromAnotherAddressNeverCompletes",
     .currentAddress = 1,
     .pending = RequestCode::ReadLine,
     .pieces = {readReplyFrame(2, {0x00, 0xFA})},
     .completesAfter = kNever,
     .outcome = {}},
    {.name = "ForeignReplyDoesNotHoldUpTheReplyBehindIt",
     .currentAddress = 1,
     .pending = RequestCode::ReadLine,
     .pieces = {readReplyFrame(2, {0x00, 0xFA}), kLineReply},
     .completesAfter = 1,
     .outcome = {"lineParametersRead " + hex(kLineReply)}},
    {.name = "DamagedReplyDoesNotHoldUpTheGoodOneBehindIt",
     .currentAddress = 1,
     .pending = RequestCode::ReadLine,
     .pieces = {{0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x08}, kLineReply},
     .completesAfter = 1,
     .outcome = {"lineParametersRead " + hex(kLineReply)}},
    {.name = "NoiseBeforeAReplyIsDropped",
     .currentAddress = 1,
     .pending = RequestCode::WriteLine,
     .pieces = {{0x55, 0x13, 0x00}, {0x01, 0x10, 0x00, 0x01, 0x00, 0x03, 0xD1, 0xC8}},
     .completesAfter = 1,
     .outcome = {kBox + "Связь OK!"}},
    // Headers announcing a length no reply of this tool has are dropped at
    // once instead of waiting for hundreds of bytes.
    {.name = "ServiceHeaderOfAnUnusedLengthDoesNotHoldUpTheReplyBehindIt",
     .currentAddress = 1,
     .pending = RequestCode::StatusValue,
     .pieces = {{0xAA, 0xC8}, kProcessValue},
     .completesAfter = 1,
     .outcome = {"processValueRead " + hex(kProcessValue)}},
    {.name = "ReadHeaderOfAnUnusedByteCountDoesNotHoldUpTheReplyBehindIt",
     .currentAddress = 1,
     .pending = RequestCode::PollRead,
     .pieces = {{0x01, 0x03, 0xC8}, kTemperatureReply},
     .completesAfter = 1,
     .outcome = {"polledTemperatureRead " + hex(kTemperatureReply)}},
    {.name = "StaleRingBytesDoNotCompleteAPartialReply",
     .currentAddress = 1,
     .pending = RequestCode::PollRead,
     .pieces = {head(kTemperatureReply, 2)},
     .completesAfter = kNever,
     .outcome = {},
     .earlier = kTemperatureReply},
    {.name = "OldAddressWriteReplyCompletes",
     .currentAddress = 17,
     .pending = RequestCode::ChangeAddress,
     .pieces = {{0x05, 0x10, 0x00, 0x02, 0x00, 0x01, 0xA1, 0x8D}},
     .completesAfter = 0,
     .outcome = {kBox + "Адрес OK!"}},
    {.name = "OldAddressWriteReplyWaitsForItsStartRegister",
     .currentAddress = 17,
     .pending = RequestCode::ChangeAddress,
     .pieces = {{0x05, 0x10, 0x00}, {0x02, 0x00, 0x01, 0xA1, 0x8D}},
     .completesAfter = 1,
     .outcome = {kBox + "Адрес OK!"}},
    {.name = "ProcessValueServiceFrameCompletes",
     .currentAddress = 1,
     .pending = RequestCode::StatusValue,
     .pieces = {head(kProcessValue, 5), tail(kProcessValue, 5)},
     .completesAfter = 1,
     .outcome = {"processValueRead " + hex(kProcessValue)}},
    {.name = "ReplyWrappingAtPosition253Completes",
     .currentAddress = 1,
     .pending = RequestCode::PollRead,
     .pieces = {kTemperatureReply},
     .completesAfter = 0,
     .outcome = {"polledTemperatureRead " + hex(kTemperatureReply)},
     .noiseBefore = 253},
    {.name = "ServiceFrameNeverCompletesAtAddress170",
     .currentAddress = 170,
     .pending = RequestCode::StatusValue,
     .pieces = {kProcessValue},
     .completesAfter = kNever,
     .outcome = {}},
    {.name = "WriteLineConfirmed",
     .currentAddress = 1,
     .pending = RequestCode::WriteLine,
     .pieces = {{0x01, 0x10, 0x00, 0x01, 0x00, 0x03, 0xD1, 0xC8}},
     .completesAfter = 0,
     .outcome = {kBox + "Связь OK!"}},
    {.name = "WriteLineWithWrongCountNotConfirmed",
     .currentAddress = 1,
     .pending = RequestCode::WriteLine,
     .pieces = {{0x01, 0x10, 0x00, 0x01, 0x00, 0x02, 0x10, 0x08}},
     .completesAfter = 0,
     .outcome = {kBox + "Ош.зап!"}},
    {.name = "RefusedReadWhateverIsPending",
     .currentAddress = 1,
     .pending = RequestCode::WriteSettings,
     .pieces = {{0x01, 0x83, 0x02, 0xC0, 0xF1}},
     .completesAfter = 0,
     .outcome = {kBox + "Ош.чт"}},
    {.name = "RefusedWriteWhateverIsPending",
     .currentAddress = 1,
     .pending = RequestCode::ReadLine,
     .pieces = {{0x01, 0x90, 0x02, 0xCD, 0xC1}},
     .completesAfter = 0,
     .outcome = {kBox + "Ош.зп"}},
    {.name = "SettingsReplyAccepted",
     .currentAddress = 1,
     .pending = RequestCode::ReadSettings,
     .pieces = {{0xAA, 0x09, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x00, 0xAA}},
     .completesAfter = 0,
     .outcome = {"measurementSettingsRead AA 09 01 00 00 00 C8 00 AA"}},
    {.name = "SettingsReplyWithCommand9IsAnError",
     .currentAddress = 1,
     .pending = RequestCode::ReadSettings,
     .pieces = {{0xAA, 0x09, 0x09, 0x00, 0x00, 0x00, 0xC8, 0x00, 0xAA}},
     .completesAfter = 0,
     .outcome = {kBox + "Ошибка!"}},
    {.name = "ColdJunctionReplyDroppedWhileProcessValuePending",
     .currentAddress = 1,
     .pending = RequestCode::StatusValue,
     .pieces = {{0xAA, 0x08, 0x0B, 0x00, 0x00, 0xC8, 0x41, 0xAA}},
     .completesAfter = 0,
     .outcome = {}},
    {.name = "ReadReplyDroppedWhileWriteLinePending",
     .currentAddress = 1,
     .pending = RequestCode::WriteLine,
     .pieces = {kTemperatureReply},
     .completesAfter = 0,
     .outcome = {}},
    {.name = "ReplyCompletedDuringAScanFromAnotherAddressIsNotTheirs",
     .currentAddress = 1,
     .pending = RequestCode::ReadLine,
     .pieces = {readReplyFrame(7, {0x00, 0xFA})},
     .completesAfter = 0,
     .outcome = {kBox + "Не тот adr"},
     .search = SearchState::Scanning},
    {.name = "ReplyFromTheAddressBeforeTheUserChoseAnother",
     .currentAddress = 1,
     .pending = RequestCode::WriteSettings,
     .pieces = {writeReplyFrame(1, 3, 4)},
     .completesAfter = 0,
     .outcome = {kBox + "Не тот adr"},
     .addressAtDispatch = 2},
};

class AssemblyTable : public ::testing::TestWithParam<AssemblyCase> {};

// The steps run in this order: set state, optionally receive, take and reset an earlier reply,
// receive the noise, then the pieces, then dispatch. This reproduces the ring positions each row
// depends on.
TEST_P(AssemblyTable, FrameCheckAndDispatch) {
    const AssemblyCase& row = GetParam();
    Assembly link;
    link.state.currentAddress = row.currentAddress;
    link.state.pendingRequest = toByte(row.pending);
    link.state.searchState = toByte(row.search);
    if (!row.earlier.empty()) {
        link.receive(row.earlier);
        ASSERT_TRUE(link.ring.frameReady());
        std::array<std::uint8_t, 256> taken{};
        ASSERT_EQ(link.ring.takeFrame(taken), row.earlier.size());
        // The earlier reply's bytes stay in storage after reset. The stale-bytes row checks that
        // they cannot join a later partial reply into a frame.
        link.ring.reset();
    }
    // With noiseBefore 0 this receives an empty frame, which must change nothing.
    link.receive(Frame(row.noiseBefore, 0x00));

    int completedAfter = kNever;
    for (std::size_t i = 0; i < row.pieces.size(); ++i) {
        link.receive(row.pieces[i]);
        // Only the first piece after which a frame is ready is recorded. Later pieces cannot move
        // it.
        if (completedAfter == kNever && link.ring.frameReady()) {
            completedAfter = static_cast<int>(i);
        }
    }
    EXPECT_EQ(completedAfter, row.completesAfter);
    if (row.noiseBefore != 0 && link.ring.frameReady()) {
        // With a frame ready after noise, the read position sits right past the noise. For the
        // 253-byte row the reply is read from 253 onwards.
        EXPECT_EQ(link.ring.readIndex(), row.noiseBefore);
    }

    if (row.addressAtDispatch) {
        link.state.currentAddress = *row.addressAtDispatch;
    }
    // Dispatch runs even when no frame completed. The empty span must then log nothing.
    link.takeAndDispatch();
    EXPECT_EQ(link.log.events(), row.outcome);
}

INSTANTIATE_TEST_SUITE_P(Replies, AssemblyTable, ::testing::ValuesIn(kAssemblyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveHandler, IgnoresAnotherPortsNotification) {
    Assembly link;
    link.source.push(kTemperatureReply);
    // A notification for another port returns 1, reads no bytes and leaves the ring untouched.
    EXPECT_EQ(link.handler.onCommReceive(FakeSource::kPort + 1), 1);
    EXPECT_TRUE(link.source.takeSizes().empty());
    EXPECT_EQ(link.ring.writeIndex(), 0);
}

TEST(ReceiveHandler, MovesAtMost99BytesAPass) {
    Assembly link;
    link.receive(Frame(250, 0x55));
    // 250 waiting bytes are read in passes of 99, 99 and 52, which add up to 250, leaving nothing
    // waiting.
    EXPECT_EQ(link.source.takeSizes(), (std::vector<std::size_t>{99, 99, 52}));
    EXPECT_EQ(link.source.waiting(), 0u);
}

TEST(ReceiveRing, ResetCancelsAFrameNotYetTaken) {
    Assembly link;
    link.state.pendingRequest = toByte(RequestCode::WriteLine);
    link.receive(writeReplyFrame(1, 1, 3));
    ASSERT_TRUE(link.ring.frameReady());
    link.ring.reset();
    link.takeAndDispatch();
    // Reset drops the marked frame, so nothing is dispatched. The next reply afterwards is handled
    // normally.
    EXPECT_TRUE(link.log.events().empty());

    link.receive(writeReplyFrame(1, 1, 2));
    link.takeAndDispatch();
    EXPECT_EQ(link.log.events(), std::vector<std::string>{kBox + "Ош.зап!"});
}

TEST(ReceiveRing, MarkedFrameSurvivesAFlood) {
    Assembly link;
    link.state.pendingRequest = toByte(RequestCode::PollRead);
    link.receive(kTemperatureReply);
    ASSERT_TRUE(link.ring.frameReady());
    link.receive(Frame(600, 0x55));

    std::array<std::uint8_t, 256> taken{};
    const std::size_t count = link.ring.takeFrame(taken);
    // After 600 bytes of noise the take returns kMaxUnread bytes. The first seven are still the
    // marked reply, so the flood did not overwrite it.
    EXPECT_EQ(count, ReceiveRing::kMaxUnread);
    EXPECT_EQ(Frame(taken.begin(), taken.begin() + 7), kTemperatureReply);
}

TEST(ReceiveRing, TakeIsBoundedByTheBufferAndDropsTheRest) {
    Assembly link;
    link.state.pendingRequest = toByte(RequestCode::PollRead);
    link.receive(kTemperatureReply);
    std::array<std::uint8_t, 4> small{};
    EXPECT_EQ(link.ring.takeFrame(small), small.size());
    // A buffer smaller than the frame receives 4 bytes. The rest of the frame is dropped rather
    // than left unread for the next take.
    EXPECT_EQ(link.ring.unread(), 0u);

    link.receive(kTemperatureReply);
    link.takeAndDispatch();
    EXPECT_EQ(link.log.events(),
              std::vector<std::string>{"polledTemperatureRead " + hex(kTemperatureReply)});
}

// The window thread receives replies and resets the ring at random while the
// worker takes frames: every take must start with one whole reply, never
// with bytes left over from before a reset or torn by one.
TEST(ReceiveRing, ResetsRacingTakesNeverYieldATornFrame) {
    LinkState state;
    state.pendingRequest = toByte(RequestCode::PollRead);
    ReceiveRing ring;
    std::atomic<bool> done{false};
    std::atomic<int> takes{0};
    std::atomic<int> torn{0};

    std::thread worker([&] {
        std::array<std::uint8_t, 256> reply{};
        while (!done.load()) {
            const std::size_t count = ring.takeFrame(reply);
            if (count == 0) {
                std::this_thread::yield();
                continue;
            }
            ++takes;
            const Frame first(reply.begin(), reply.begin() + std::min<std::size_t>(count, 7));
            // A take counts as torn if it is under 7 bytes, does not begin 0x01 0x03, or fails the
            // CRC over its first seven bytes.
            if (count < 7 || first[0] != 1 || first[1] != 3 || !crcMatches(first)) {
                ++torn;
            }
        }
    });

    // A fixed seed repeats the same splits and reset choices from run to run. Thread timing still
    // varies.
    std::mt19937 random(7);
    // Resets land at random moments of the worker's take.
    const auto maybeReset = [&](unsigned roll) {
        for (unsigned spin = random() % 64; spin > 0; --spin) {
            std::this_thread::yield();
        }
        if (roll == 0) {
            ring.reset();
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop runs until 2000 takes have happened or 60 seconds pass. EXPECT_GE below fails in
    // the timeout case.
    for (int i = 0; takes.load() < 2000 && std::chrono::steady_clock::now() < deadline; ++i) {
        const Frame reply =
            readReplyFrame(1, {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
        // The split lies in 0..size-1, so the first part may be empty while the second always
        // holds at least the last byte.
        const std::size_t split = random() % reply.size();
        ring.append(std::span(reply.data(), split));
        // Frames are checked after each part, as the receive handler would after each
        // notification.
        checkFrame(ring, state);
        // Resets happen with a 1 in 4 chance in the middle of a reply and a 1 in 3 chance after it
        // is whole.
        maybeReset(random() % 4);
        ring.append(std::span(reply.data() + split, reply.size() - split));
        checkFrame(ring, state);
        maybeReset(random() % 3);
    }
    done = true;
    worker.join();
    EXPECT_GE(takes.load(), 2000);
    EXPECT_EQ(torn.load(), 0);
}

// Re-checks the worker posts, held until the window thread's loop runs them,
// as its event queue would.
class QueuedRechecks : public RecheckPoster {
  public:
    void postRecheck() override { ++posted_; }
    bool anyPosted() const { return posted_.load() != 0; }
    // Window thread. Returns how many ran.
    int runPosted(ReceiveHandler& handler) {
        // exchange(0) takes every posted re-check at once, so one posted while these run is kept
        // for the next call.
        const int count = posted_.exchange(0);
        for (int i = 0; i < count; ++i) {
            handler.recheck();
        }
        return count;
    }

  private:
    std::atomic<int> posted_{0};
};

// Back-to-back reply pairs: the second reply often arrives while the worker
// is taking the first. Once the worker is idle and every posted re-check has
// run, no whole reply may be left in the ring unmarked.
TEST(ReceiveRing, ReplyArrivingDuringATakeIsStillMarked) {
    Assembly link;
    link.state.pendingRequest = toByte(RequestCode::PollRead);
    QueuedRechecks rechecks;
    // With a poster set, the ring can ask the window thread for a re-check when a reply arrives
    // during a take.
    link.ring.setRecheckPoster(&rechecks);
    std::atomic<bool> done{false};
    std::atomic<bool> taking{false};

    std::thread worker([&] {
        std::array<std::uint8_t, 256> reply{};
        while (!done.load()) {
            // The flag around the take lets settle know when the worker is outside takeFrame.
            taking = true;
            const std::size_t count = link.ring.takeFrame(reply);
            taking = false;
            if (count == 0) {
                std::this_thread::yield();
            }
        }
    });

    // Quiet: no frame marked or being taken, the worker out of its take (so
    // anything it posted is visible) and nothing left to run.
    const auto settle = [&] {
        int ran = 0;
        for (;;) {
            ran += rechecks.runPosted(link.handler);
            // The loop returns only when all three hold together. Any re-check run in the meantime
            // is added to the returned count.
            if (link.ring.readyToJudge() && !taking.load() && !rechecks.anyPosted()) {
                return ran;
            }
            std::this_thread::yield();
        }
    };
    std::mt19937 random(11);
    int pairs = 0;
    int rechecked = 0;
    int unmarked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop stops after a million pairs, 50 re-checks that actually ran, or 20 seconds,
    // whichever comes first.
    for (; pairs < 1000000 && rechecked < 50 && std::chrono::steady_clock::now() < deadline;
         ++pairs) {
        link.receive(kTemperatureReply);
        for (unsigned spin = random() % 32; spin > 0; --spin) {
            std::this_thread::yield();
        }
        link.receive(kTemperatureReply);
        rechecked += settle();
        // What is left ends where the second reply ends: a reply's length
        // or more holds that whole reply.
        if (link.ring.unread() >= kTemperatureReply.size()) {
            ++unmarked;
        }
        // The ring is reset between pairs so each pair starts empty and leftover bytes measure
        // only that pair.
        link.ring.reset();
    }
    done = true;
    worker.join();
    EXPECT_EQ(unmarked, 0) << "of " << pairs << " pairs";
    if (rechecked == 0) {
        // No append landed during a take (the two threads never ran at the
        // same moment), so the case was not exercised.
        GTEST_SKIP() << "no reply arrived during a take in " << pairs << " pairs";
    }
}

}  // namespace
}  // namespace rezuz
