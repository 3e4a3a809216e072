// Figures of the serial port over a pseudo-terminal, in the tool's mode:
//  (a) the delay from a reply's last byte to its receive notification. The
//      port waits 100 ms of quiet to know a reply has ended; what it adds on
//      top of that is printed as the excess.
//  (b) the CPU time an open, idle port costs (all its threads together).
//  (c) how long closing takes while the event thread is in the middle of a
//      read (which could otherwise last up to 500 ms).
//
// Usage: serial_latency_bench [idle-seconds]   (default 10)
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "cn_comm.h"
#include "port_directory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// measureLatency subtracts this from each delay so only what the port adds remains: a notification
// 103.4 ms after the write reads as 3.4 ms of excess.
constexpr auto kReadInterval = 100ms;
// With 40 sorted samples, the median printed is element 20 and p90 is element 36.
constexpr int kReplies = 40;
// These flags are the mode labelled "(7)" in the idle figures; the polled comparison in main drops
// only the overlapped flag.
constexpr std::uint32_t kToolModes = rezuz::CnComm::ModeEventThread |
                                     rezuz::CnComm::ModeOverlapped |
                                     rezuz::CnComm::ModeReceiveBuffer;

// Notes the time of each receive notification.
class TimingOwner : public rezuz::CommOwner {
  public:
    bool IsAlive() override { return true; }
    // Only receive notifications are timed; the time is stored under the lock and every waiter is
    // woken.
    void Post(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
        if (message != rezuz::kCommReceive)
            return;
        std::lock_guard guard(lock_);
        times_.push_back(Clock::now());
        arrived_.notify_all();
    }
    // Synchronous notifications go through Post, so they are timed the same way.
    void Send(std::uint32_t message, std::uintptr_t w, std::intptr_t l) override {
        Post(message, w, l);
    }

    // Times accumulate and are never cleared, so count is the running total and the 1-based count
    // picks the matching entry: reply 3 waits for three notifications and reads times_[2]. Gives
    // false if they have not all arrived within 5 s.
    bool WaitFor(std::size_t count, Clock::time_point& at) {
        std::unique_lock guard(lock_);
        if (!arrived_.wait_for(guard, 5s, [&] { return times_.size() >= count; }))
            return false;
        at = times_[count - 1];
        return true;
    }

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Clock::time_point> times_;
};

// The process CPU clock sums every thread, which is why (b) covers the port's threads together.
double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The slave's name is turned into a port number through PortDirectory; a number of 0 or less
// counts as failure. main closes both ends when done.
bool openPty(int& master, int& slave, int& number) {
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;
    number = rezuz::PortDirectory::instance().numberFor(name);
    return number > 0;
}

int measureLatency(int master, int number) {
    TimingOwner owner;
    rezuz::CnComm port;
    port.ownerWindow = &owner;
    port.modeFlags = kToolModes;
    if (!port.OpenPort(number)) {
        std::fprintf(stderr, "cannot open the pty\n");
        return 1;
    }
    const std::uint8_t reply[] = {0x01, 0x03, 0x06, 0x00, 0x01, 0x00, 0x04, 0x00, 0x03, 0x3C, 0x7A};
    std::vector<double> excess;
    for (int i = 1; i <= kReplies; ++i) {
        // The pty write returns at once, so the time just before it is taken as the time of the
        // reply's last byte.
        const Clock::time_point lastByte = Clock::now();
        if (::write(master, reply, sizeof reply) != static_cast<ssize_t>(sizeof reply))
            return 1;
        Clock::time_point notified;
        if (!owner.WaitFor(static_cast<std::size_t>(i), notified)) {
            std::fprintf(stderr, "reply %d was never announced\n", i);
            return 1;
        }
        excess.push_back(ms(notified - lastByte) - ms(kReadInterval));
        {
            // Emptying the buffer under its lock leaves it empty before the next reply is written.
            std::lock_guard guard(port.receiveBuffer.lock);
            port.receiveBuffer.Take(nullptr, port.receiveBuffer.size());
        }
        // The 20 ms pause keeps one reply's write apart from the next.
        std::this_thread::sleep_for(20ms);
    }
    std::sort(excess.begin(), excess.end());
    std::printf("(a) last byte -> receive notification, %d replies of %zu bytes\n", kReplies,
                sizeof reply);
    std::printf(
        "    excess over the %lld ms read interval: min %.2f ms, median %.2f ms, "
        "p90 %.2f ms, max %.2f ms\n",
        static_cast<long long>(kReadInterval.count()), excess.front(), excess[excess.size() / 2],
        excess[excess.size() * 9 / 10], excess.back());
    return 0;
}

