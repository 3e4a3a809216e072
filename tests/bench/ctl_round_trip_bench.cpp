// Request round trip of rezuz-ctl's master against a libmodbus client, side
// by side on the same line: both read register 0 of one device, in
// alternating blocks, so both see the same machine load. Prints the median
// and the mean of each. Used by scripts/bench-ctl against rezuz-sim.
//
//     ctl_round_trip_bench PATH BAUD COUNT
#include <modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "master.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    std::vector<double> micros;
    int failures = 0;
};

void add(Figures& f, Clock::time_point start, bool ok) {
    f.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    f.failures += ok ? 0 : 1;
}

bool ourBlock(const std::string& path, std::uint32_t baud, int count, Figures& f) {
    rezuz::ctl::PortSerialLine line;
    std::string error;
    if (!line.open(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    rezuz::ctl::Master master(line, {.setting = {baud, rezuz::Parity::None}, .retries = 0});
    if (!master.configure(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const rezuz::Frame request = rezuz::readTemperatureRequest(1);
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        add(f, start, master.transact(request).ok());
    }
    return true;
}

bool libmodbusBlock(const std::string& path, std::uint32_t baud, int count, Figures& f) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), static_cast<int>(baud), 'N', 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        if (ctx) {
            modbus_free(ctx);
        }
        return false;
    }
    std::uint16_t value = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        add(f, start, modbus_read_registers(ctx, 0, 1, &value) == 1);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return true;
}

void print(const char* name, Figures& f) {
    std::sort(f.micros.begin(), f.micros.end());
    double sum = 0;
    for (const double m : f.micros) {
        sum += m;
    }
    std::printf("%-10s  median %8.1f us  mean %8.1f us  p99 %8.1f us  (%zu requests, %d failed)\n",
                name, f.micros[f.micros.size() / 2], sum / f.micros.size(),
                f.micros[f.micros.size() * 99 / 100], f.micros.size(), f.failures);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PATH BAUD COUNT\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const auto baud = static_cast<std::uint32_t>(std::atoi(argv[2]));
    const int count = std::atoi(argv[3]);
    Figures ours;
    Figures theirs;
    constexpr int kBlocks = 5;
    for (int block = 0; block < kBlocks; ++block) {
        if (!ourBlock(path, baud, count / kBlocks, ours) ||
            !libmodbusBlock(path, baud, count / kBlocks, theirs)) {
            return 1;
        }
    }
    std::printf("round trip of a one-register read at %u baud:\n", baud);
    print("rezuz-ctl", ours);
    print("libmodbus", theirs);
    return 0;
}
