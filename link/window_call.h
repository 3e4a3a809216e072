// Runs a job on the window thread and waits for it, from the link worker:
// the one way the worker changes controls and shows boxes.
//
// How it works: run() hands the job to the window thread's queue through the
// poster the window layer gives, then waits on an atomic word until the
// window thread has run it or the call is released. release() wakes a wait
// in progress and makes every later run() return at once; a job still in
// the queue then never runs, so nothing reaches a page that is going away.
// A job the window thread already began (a box it shows) finishes there;
// whoever releases must end such a box themselves.
//
// Threads: run() on one caller thread at a time (the worker); the posted
// jobs on the window thread; release() and rearm() on any thread, rearm()
// only while no run() is in progress. No lock: the shared word is atomic,
// and the queued jobs keep the shared part alive, so a job that runs after
// the call object is gone finds it released and does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace rezuz {

class WindowCall {
  public:
    using Job = std::function<void()>;
    // Queues a job for the window thread and returns at once.
    using Poster = std::function<void(Job)>;

    explicit WindowCall(Poster post);
    ~WindowCall();
    WindowCall(const WindowCall&) = delete;
    WindowCall& operator=(const WindowCall&) = delete;

    // Runs job on the window thread and returns when it has run (true), or
    // at once, or as soon as release() is called while waiting (false).
    bool run(Job job);
    // Ends a wait in progress; later runs return false until rearm().
    void release();
    void rearm();
    bool released() const;

  private:
    struct Shared {
        std::atomic<bool> released{false};
        // Sequence number of the last job run to its end; waited on.
        std::atomic<std::uint32_t> finished{0};
    };

    Poster post_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::uint32_t issued_ = 0;  // caller thread only
};

}  // namespace rezuz
