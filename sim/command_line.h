// The rezuz-sim command line: what it accepts and the help text. Parsing is
// kept apart from main() so every refusal can be tested.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator.h"

namespace rezuz::sim {

struct CommandLine {
    std::vector<std::uint8_t> addresses{1};
    std::string link;          // a symbolic link made to point at the pseudo-terminal
    std::string serialDevice;  // serve this device instead of a pseudo-terminal
    std::string listen;        // HOST:PORT: serve raw TCP clients instead
    LineSettings line{9600, Parity::None};
    bool locked = true;
    std::chrono::microseconds responseDelay = kDefaultResponseDelay;
    std::map<std::uint8_t, std::chrono::microseconds> deviceDelays;
    bool pacing = false;
    std::uint64_t seed = 1;
    std::vector<FaultRule> faults;
    std::optional<std::chrono::milliseconds> vanishAfter;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct CommandLineResult {
    std::optional<CommandLine> commandLine;
    std::string error;  // set when commandLine is empty
};

// `arguments` excludes the program name.
CommandLineResult parseCommandLine(std::span<const std::string_view> arguments);

// One --faults list, e.g. "split=150@5,noise=16%25,mute@9"; adds its rules
// (and a vanish time) to `into`. Returns an error text, or empty.
std::string parseFaults(std::string_view list, CommandLine& into);

extern const std::string_view kUsage;

}  // namespace rezuz::sim
