// Recording stand-ins for what the link layer talks to: the window, the
// pages, the serial port. Every call lands in one EventLog as a short line,
// so a test can check what happened and in which order.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frames.h"
#include "link_ports.h"
#include "link_state.h"

namespace rezuz::testing {

inline std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
        text += digits;
    }
    return text;
}

inline Frame withCrc(Frame frame) {
    appendCrc(frame);
    return frame;
}

inline Frame writeReplyFrame(std::uint8_t address, std::uint8_t start, std::uint8_t count) {
    return withCrc({address, 0x10, 0x00, start, 0x00, count});
}

inline Frame readReplyFrame(std::uint8_t address, Frame data) {
    Frame frame{address, 0x03, static_cast<std::uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    return withCrc(frame);
}

class EventLog {
  public:
    void add(std::string event) {
        {
            std::lock_guard guard(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    // Leaves out a repeat of the line just logged (the idle worker sets the
    // progress bar to 0 on every pass).
    void addUnlessRepeated(std::string event) {
        {
            std::lock_guard guard(mutex_);
            if (!events_.empty() && events_.back() == event) {
                return;
            }
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    std::vector<std::string> events() const {
        std::lock_guard guard(mutex_);
        return events_;
    }
    // Waits until the log holds event; false after the deadline.
    bool waitFor(const std::string& event,
                 std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, deadline, [&] {
            return std::find(events_.begin(), events_.end(), event) != events_.end();
        });
    }
    // Waits until event is logged at index first or later.
    bool waitForFrom(std::size_t first, const std::string& event,
                     std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, deadline, [&] {
            return events_.size() > first &&
                   std::find(events_.begin() + static_cast<std::ptrdiff_t>(first), events_.end(),
                             event) != events_.end();
        });
    }
    // Waits until a line starting with prefix is logged; returns it, or ""
    // after the deadline.
    std::string waitForPrefix(const std::string& prefix,
                              std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::unique_lock guard(mutex_);
        std::string found;
        changed_.wait_for(guard, deadline, [&] {
            for (const std::string& event : events_) {
                if (event.starts_with(prefix)) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t size() const {
        std::lock_guard guard(mutex_);
        return events_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Answers every box with OK at once, or, with holdBoxes, keeps the worker in
// the box until releaseWorker.
class RecordingWindow : public WindowPort {
  public:
    explicit RecordingWindow(EventLog& log, bool holdBoxes = false)
        : log_(log), holdBoxes_(holdBoxes) {}

    // With a state to read, each listing also says how many devices the
    // state counted at that moment ("insert 0 1 of 1").
    void readCountFrom(const LinkState& state) { state_ = &state; }

    void insertFoundAddress(int position, std::string_view text) override {
        std::string event = "insert " + std::to_string(position) + " " + std::string(text);
        if (state_ != nullptr) {
            event += " of " + std::to_string(state_->foundCount.load());
        }
        log_.add(event);
    }
    void setSearchProgress(int position) override {
        log_.addUnlessRepeated("progress " + std::to_string(position));
    }
    void setSearchButtonText(std::string_view text) override {
        log_.add("button " + std::string(text));
    }
    void postRefresh(RefreshMessage message) override {
        char text[32];
        std::snprintf(text, sizeof text, "refresh 0x%X", static_cast<unsigned>(message));
        log_.add(text);
    }
    void showMessage(std::string_view caption, std::string_view text) override {
        log_.add("box " + std::string(caption) + ": " + std::string(text));
        std::unique_lock guard(mutex_);
        released_.wait(guard, [&] { return !holdBoxes_ || releasedWorker_; });
    }
    void releaseWorker() override {
        {
            std::lock_guard guard(mutex_);
            releasedWorker_ = true;
        }
        released_.notify_all();
    }

  private:
    EventLog& log_;
    const bool holdBoxes_;
    const LinkState* state_ = nullptr;
    std::mutex mutex_;
    std::condition_variable released_;
    bool releasedWorker_ = false;
};

class RecordingPages : public PageReplies {
  public:
    explicit RecordingPages(EventLog& log) : log_(log) {}

    void lineParametersRead(ReplyBytes r) override { note("lineParametersRead", r); }
    void measurementSettingsRead(ReplyBytes r) override { note("measurementSettingsRead", r); }
    void processValueRead(ReplyBytes r) override { note("processValueRead", r); }
    void coldJunctionStatusRead(ReplyBytes r) override { note("coldJunctionStatusRead", r); }
    void severalDevicesAnswered() override { log_.add("severalDevicesAnswered"); }
    void polledTemperatureRead(ReplyBytes r) override { note("polledTemperatureRead", r); }
    void adcSampleRead(ReplyBytes r) override { note("adcSampleRead", r); }
    void adcZeroConfirmed(ReplyBytes r) override { note("adcZeroConfirmed", r); }
    void adcSpanConfirmed(ReplyBytes r) override { note("adcSpanConfirmed", r); }
    void excitationRead(ReplyBytes r) override { note("excitationRead", r); }
    void coldJunctionRead(ReplyBytes r) override { note("coldJunctionRead", r); }
    void excitationCalibrated(ReplyBytes r) override { note("excitationCalibrated", r); }
    void output4mAConfirmed(ReplyBytes r) override { note("output4mAConfirmed", r); }
    void output20mAConfirmed(ReplyBytes r) override { note("output20mAConfirmed", r); }
    void forcedCurrentEnded(ReplyBytes r) override { note("forcedCurrentEnded", r); }
    void testCurrentConfirmed(ReplyBytes r) override { note("testCurrentConfirmed", r); }

  private:
    void note(const char* entry, ReplyBytes reply) {
        log_.add(std::string(entry) + " " + hex(reply));
    }
    EventLog& log_;
};

// Bytes the test puts on the line, taken by the receive handler; records
// the size of every take.
class FakeSource : public ByteSource {
  public:
    static constexpr int kPort = 3;

    void push(std::span<const std::uint8_t> bytes) {
        std::lock_guard guard(mutex_);
        queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    }
    int portNumber() const override { return kPort; }
    std::size_t take(std::uint8_t* destination, std::size_t max) override {
        std::lock_guard guard(mutex_);
        const std::size_t count = std::min(max, queued_.size());
        std::copy_n(queued_.begin(), count, destination);
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count));
        takeSizes_.push_back(count);
        return count;
    }
    std::size_t waiting() override {
        std::lock_guard guard(mutex_);
        return queued_.size();
    }
    std::vector<std::size_t> takeSizes() const {
        std::lock_guard guard(mutex_);
        return takeSizes_;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<std::uint8_t> queued_;
    std::vector<std::size_t> takeSizes_;
};

}  // namespace rezuz::testing
