// Request round trip of rezuz-ctl's master on one line, any name the line
// layer opens: a pseudo-terminal, tcp:// or rfc2217://HOST:PORT. Reads
// register 0 of device 1 COUNT times and prints the median, the mean and
// the 99th percentile. Used by scripts/bench-remote, and built for Windows
// as win_round_trip for scripts/bench-win (a COM port as \\.\COM5).
//
//     line_round_trip_bench NAME BAUD COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "master_round_trip.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s NAME BAUD COUNT\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const auto baud = static_cast<std::uint32_t>(std::atoi(argv[2]));
    rezuz::bench::RoundTrips trips;
    if (!rezuz::bench::timeMasterReads(name, baud, std::atoi(argv[3]), trips)) {
        return 1;
    }
    rezuz::bench::printRoundTrips(name, trips);
    return 0;
}
