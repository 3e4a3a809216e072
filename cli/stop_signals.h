// The signals that ask rezuz-ctl to stop: Ctrl-C, a polite kill, and on
// POSIX the hang-up of a closed terminal. Each lets the current step end
// safely instead of killing the program mid-write.
#pragma once

namespace rezuz::ctl {

void catchStopSignals(void (*handler)(int));

}  // namespace rezuz::ctl
