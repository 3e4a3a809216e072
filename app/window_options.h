// What the window is started with, whichever host shows it, and the texts
// of its command line.
#pragma once

#include <chrono>
#include <string_view>

#include "link_worker.h"

namespace rezuz {

struct WindowOptions {
    LinkPacing pacing;                               // the worker's probe and pass times
    std::chrono::milliseconds pollInterval{300};     // timer 1
    std::chrono::milliseconds statusInterval{1000};  // timer 2
    // The "Сервис" branch of the tree, which shows the calibration pages;
    // without it they stay hidden.
    bool serviceMode = false;
};

inline constexpr std::string_view kWindowPurpose =
    "Configures RS-485 temperature transmitters over a serial port.";
inline constexpr std::string_view kServiceOption = "service";
inline constexpr std::string_view kServiceOptionHelp =
    "Adds the \"Сервис\" branch to the tree, with the calibration of the ADC, of the excitation "
    "current and cold junction, and of the current-loop output.";

}  // namespace rezuz
