/*
 * Provides the program's system calls on POSIX. SIGINT and SIGTERM are blocked in the main thread
 * before any other thread starts, so every thread inherits the mask. They are then taken
 * synchronously by sigtimedwait in WaitForStop instead of by a handler. Local time comes from
 * localtime_r, and the link is made with lstat, unlink and symlink.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "program_platform.h"

namespace rezuz::sim::program {
namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

// Blocked in every thread (the threads inherit the mask), so only
// sigtimedwait in WaitForStop sees them.
void CatchStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WaitForStop(std::chrono::milliseconds timeout) {
    const sigset_t set = stopSignals();
    // The milliseconds are split into seconds and nanoseconds; for example, 1500 ms gives {1,
    // 500000000}.
    const timespec interval{static_cast<time_t>(timeout.count() / 1000),
                            static_cast<long>(timeout.count() % 1000) * 1'000'000};
    // sigtimedwait returns the signal number when one arrives and -1 on a timeout or interruption,
    // so only a delivered stop signal yields true.
    return sigtimedwait(&set, nullptr, &interval) > 0;
}

void LocalTime(std::time_t seconds, std::tm& local) {
    localtime_r(&seconds, &local);
}

bool MakeLink(const std::string& target, const std::string& link) {
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "rezuz-sim: %s exists and is not a symbolic link\n", link.c_str());
            return false;
        }
        // The old link's result is not checked; if it could not be removed, symlink fails below
        // and reports why.
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "rezuz-sim: cannot make the link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link) {
    unlink(link.c_str());
}

}  // namespace rezuz::sim::program
