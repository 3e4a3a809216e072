// What the port directory does alike on every platform; the scan and the
// probe live in port_directory_<platform>.cpp.
#include "port_directory.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace rezuz {

PortDirectory::PortDirectory(std::vector<std::string> patterns, std::string byIdDir)
    : patterns_(std::move(patterns)), byIdDir_(std::move(byIdDir)) {}

PortDirectory& PortDirectory::instance() {
    // Built on the first call with the default patterns and by-id directory; C++ makes that first
    // construction thread-safe.
    static PortDirectory directory;
    return directory;
}

std::vector<PortListItem> PortDirectory::Probe() {
    // Does the same scan and probes as ProbeWithSkipped and drops the skipped list.
    return ProbeWithSkipped().items;
}

bool PortDirectory::NaturalLess(const std::string& a, const std::string& b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd]))
                ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd]))
                ++jEnd;
            // Compare by value: strip leading zeros, then length, then digits.
            std::string_view x(a.data() + i, iEnd - i);
            std::string_view y(b.data() + j, jEnd - j);
            // For an all-zero run, find_first_not_of gives npos, and the min clamps it to size:
            // "000" becomes empty, the same as "0".
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            // Once zeros are stripped, the shorter run has the smaller value: "9" < "10".
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = iEnd;
            j = jEnd;
        } else {
            // A letter against a letter or a digit compares by char value.
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // The name that ran out first is less. Both running out gives false, so "ttyS01" and "ttyS1"
    // rank equal.
    return a.size() - i < b.size() - j;
}

}  // namespace rezuz
