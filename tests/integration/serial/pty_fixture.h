// What the serial tests share: a pseudo-terminal standing in for the bus, an
// owner window that records what the port posts, and a wait for a condition
// with a generous deadline (the tests never sleep and hope).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cn_comm.h"
#include "comm_owner.h"
#include "port_directory.h"

namespace rezuz::test {

using namespace std::chrono_literals;

inline constexpr auto kDeadline = 10s;

// Polls cond every millisecond until it holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds deadline = kDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A pty pair. The master side is the far end of the line (the bus). Like the
// simulator, the fixture also keeps a descriptor of its own on the slave side
// open, which is where it reads the settings the port applied.
class PtyPair {
  public:
    PtyPair() {
        char name[128] = {};
        if (::openpty(&master_, &slaveHeld_, name, nullptr, nullptr) == 0) {
            path_ = name;
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
        number_ = PortDirectory::instance().numberFor(path_);
    }
    ~PtyPair() {
        CloseMaster();
        if (slaveHeld_ >= 0)
            ::close(slaveHeld_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && number_ > 0; }
    int number() const { return number_; }
    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slaveHeld() const { return slaveHeld_; }

    // The far side goes away (a pulled adapter): the slave hangs up.
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    void Send(const std::vector<std::uint8_t>& bytes) const {
        [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    }

    // Reads from the far side until `count` bytes came or the deadline passed.
    std::vector<std::uint8_t> Receive(std::size_t count,
                                      std::chrono::milliseconds deadline = kDeadline) const {
        std::vector<std::uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                std::uint8_t buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0)
                    got.insert(got.end(), buffer, buffer + n);
            }
        }
        return got;
    }

  private:
    int master_ = -1;
    int slaveHeld_ = -1;
    std::string path_;
    int number_ = -1;
};

struct Posted {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// An owner window that records every notification.
class RecordingOwner : public CommOwner {
  public:
    bool IsAlive() override { return alive; }
    void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard guard(lock_);
        posted_.push_back({message, wParam, lParam});
    }
    void Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        Post(message, wParam, lParam);
    }

    std::vector<Posted> all() const {
        std::lock_guard guard(lock_);
        return posted_;
    }
    std::size_t count(std::uint32_t message) const {
        std::lock_guard guard(lock_);
        std::size_t n = 0;
        for (const Posted& p : posted_)
            n += p.message == message;
        return n;
    }
    bool waitFor(std::uint32_t message, std::size_t atLeast = 1) const {
        return waitUntil([&] { return count(message) >= atLeast; });
    }

    std::atomic<bool> alive{true};

  private:
    mutable std::mutex lock_;
    std::vector<Posted> posted_;
};

// Takes everything the port collected so far.
inline std::vector<std::uint8_t> takeReceived(CnComm& port) {
    std::lock_guard guard(port.receiveBuffer.lock);
    std::vector<std::uint8_t> bytes(port.receiveBuffer.size());
    port.receiveBuffer.Take(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

inline std::uint32_t receivedSize(CnComm& port) {
    return port.receiveBuffer.Size();
}

}  // namespace rezuz::test
