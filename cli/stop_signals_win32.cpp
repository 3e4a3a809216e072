#include <csignal>
#include <initializer_list>

#include "stop_signals.h"

namespace rezuz::ctl {

// A closed console window ends the process without a signal the C runtime
// passes on; Ctrl-C and Ctrl-Break arrive as SIGINT and SIGBREAK.
void catchStopSignals(void (*handler)(int)) {
    for (const int signal : {SIGINT, SIGTERM, SIGBREAK}) {
        std::signal(signal, handler);
    }
}

}  // namespace rezuz::ctl
