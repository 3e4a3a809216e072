#include <signal.h>

#include "stop_signals.h"

namespace rezuz::ctl {
namespace {

std::atomic<bool>* stopFlag = nullptr;

void onStopSignal(int) {
    stopFlag->store(true);
}

}  // namespace

void catchStopSignals(std::atomic<bool>& stop) {
    stopFlag = &stop;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGHUP too: a closed terminal must not leave a command half done.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace rezuz::ctl
