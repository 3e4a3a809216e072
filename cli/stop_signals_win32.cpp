#include <csignal>

#include "stop_signals.h"

namespace rezuz::ctl {
namespace {

std::atomic<bool>* stopFlag = nullptr;

void onStopSignal(int signal) {
    stopFlag->store(true);
    // The C runtime resets a handler to the default once it has run.
    std::signal(signal, onStopSignal);
}

}  // namespace

void catchStopSignals(std::atomic<bool>& stop) {
    stopFlag = &stop;
    for (const int signal : {SIGINT, SIGBREAK, SIGTERM}) {
        std::signal(signal, onStopSignal);
    }
}

}  // namespace rezuz::ctl
