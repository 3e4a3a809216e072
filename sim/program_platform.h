// What rezuz-sim as a program asks of the system, one file per platform.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace rezuz::sim::program {

// Takes SIGINT and SIGTERM (Ctrl-C, Ctrl-Break, closing the console on
// Windows) for WaitForStop; call before any thread starts.
void CatchStopSignals();
// True when a stop signal came within `timeout`.
bool WaitForStop(std::chrono::milliseconds timeout);
// The broken-down local time of `seconds`.
void LocalTime(std::time_t seconds, std::tm& local);
// Makes `link` a symbolic link to `target`, replacing a stale link from an
// earlier run but never a file that is not a link; false with a message on
// stderr.
bool MakeLink(const std::string& target, const std::string& link);
void RemoveLink(const std::string& link);

}  // namespace rezuz::sim::program
