// The traffic window's rows as a file: aligned text columns, or CSV with a
// header line. UTF-8, as the rows are.
#pragma once

#include <string>
#include <vector>

#include "traffic_rows.h"

namespace rezuz {

// A heading line, then a line a row; times and gaps right-aligned, the
// words last and never padded. Lines end in LF.
std::string trafficText(const std::vector<TrafficRow>& rows);

// The headings, then a line a row; lines end in CRLF.
std::string trafficCsv(const std::vector<TrafficRow>& rows);

}  // namespace rezuz
