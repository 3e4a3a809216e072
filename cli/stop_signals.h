// The signals that ask rezuz-ctl to stop: the flag is set, and each command
// ends at its next request, closes the port and says so.
#pragma once

#include <atomic>

namespace rezuz::ctl {

// Ctrl-C, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break and SIGTERM on
// Windows. `stop` must outlive the program's run.
void catchStopSignals(std::atomic<bool>& stop);

}  // namespace rezuz::ctl
