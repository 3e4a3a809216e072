#include "window_call.h"

#include <utility>

namespace rezuz {

WindowCall::WindowCall(Poster post) : post_(std::move(post)) {}

WindowCall::~WindowCall() {
    release();
}

bool WindowCall::run(Job job) {
    if (released()) {
        return false;
    }
    const std::uint32_t sequence = ++issued_;
    post_([shared = shared_, sequence, job = std::move(job)] {
        if (shared->released.load()) {
            return;
        }
        job();
        shared->finished.store(sequence);
        shared->finished.notify_all();
    });
    // Each wake re-reads both words; release() stores its flag before it
    // bumps `finished`, so a wait never misses it.
    std::uint32_t seen = shared_->finished.load();
    while (seen != sequence) {
        if (shared_->released.load()) {
            return false;
        }
        shared_->finished.wait(seen);
        seen = shared_->finished.load();
    }
    return true;
}

void WindowCall::release() {
    shared_->released.store(true);
    // Changes the word the caller waits on, so its wait ends.
    shared_->finished.fetch_add(0x8000'0000u);
    shared_->finished.notify_all();
}

void WindowCall::rearm() {
    // Jobs of the released round may still sit in the queue: a new shared
    // part keeps them released for good.
    shared_ = std::make_shared<Shared>();
    issued_ = 0;
}

bool WindowCall::released() const {
    return shared_->released.load();
}

}  // namespace rezuz
