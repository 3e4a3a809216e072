/*
 * Turns traffic rows into two export formats: aligned plain text and CSV, each starting with the
 * heading row. For text, each column's width is the largest characterCount over the heading and
 * every row. textLine pads each cell to that width and separates cells with two spaces. The
 * columns up to Gap are right-aligned, the rest left-aligned, and the last column is never padded.
 * CSV lines are built by csvLine from the same cells.
 */
#include "traffic_export.h"

#include <algorithm>

#include "csv.h"
#include "plain_text.h"

namespace rezuz {

namespace {

using enum TrafficColumns::Column;
using Cells = std::array<std::string, ColumnCount>;

Cells headings() {
    Cells cells;
    std::copy(kTrafficHeadings.begin(), kTrafficHeadings.end(), cells.begin());
    return cells;
}

std::string padded(const std::string& text, std::size_t width, bool right) {
    // min keeps the subtraction from wrapping: "ab" in a column 5 wide gets 3 spaces, and a wider
    // text gets none.
    const std::string fill(width - std::min(width, characterCount(text)), ' ');
    return right ? fill + text : text + fill;
}

std::string textLine(const Cells& cells, const std::array<std::size_t, ColumnCount>& widths) {
    std::string line;
    for (int c = 0; c < ColumnCount; ++c) {
        // The last column is neither padded nor followed by a separator.
        line += c + 1 == ColumnCount ? cells[c] : padded(cells[c], widths[c], c <= Gap) + "  ";
    }
    // Empty cells at the end leave no trailing blanks.
    line.erase(line.find_last_not_of(' ') + 1);
    return line + '\n';
}

}  // namespace

std::string trafficText(const std::vector<TrafficRow>& rows) {
    const Cells heading = headings();
    std::array<std::size_t, ColumnCount> widths{};
    for (int c = 0; c < ColumnCount; ++c) {
        // Widths start from the heading, so an empty row list still gives aligned headings.
        widths[c] = characterCount(heading[c]);
        for (const TrafficRow& row : rows) {
            widths[c] = std::max(widths[c], characterCount(row.cells[c]));
        }
    }
    std::string text = textLine(heading, widths);
    for (const TrafficRow& row : rows) {
        text += textLine(row.cells, widths);
    }
    return text;
}

std::string trafficCsv(const std::vector<TrafficRow>& rows) {
    const Cells heading = headings();
    std::string csv = csvLine({heading.begin(), heading.end()});
    for (const TrafficRow& row : rows) {
        csv += csvLine({row.cells.begin(), row.cells.end()});
    }
    return csv;
}

}  // namespace rezuz
