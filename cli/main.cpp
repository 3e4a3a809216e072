// rezuz-ctl: see ctl.h.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ctl.h"
#include "stop_signals.h"

namespace {
// Set by the signal handler and read through env.stop.
std::atomic<bool> stopRequested{false};
void onSignal(int) {
    stopRequested = true;
}
}  // namespace

int main(int argc, char** argv) {
    rezuz::ctl::catchStopSignals(onSignal);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    rezuz::ctl::Environment env{std::cout, std::cerr};
    env.errIsTerminal = ::isatty(STDERR_FILENO) != 0;
    env.outIsTerminal = ::isatty(STDOUT_FILENO) != 0;
    // The unlock code is taken from the environment and left unset when the variable is absent.
    if (const char* code = std::getenv("REZUZ_UNLOCK_CODE")) {
        env.unlockCode = code;
    }
    env.stop = &stopRequested;
    return rezuz::ctl::run(arguments, env);
}
