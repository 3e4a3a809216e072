// The link worker's search step and dispatch on its own thread, with short
// pacing and a bus whose devices answer each probe before the write returns,
// so no outcome depends on timing.
#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "frames.h"
#include "link_fakes.h"
#include "link_state.h"
#include "link_worker.h"
#include "receive_handler.h"
#include "receive_ring.h"
#include "request_codes.h"

namespace rezuz {
namespace {

using namespace rezuz::testing;
using namespace std::chrono_literals;

const std::string kBox = "box Отладка MB: ";
// Millisecond waits keep a full 247-address sweep short. The production-pacing test below leaves
// this out so the worker runs with its default pacing.
constexpr LinkPacing kFastPacing{.probeWait = 1ms, .passPause = 1ms};

// Devices answer a probe at once: the reply is received (as the window
// thread would, one caller at a time) before write returns. onProbe lets a
// test act as the search buttons at a chosen address.
class InstantBus : public LineWriter {
  public:
    // devices lists the addresses that answer a probe. The empty set used in the WorkerStop box
    // test makes every probe go unanswered.
    InstantBus(EventLog& log, FakeSource& source, ReceiveHandler& handler,
               std::set<std::uint8_t> devices)
        : log_(log), source_(source), handler_(handler), devices_(std::move(devices)) {}

    // A frame counts as a probe only if it equals the temperature-read request built from its own
    // first byte. Any other frame is logged as "write" plus its hex and goes nowhere. An empty
    // frame is compared with the request for address 0.
    void write(std::span<const std::uint8_t> frame) override {
        // The lock serializes a probe's reply and its onProbe action against receive() calls from
        // the test thread, so the handler has one caller at a time.
        std::lock_guard guard(mutex_);
        const std::uint8_t address = frame.empty() ? 0 : frame[0];
        if (Frame(frame.begin(), frame.end()) != readTemperatureRequest(address)) {
            log_.add("write " + hex(frame));
            return;
        }
        log_.add("probe " + std::to_string(address));
        // The reply is pushed and handled before write returns, so it is already in the ring when
        // the worker starts waiting for an answer.
        if (devices_.contains(address)) {
            receiveLocked(readReplyFrame(address, {0x00, 0xFA}));
        }
        // The action runs after the reply is delivered. A test that pauses or stops at an address
        // therefore still gets that address's answer. The action runs with mutex_ held.
        if (onProbe_) {
            onProbe_(address);
        }
    }
    void receive(const Frame& bytes) {
        std::lock_guard guard(mutex_);
        receiveLocked(bytes);
    }
    // Passing nullptr removes the action, so later probes trigger nothing.
    void onProbe(std::function<void(int address)> action) {
        std::lock_guard guard(mutex_);
        onProbe_ = std::move(action);
    }

  private:
    // The caller must hold mutex_. This lets write() deliver a reply without locking the mutex a
    // second time.
    void receiveLocked(const Frame& bytes) {
        source_.push(bytes);
        handler_.onCommReceive(FakeSource::kPort);
    }

    EventLog& log_;
    FakeSource& source_;
    ReceiveHandler& handler_;
    const std::set<std::uint8_t> devices_;
    std::mutex mutex_;
    std::function<void(int)> onProbe_;
};

class Worker : public ::testing::Test {
  protected:
    // What the search button does while idle: the first probe it sends itself.
    void startSearch() {
        // The count is cleared before the first probe, so the sweep's "of N" numbering starts
        // again from one.
        state.foundCount = 0;
        state.searchState = toByte(SearchState::Scanning);
        state.searchBusy = 1;
        // The worker only carries a sweep on from here. The probe of address 1 that opens it is
        // sent by this helper, as the button would send it.
        bus.write(readTemperatureRequest(1));
    }
    // Pause, continue and stop only change the flags that the worker reads. They send nothing on
    // the bus.
    void pauseSearch() {
        state.searchState = toByte(SearchState::Paused);
        state.searchBusy = 0;
    }
    void continueSearch() {
        state.searchState = toByte(SearchState::Scanning);
        state.searchBusy = 1;
    }
    void stopSearch() {
        state.searchState = toByte(SearchState::Idle);
        state.searchBusy = 0;
    }