int measureIdle(int number, std::uint32_t modes, const char* name, int seconds) {
    rezuz::CnComm port;
    TimingOwner owner;
    port.ownerWindow = &owner;
    port.modeFlags = modes;
    if (!port.OpenPort(number))
        return 1;
    // The counters and CPU time are read only after this settling pause, so start-up work is left
    // out of the figures.
    std::this_thread::sleep_for(200ms);  // let the threads reach their waits
    const std::uint64_t passes = port.loopPasses;
    const std::uint64_t waits = port.eventWaits;
    const double cpuBefore = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpuSeconds() - cpuBefore;
    // The percentage is CPU time over wall time: 0.010 s of CPU in 10 s prints 10.000 ms and
    // 0.1000 %.
    std::printf(
        "(b) open idle port, %s, %d s: CPU %.3f ms (%.4f %%), loop passes %llu, "
        "event waits %llu\n",
        name, seconds, cpu * 1e3, cpu * 100.0 / seconds,
        static_cast<unsigned long long>(port.loopPasses - passes),
        static_cast<unsigned long long>(port.eventWaits - waits));
    port.ClosePort(500);
    return 0;
}

int measureCloseDuringRead(int master, int number) {
    constexpr int kCloses = 20;
    std::vector<double> took;
    for (int i = 0; i < kCloses; ++i) {
        rezuz::CnComm port;
        port.modeFlags = kToolModes;
        if (!port.OpenPort(number))
            return 1;
        // A single byte is enough to start the read that the close is meant to interrupt.
        const std::uint8_t first = 0x01;
        if (::write(master, &first, 1) != 1)
            return 1;
        // The fill holds the receive buffer's lock for the whole read.
        const Clock::time_point giveUp = Clock::now() + 5s;
        // A successful try_lock means no read is running yet, so the lock is released and tried
        // again every 100 µs; the loop ends once the lock is busy.
        while (port.receiveBuffer.lock.try_lock()) {
            port.receiveBuffer.lock.unlock();
            if (Clock::now() > giveUp)
                return 1;
            std::this_thread::sleep_for(100us);
        }
        // Timing starts only once the read is known to be in progress.
        const Clock::time_point start = Clock::now();
        port.ClosePort(500);
        took.push_back(ms(Clock::now() - start));
    }
    std::sort(took.begin(), took.end());
    std::printf("(c) close while a read is in progress, %d closes: median %.2f ms, max %.2f ms\n",
                kCloses, took[took.size() / 2], took.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for a non-number, which std::max raises to 1 second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    int master = -1;
    int slave = -1;
    int number = -1;
    if (!openPty(master, slave, number)) {
        std::fprintf(stderr, "no pty\n");
        return 1;
    }
    // The measurements run in order, each only while the one before returned 0; the first nonzero
    // status becomes the exit code.
    int status = measureLatency(master, number);
    if (status == 0)
        status = measureIdle(number, kToolModes, "the tool's mode (7)", seconds);
    if (status == 0) {
        const std::uint32_t polled =
            rezuz::CnComm::ModeEventThread | rezuz::CnComm::ModeReceiveBuffer;
        status = measureIdle(number, polled, "polled loop (5), for comparison", seconds);
    }
    if (status == 0)
        status = measureCloseDuringRead(master, number);
    ::close(slave);
    ::close(master);
    return status;
}
