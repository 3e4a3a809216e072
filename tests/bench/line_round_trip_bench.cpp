// Request round trip of rezuz-ctl's master on one line, any name the line
// layer opens: a pseudo-terminal, tcp:// or rfc2217://HOST:PORT. Reads
// register 0 of device 1 COUNT times and prints the median, the mean and
// the 99th percentile. Used by scripts/bench-remote.
//
//     line_round_trip_bench NAME BAUD COUNT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "master.h"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NAME BAUD COUNT\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const auto baud = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const int count = std::atoi(argv[3]);
    rezuz::ctl::PortSerialLine line;
    std::string error;
    if (!line.open(name, error)) {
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
    const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / micros.size();
    std::printf("%-34s median %8.1f us  mean %8.1f us  p99 %8.1f us  (%d requests, %d failed)\n",
                name.c_str(), micros[micros.size() / 2], mean, micros[micros.size() * 99 / 100],
                count, failures);
    return 0;
}
