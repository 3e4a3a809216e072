// The traffic window's rows, as every host shows them: time (ms since the
// window's time base), gap to the row before, direction, address, bytes in
// hex and the frame in words. A marked row where the port was opened; with
// folding, the probes of one sweep of the bus search and whatever answered
// them make one row.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "traffic_log.h"

namespace rezuz {

// A scope for the column names, which a host's table may take on too.
struct TrafficColumns {
    enum Column { Time, Gap, Direction, Address, Hex, Meaning, ColumnCount };
};

// The column headings, in column order.
extern const std::array<const char*, TrafficColumns::ColumnCount> kTrafficHeadings;

struct TrafficRow {
    std::array<std::string, TrafficColumns::ColumnCount> cells;
    bool marked = false;  // not traffic: the port was opened here
};

// entries as rows; `origin` is the time base (TrafficTap's clock) every
// row's time counts from.
std::vector<TrafficRow> trafficRows(const std::deque<TrafficEntry>& entries, std::int64_t origin,
                                    bool foldSearch);

}  // namespace rezuz
