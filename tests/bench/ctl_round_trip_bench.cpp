// Request round trip of rezuz-ctl's master against a libmodbus client, side
// by side on the same line: both read register 0 of one device, in
// alternating blocks, so both see the same machine load. Prints the median
// and the mean of each. Used by scripts/bench-ctl against rezuz-sim.
//
//     ctl_round_trip_bench PATH BAUD COUNT
#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "master_round_trip.h"

namespace {

using rezuz::bench::Clock;
using rezuz::bench::RoundTrips;

bool libmodbusBlock(const std::string& path, std::uint32_t baud, int count, RoundTrips& trips) {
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
        trips.add(start, modbus_read_registers(ctx, 0, 1, &value) == 1);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return true;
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
    RoundTrips ours;
    RoundTrips theirs;
    constexpr int kBlocks = 5;
    for (int block = 0; block < kBlocks; ++block) {
        if (!rezuz::bench::timeMasterReads(path, baud, count / kBlocks, ours) ||
            !libmodbusBlock(path, baud, count / kBlocks, theirs)) {
            return 1;
        }
    }
    std::printf("round trip of a one-register read at %u baud:\n", baud);
    rezuz::bench::printRoundTrips("rezuz-ctl", ours);
    rezuz::bench::printRoundTrips("libmodbus", theirs);
    return 0;
}
