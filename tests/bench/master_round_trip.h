// Timing rezuz-ctl's master on a line: one-register reads of device 1, each
// timed from request to reply, and the figures a benchmark prints of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "master.h"

namespace rezuz::bench {

using Clock = std::chrono::steady_clock;

struct RoundTrips {
    std::vector<double> micros;
    int failures = 0;

    void add(Clock::time_point start, bool ok) {
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        failures += ok ? 0 : 1;
    }
};

// Opens the line by name, sets baud 8N1 and times count reads; false, with
// the reason on stderr, when the line does not open.
inline bool timeMasterReads(const std::string& name, std::uint32_t baud, int count,
                            RoundTrips& trips) {
    ctl::PortSerialLine line;
    std::string error;
    if (!line.open(name, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    ctl::Master master(line, {.setting = {baud, Parity::None}, .retries = 0});
    if (!master.configure(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const Frame request = readTemperatureRequest(1);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        trips.add(start, master.transact(request).ok());
    }
    return true;
}

// "NAME  median … us  mean … us  p99 … us  (N requests, F failed)"
inline void printRoundTrips(const std::string& name, RoundTrips& trips) {
    std::vector<double>& micros = trips.micros;
    if (micros.empty()) {
        std::printf("%s  no requests\n", name.c_str());
        return;
    }
    std::sort(micros.begin(), micros.end());
    const double mean =
        std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    std::printf("%-10s  median %8.1f us  mean %8.1f us  p99 %8.1f us  (%zu requests, %d failed)\n",
                name.c_str(), micros[micros.size() / 2], mean, micros[micros.size() * 99 / 100],
                micros.size(), trips.failures);
}

}  // namespace rezuz::bench
