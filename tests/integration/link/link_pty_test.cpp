// The whole receive path over a pseudo-terminal: the simulator's devices
// answer on the far side, the real serial port reads their bytes and posts
// its receive notification, a window thread runs the receive handler, and
// the link worker searches the bus and dispatches replies.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "cn_comm.h"
#include "comm_owner.h"
#include "frames.h"
#include "link_fakes.h"
#include "link_state.h"
#include "link_worker.h"
#include "port_directory.h"
#include "port_link.h"
#include "receive_handler.h"
#include "receive_ring.h"
#include "request_codes.h"
#include "simulator.h"

namespace rezuz {
namespace {

using namespace rezuz::testing;
using namespace std::chrono_literals;

const std::string kBox = "box Отладка MB: ";

// Runs posted work one item at a time on its own thread, as the main
// window's message loop does; the port posts its notifications here.
class WindowThread : public CommOwner {
  public:
    explicit WindowThread(ReceiveHandler& handler)
        : handler_(handler), thread_([this] { loop(); }) {}
    ~WindowThread() override { stop(); }

    void stop() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Runs work on the window thread and returns once it is done.
    void run(std::function<void()> work) {
        bool done = false;
        post([&] {
            work();
            std::lock_guard guard(mutex_);
            done = true;
        });
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] { return done; });
    }

    bool IsAlive() override { return true; }
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) override {
        if (message == kCommReceive) {
            post([this, wParam] { handler_.onCommReceive(static_cast<int>(wParam)); });
        }
    }
    void Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        Post(message, wParam, lParam);
    }

  private:
    void post(std::function<void()> work) {
        {
            std::lock_guard guard(mutex_);
            queue_.push_back(std::move(work));
        }
        changed_.notify_all();
    }
    void loop() {
        std::unique_lock guard(mutex_);
        while (true) {
            changed_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            auto work = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            work();
            guard.lock();
            changed_.notify_all();
        }
    }

    ReceiveHandler& handler_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

class LinkOverPty : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        sim = sim::Simulator::start({.addresses = {1, 5, 9}}, &error);
        ASSERT_TRUE(sim) << error;
        const int number = PortDirectory::instance().numberFor(sim->devicePath());
        ASSERT_GT(number, 0);
        port.ownerWindow = &window;
        port.modeFlags =
            CnComm::ModeEventThread | CnComm::ModeOverlapped | CnComm::ModeReceiveBuffer;
        ASSERT_TRUE(port.OpenPort(number));
        LineState line;
        ASSERT_TRUE(port.GetLineState(line));
        line.SetToolFraming(9600, LineState::kNoParity);
        ASSERT_TRUE(port.SetLineState(line));
        worker.start();
    }
    void TearDown() override {
        worker.stop();
        port.ClosePort(500);
        window.stop();
        if (sim) {
            sim->stop();
        }
    }

    // A page request: written and marked pending on the window thread.
    void request(const Frame& frame, RequestCode code) {
        window.run([&] {
            link.write(frame);
            state.pendingRequest = toByte(code);
        });
    }
    std::vector<std::string> eventsExceptProgress() const {
        std::vector<std::string> found;
        for (const std::string& event : log.events()) {
            if (!event.starts_with("progress ")) {
                found.push_back(event);
            }
        }
        return found;
    }
    std::vector<std::string> eventsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& event : log.events()) {
            if (event.starts_with(prefix)) {
                found.push_back(event);
            }
        }
        return found;
    }

    EventLog log;
    LinkState state;
    ReceiveRing ring;
    CnComm port;
    PortLink link{port};
    ReceiveHandler handler{link, ring, state};
    WindowThread window{handler};
    RecordingWindow controls{log};
    RecordingPages pages{log};
    // Production pacing: the port reports a reply only after 100 ms of silence
    // behind it (its read interval), so a probe needs most of its 300 ms.
    LinkWorker worker{state, ring, link, controls, pages};
    std::unique_ptr<sim::Simulator> sim;
};

// Device 1 as it starts: parity index 0, address 1, baud index 3.
const Frame kLineReply = readReplyFrame(1, {0x00, 0x00, 0x00, 0x01, 0x00, 0x03});

TEST_F(LinkOverPty, BusSearchFindsExactlyTheDevices) {
    window.run([&] {
        state.foundCount = 0;
        state.searchState = toByte(SearchState::Scanning);
        state.searchBusy = 1;
        link.write(readTemperatureRequest(1));
    });
    ASSERT_EQ(log.waitForPrefix(kBox + "Найдено", 200s), kBox + "Найдено: 3 устр.")
        << "last: " << log.events().back();
    EXPECT_EQ(eventsStartingWith("insert "),
              (std::vector<std::string>{"insert 0 1", "insert 1 5", "insert 2 9"}));
    EXPECT_EQ(state.foundCount, 3);
    EXPECT_EQ(state.foundAddresses[2], 9);
}

TEST_F(LinkOverPty, ReplySplitWithAGapCompletesOnce) {
    sim->addFault({.kind = sim::FaultKind::Split, .device = 1, .gap = 150ms});
    request(readLineRequest(1), RequestCode::ReadLine);
    const std::string read = "lineParametersRead " + hex(kLineReply);
    ASSERT_TRUE(log.waitFor(read));

    // A second request proves the worker went on past the split reply.
    sim->clearFaults();
    request(readLineRequest(1), RequestCode::ReadLine);
    ASSERT_TRUE(log.waitForFrom(log.size(), read));
    EXPECT_EQ(eventsExceptProgress(), (std::vector<std::string>{read, read}));
}

TEST_F(LinkOverPty, NoiseBeforeAReplyDoesNotBlockTheNextOne) {
    const std::string read = "lineParametersRead " + hex(kLineReply);
    sim->addFault({.kind = sim::FaultKind::Noise, .device = 1, .noiseBytes = 8});
    request(readLineRequest(1), RequestCode::ReadLine);
    ASSERT_TRUE(log.waitFor(read));

    sim->clearFaults();
    const std::size_t next = log.size();
    request(readLineRequest(1), RequestCode::ReadLine);
    ASSERT_TRUE(log.waitForFrom(next, read));
    EXPECT_EQ(eventsExceptProgress(), (std::vector<std::string>{read, read}));
}

}  // namespace
}  // namespace rezuz