    // Addresses come out in log order, so a probe repeated after a pause shows up twice.
    std::vector<int> probes() const {
        std::vector<int> addresses;
        for (const std::string& event : log.events()) {
            if (event.starts_with("probe ")) {
                addresses.push_back(std::stoi(event.substr(6)));
            }
        }
        return addresses;
    }
    // The last progress position set before event.
    std::string progressBefore(const std::string& event) const {
        const auto events = log.events();
        std::string last;
        for (std::size_t i = 0; i < indexOf(event); ++i) {
            if (events[i].starts_with("progress ")) {
                last = events[i];
            }
        }
        return last;
    }
    // An event that is absent yields events.size(), which tests compare with log.size() to assert
    // it never happened.
    std::size_t indexOf(const std::string& event) const {
        const auto events = log.events();
        return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) -
                                        events.begin());
    }
    // Both ends are included, e.g. range(9, 12) gives {9, 10, 11, 12}.
    static std::vector<int> range(int first, int last) {
        std::vector<int> numbers(last - first + 1);
        std::iota(numbers.begin(), numbers.end(), first);
        return numbers;
    }

    EventLog log;
    LinkState state;
    ReceiveRing ring;
    FakeSource source;
    // Members are built in declaration order, so source, ring and state exist before the handler
    // that refers to them. The worker, declared last, is destroyed first.
    ReceiveHandler handler{source, ring, state};
    RecordingWindow window{log};
    RecordingPages pages{log};
    // Addresses 1 and 247 put a device at each end of the range.
    InstantBus bus{log, source, handler, {1, 5, 9, 247}};
    LinkWorker worker{state, ring, bus, window, pages, kFastPacing};
};

TEST_F(Worker, SweepProbesEveryAddressOnceAndListsTheDevicesFound) {
    // Gives the window the state its insert events read the "of N" count from.
    window.readCountFrom(state);
    worker.start();
    startSearch();
    const std::string found = kBox + "Найдено: 4 устр.";
    ASSERT_TRUE(log.waitFor(found));
    // Waiting for the bar reset after the found message ensures the sweep's last events are logged
    // before stop.
    ASSERT_TRUE(log.waitForFrom(indexOf(found) + 1, "progress 0"));
    worker.stop();

    EXPECT_EQ(probes(), range(1, 247));
    std::vector<std::string> inserts;
    for (const std::string& event : log.events()) {
        if (event.starts_with("insert ")) {
            inserts.push_back(event);
        }
    }
    // Each device is counted before the window lists it: a "Стоп" pressed as
    // it appears reports it too.
    EXPECT_EQ(inserts, (std::vector<std::string>{"insert 0 1 of 1", "insert 1 5 of 2",
                                                 "insert 2 9 of 3", "insert 3 247 of 4"}));
    EXPECT_EQ(state.foundCount, 4);
    EXPECT_EQ((std::vector<int>{state.foundAddresses[0], state.foundAddresses[1],
                                state.foundAddresses[2], state.foundAddresses[3]}),
              (std::vector<int>{1, 5, 9, 247}));
    EXPECT_EQ(state.searchState, toByte(SearchState::Idle));
    EXPECT_EQ(state.searchBusy, 0u);

    const auto events = log.events();
    // The position set before probing address N is N*100/247, truncated. For 123 that is 12300/247
    // = 49.8, giving 49; for 247 it is exactly 100.
    EXPECT_EQ(progressBefore("probe 123"), "progress 49");
    EXPECT_EQ(progressBefore("probe 247"), "progress 100");
    // The bar already shows 100 when the sweep ends, so it is not set again.
    const std::vector<std::string> end(events.begin() + indexOf("probe 247") + 1, events.end());
    // Everything after the last probe is checked: no further "progress" event appears before the
    // closing reset to 0.
    EXPECT_EQ(end, (std::vector<std::string>{"insert 3 247 of 4", "button Поиск", "refresh 0x401",
                                             found, "progress 0"}));
}

TEST_F(Worker, ScanTakesAndDropsRepliesMeantForPages) {
    state.pendingRequest = toByte(RequestCode::WriteLine);
    bus.onProbe([&](int address) {
        if (address == 20) {
            // The handler is called directly, not through bus.receive. onProbe runs while write
            // holds the bus's std::mutex, which cannot be locked again on the same thread.
            source.push(writeReplyFrame(1, 1, 3));
            handler.onCommReceive(FakeSource::kPort);
        }
    });
    worker.start();
    startSearch();
    ASSERT_TRUE(log.waitFor(kBox + "Найдено: 4 устр."));
    worker.stop();
    // indexOf equal to size means "Связь OK!" never appeared: the scan took the write reply and
    // dropped it.
    EXPECT_EQ(indexOf(kBox + "Связь OK!"), log.size());
}

