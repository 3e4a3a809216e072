// Request round trip of rezuz-ctl's master on a COM port: the loop of
// tests/bench/ctl_round_trip_bench (its rezuz-ctl half), built for Windows
// and run under wine by scripts/bench-win against rezuz-sim on a mapped pty.
//
//     win_round_trip PORT BAUD COUNT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "master.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: win_round_trip PORT BAUD COUNT\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const std::string path = std::string("\\\\.\\") + argv[1];
    const auto baud = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const int count = std::atoi(argv[3]);

    rezuz::ctl::PortSerialLine line;
    std::string error;
    if (!line.open(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    rezuz::ctl::Master master(line, {.setting = {baud, rezuz::Parity::None}, .retries = 0});
    if (!master.configure(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const rezuz::Frame request = rezuz::readTemperatureRequest(1);
    std::vector<double> micros;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        failures += master.transact(request).ok() ? 0 : 1;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) {
        sum += m;
    }
    std::printf(
        "rezuz-ctl.exe under wine  median %8.1f us  mean %8.1f us  p99 %8.1f us  "
        "(%d requests, %d failed)\n",
        micros[micros.size() / 2], sum / static_cast<double>(micros.size()),
        micros[micros.size() * 99 / 100], count, failures);
    return failures == 0 ? 0 : 1;
}
