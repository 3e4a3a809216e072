// The worker's calls into the window, run on a window thread of the test's
// own that queues jobs as the window's event loop does and can be kept busy,
// as a closing window is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "link_fakes.h"
#include "link_state.h"
#include "link_worker.h"
#include "receive_ring.h"
#include "window_call.h"

namespace rezuz {
namespace {

using namespace rezuz::testing;
using namespace std::chrono_literals;

// A thread that runs posted jobs one after another, like an event loop.
class WindowThread {
  public:
    WindowThread() : thread_([this] { loop(); }) {}
    ~WindowThread() {
        post({});
        thread_.join();
    }
    // An empty job ends the loop.
    void post(WindowCall::Job job) {
        {
            std::lock_guard guard(mutex_);
            jobs_.push_back(std::move(job));
        }
        queued_.notify_one();
    }
    WindowCall::Poster poster() {
        return [this](WindowCall::Job job) { post(std::move(job)); };
    }

  private:
    void loop() {
        for (;;) {
            WindowCall::Job job;
            {
                std::unique_lock guard(mutex_);
                queued_.wait(guard, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            if (!job) {
                return;
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<WindowCall::Job> jobs_;
    std::thread thread_;
};

// The window as the application builds it: every control write and box
// runs on the window thread while the worker waits.
class QueuedWindow : public WindowPort {
  public:
    QueuedWindow(EventLog& log, WindowCall::Poster post) : log_(log), call_(std::move(post)) {}

    void insertFoundAddress(int position, std::string_view text) override {
        onWindow("insert " + std::to_string(position) + " " + std::string(text));
    }
    void setSearchProgress(int position) override {
        onWindow("progress " + std::to_string(position));
    }
    void setSearchButtonText(std::string_view text) override {
        onWindow("button " + std::string(text));
    }
    void postRefresh(RefreshMessage) override {}
    void showMessage(std::string_view caption, std::string_view text) override {
        onWindow("box " + std::string(caption) + ": " + std::string(text));
    }
    void releaseWorker() override { call_.release(); }

  private:
    void onWindow(std::string event) {
        call_.run([this, event = std::move(event)] { log_.add(event); });
    }
    EventLog& log_;
    WindowCall call_;
};

class SilentLine : public LineWriter {
  public:
    void write(std::span<const std::uint8_t>) override {}
};

TEST(WindowCall, RunsOnTheWindowThreadAndWaitsForIt) {
    WindowThread window;
    WindowCall call(window.poster());
    std::thread::id ranOn;
    EXPECT_TRUE(call.run([&] {
        std::this_thread::sleep_for(20ms);
        ranOn = std::this_thread::get_id();
    }));
    EXPECT_NE(ranOn, std::thread::id{});
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(WindowCall, ReleaseEndsAWaitAndTheQueuedJobNeverRuns) {
    WindowThread window;
    WindowCall call(window.poster());
    std::promise<void> busy;
    window.post([gate = busy.get_future().share()] { gate.wait(); });

    std::atomic<bool> ran{false};
    auto waiting = std::async(std::launch::async, [&] { return call.run([&] { ran = true; }); });
    std::this_thread::sleep_for(20ms);
    call.release();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "release did not end the wait";
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(call.run([&] { ran = true; }));

    busy.set_value();
    std::promise<void> drained;
    window.post([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_FALSE(ran);

    call.rearm();
    EXPECT_TRUE(call.run([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

// The window thread is busy closing (30 ms of work) while the scanning
// worker waits for a control write queued behind it; the close then stops
// the worker from the window thread itself.
TEST(WindowCall, StopFromABusyWindowThreadEndsTheWorker) {
    EventLog log;
    LinkState state;
    ReceiveRing ring;
    SilentLine line;
    RecordingPages pages(log);
    WindowThread windowThread;
    QueuedWindow window(log, windowThread.poster());
    LinkWorker worker(state, ring, line, window, pages, {.probeWait = 1ms, .passPause = 1ms});

    worker.start();
    state.searchBusy = 1;
    state.searchState = toByte(SearchState::Scanning);
    ASSERT_TRUE(log.waitForPrefix("progress ", 10s) != "");

    std::promise<void> stopped;
    windowThread.post([&] {
        std::this_thread::sleep_for(30ms);
        worker.stop();
        log.add("stopped");
        stopped.set_value();
    });
    if (stopped.get_future().wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the worker still waits for the window thread";
        std::_Exit(1);  // the worker and the window thread wait for each other
    }
    std::promise<void> drained;
    windowThread.post([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(log.events().back(), "stopped") << "a queued control write ran after the stop";
}

TEST(LinkWorkerIdle, SetsTheProgressBarOnceNotEveryPass) {
    EventLog log;
    LinkState state;
    ReceiveRing ring;
    SilentLine line;
    RecordingPages pages(log);
    WindowThread windowThread;
    QueuedWindow window(log, windowThread.poster());
    LinkWorker worker(state, ring, line, window, pages, {.probeWait = 1ms, .passPause = 1ms});

    worker.start();
    std::this_thread::sleep_for(100ms);
    worker.stop();
    EXPECT_EQ(log.events(), std::vector<std::string>{"progress 0"});
}

}  // namespace
}  // namespace rezuz