// Paused right after probing device 9: its reply comes while paused and is
// dispatched (as a foreign reply), so continuing asks 9 again and finds it.
TEST_F(Worker, PauseHoldsTheSweepAndContinueAsksThePausedAddressAgain) {
    bus.onProbe([&](int address) {
        if (address == 9) {
            pauseSearch();
        }
    });
    worker.start();
    startSearch();
    ASSERT_TRUE(log.waitFor(kBox + "Не тот adr"));

    // Paused, the worker dispatches replies as usual and sends nothing.
    state.pendingRequest = toByte(RequestCode::WriteLine);
    bus.receive(writeReplyFrame(1, 1, 3));
    ASSERT_TRUE(log.waitFor(kBox + "Связь OK!"));
    // Nothing is probed while paused. The last probe is still the one that triggered the pause.
    EXPECT_EQ(probes().back(), 9);

    // The action is removed so that continuing does not pause again at address 9.
    bus.onProbe(nullptr);
    continueSearch();
    ASSERT_TRUE(log.waitFor(kBox + "Найдено: 4 устр."));
    worker.stop();
    std::vector<int> expected = range(1, 9);
    const std::vector<int> rest = range(9, 247);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(probes(), expected);
    // Address 9 is the third device found, after 1 and 5, even though it was first answered during
    // the pause.
    EXPECT_EQ(state.foundAddresses[2], 9);
}

TEST_F(Worker, StopReturnsToIdleAndTheNextSearchStartsAtOne) {
    bus.onProbe([&](int address) {
        if (address == 50) {
            stopSearch();
        }
    });
    worker.start();
    startSearch();
    ASSERT_TRUE(log.waitFor("probe 50"));
    // Stopping resets the bar, so "progress 0" after probe 50 shows the stop was handled.
    ASSERT_TRUE(log.waitForFrom(indexOf("probe 50") + 1, "progress 0"));

    state.pendingRequest = toByte(RequestCode::WriteLine);
    bus.receive(writeReplyFrame(1, 1, 3));
    ASSERT_TRUE(log.waitFor(kBox + "Связь OK!"));
    // After the stop the worker still dispatches replies, and it sends no probe past 50.
    EXPECT_EQ(probes(), range(1, 50));

    bus.onProbe([&](int address) {
        if (address == 3) {
            stopSearch();
        }
    });
    // Events logged before the restart are skipped when waiting, since "probe 3" already appears
    // from the first sweep.
    const std::size_t restart = log.size();
    startSearch();
    ASSERT_TRUE(log.waitForFrom(restart, "probe 3"));
    worker.stop();
    std::vector<int> expected = range(1, 50);
    // The second search begins again at 1 instead of going on from 50.
    expected.insert(expected.end(), {1, 2, 3});
    EXPECT_EQ(probes(), expected);
}

TEST_F(Worker, StartEmptiesTheRing) {
    state.pendingRequest = toByte(RequestCode::WriteLine);
    // Forty bytes of noise followed by a marked reply leave the ring's positions past zero and a
    // frame ready.
    bus.receive(Frame(40, 0x55));
    bus.receive(writeReplyFrame(1, 1, 3));
    ASSERT_TRUE(ring.frameReady());
    worker.start();
    EXPECT_FALSE(ring.frameReady());
    // start() clears the marked frame and returns both positions to zero.
    EXPECT_EQ(ring.readIndex(), 0);
    EXPECT_EQ(ring.writeIndex(), 0);
}

TEST(WorkerStop, EndsTheBoxTheWorkerWaitsIn) {
    EventLog log;
    LinkState state;
    ReceiveRing ring;
    FakeSource source;
    ReceiveHandler handler(source, ring, state);
    // With holdBoxes the window keeps the box open, so the worker is still inside it when stop is
    // called. stop must still end the worker.
    RecordingWindow window(log, /*holdBoxes=*/true);
    RecordingPages pages(log);
    InstantBus bus(log, source, handler, {});
    LinkWorker worker(state, ring, bus, window, pages, kFastPacing);

    worker.start();
    state.pendingRequest = toByte(RequestCode::WriteLine);
    // A write reply whose count does not match the request produces the write-error box.
    bus.receive(writeReplyFrame(1, 1, 2));
    ASSERT_TRUE(log.waitFor(kBox + "Ош.зап!"));
    worker.stop();
    EXPECT_EQ(state.workerRun, 0);
}

TEST(WorkerStop, EndsAScanAtProductionPacing) {
    EventLog log;
    LinkState state;
    ReceiveRing ring;
    FakeSource source;
    ReceiveHandler handler(source, ring, state);
    RecordingWindow window(log);
    RecordingPages pages(log);
    InstantBus bus(log, source, handler, {2});
    // No pacing argument is given, so the worker runs with production waits.
    LinkWorker worker(state, ring, bus, window, pages);

    worker.start();
    state.searchState = toByte(SearchState::Scanning);
    state.searchBusy = 1;
    bus.write(readTemperatureRequest(1));
    ASSERT_TRUE(log.waitFor("probe 2"));
    worker.stop();
    // A second stop on a stopped worker must return and leave workerRun at 0.
    worker.stop();
    EXPECT_EQ(state.workerRun, 0);
}

}  // namespace
}  // namespace rezuz
