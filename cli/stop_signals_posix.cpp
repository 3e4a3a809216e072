/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP, replacing each signal's previous
 * disposition.
 */
#include <csignal>
#include <initializer_list>

#include "stop_signals.h"

namespace rezuz::ctl {

void catchStopSignals(void (*handler)(int)) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, handler);
    }
}

}  // namespace rezuz::ctl
