/*
 * Builds the traffic window's rows in one pass: trafficRows feeds each log entry in order to a
 * RowBuilder and collects its rows at the end. With folding, probes and whatever is received while
 * a sweep is open go into that sweep's single row. That row's address range and summary are
 * written only when the sweep ends. Every other entry gets a row of its own.
 */
#include "traffic_rows.h"

#include <optional>

#include "frame_words.h"
#include "plain_text.h"

namespace rezuz {

const std::array<const char*, TrafficColumns::ColumnCount> kTrafficHeadings = {
    "Время, мс", "Пауза, мс", "Напр.", "Адрес", "Байты", "Значение"};

namespace {

using enum TrafficColumns::Column;

constexpr char kPortOpened[] = "— порт открыт —";

// Two uppercase hex digits a byte, spaced: {0x01, 0xAF} gives "01 AF"; no bytes give an empty
// string.
std::string hexText(const Frame& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// One row per sweep of the bus search: its probes and whatever answered.
struct Sweep {
    // Index into rows_ of the sweep's row, which endSweep fills in.
    std::size_t row = 0;
    int firstProbe = 0;
    int lastProbe = 0;
    int probes = 0;
    std::string found;  // the addresses that answered, ", " between
    int scraps = 0;

    std::string meaning() const {
        std::string text = "поиск: " + std::to_string(probes) + " запр.";
        text += found.empty() ? ", ответов нет" : ", ответили: " + found;
        if (scraps > 0) {
            text += ", обрывков / шума: " + std::to_string(scraps);
        }
        return text;
    }
};

class RowBuilder {
  public:
    RowBuilder(std::int64_t origin, bool fold) : origin_(origin), fold_(fold) {}

    void add(const TrafficEntry& entry) {
        if (entry.kind == TrafficEntry::Kind::PortOpened) {
            addPortOpened(entry);
        } else if (!(fold_ && foldIn(entry))) {
            addFrame(entry);
        }
        // Updated for folded entries too, so the next row's gap counts from the last entry of any
        // kind.
        previous_ = entry.nanos;
    }

    std::vector<TrafficRow> finish() {
        endSweep();
        return std::move(rows_);
    }

  private:
    TrafficRow& startRow(const TrafficEntry& entry) {
        TrafficRow& row = rows_.emplace_back();
        row.cells[Time] = millisecondsText(entry.nanos - origin_);
        // The first row of a build has no gap.
        row.cells[Gap] = previous_ ? millisecondsText(entry.nanos - *previous_) : std::string();
        row.cells[Direction] = entry.direction == TrafficDirection::Sent ? "→" : "←";
        return row;
    }

    void addPortOpened(const TrafficEntry& entry) {
        // An open sweep is closed first, so a port opening ends it.
        endSweep();
        TrafficRow& row = startRow(entry);
        row.marked = true;
        row.cells[Direction].clear();
        row.cells[Meaning] = kPortOpened;
    }

    // A probe, or what a probe brought, goes into the sweep's row.
    bool foldIn(const TrafficEntry& entry) {
        const bool sent = entry.direction == TrafficDirection::Sent;
        // A sent probe with at least one byte takes its first byte as the address; a probe with no
        // bytes is not folded and becomes a frame row.
        if (sent && entry.probe && !entry.bytes.empty()) {
            const int address = entry.bytes[0];
            // Addresses that stop climbing begin a new sweep: probes to 1, 2, 3, then 1 again make
            // two rows, the first with the range "1..3".
            if (!sweep_ || address <= sweep_->lastProbe) {
                endSweep();
                startRow(entry);
                sweep_.emplace();
                sweep_->row = rows_.size() - 1;
                sweep_->firstProbe = address;
            }
            sweep_->lastProbe = address;
            ++sweep_->probes;
            return true;
        }
        // Anything received while a sweep is open is folded: a Frame entry with an address adds
        // that address to found, and everything else counts as a scrap. A sent non-probe falls
        // through to addFrame, which ends the sweep.
        if (sweep_ && !sent) {
            const auto address = frameAddress(entry.bytes);
            if (entry.kind == TrafficEntry::Kind::Frame && address) {
                sweep_->found += (sweep_->found.empty() ? "" : ", ") + std::to_string(*address);
            } else {
                ++sweep_->scraps;
            }
            return true;
        }
        return false;
    }

    void addFrame(const TrafficEntry& entry) {
        endSweep();
        const bool sent = entry.direction == TrafficDirection::Sent;
        TrafficRow& row = startRow(entry);
        if (const auto address = frameAddress(entry.bytes)) {
            row.cells[Address] = std::to_string(*address);
        }
        row.cells[Hex] = hexText(entry.bytes);
        // Replies are worded against the last sent frame, which only sent entries update.
        row.cells[Meaning] = sent ? describeFrameRu(entry.bytes, FrameDirection::Request)
                                  : describeFrameRu(entry.bytes, FrameDirection::Reply, lastSent_);
        if (sent) {
            lastSent_ = entry.bytes;
        }
    }

    void endSweep() {
        if (sweep_) {
            auto& cells = rows_[sweep_->row].cells;
            cells[Address] =
                std::to_string(sweep_->firstProbe) + ".." + std::to_string(sweep_->lastProbe);
            cells[Meaning] = sweep_->meaning();
            sweep_.reset();
        }
    }

    std::int64_t origin_;
    bool fold_;
    std::vector<TrafficRow> rows_;
    std::optional<Sweep> sweep_;
    std::optional<std::int64_t> previous_;
    // The frame a received one answers, so that acknowledgements of
    // service writes are worded as such.
    Frame lastSent_;
};

}  // namespace

std::vector<TrafficRow> trafficRows(const std::deque<TrafficEntry>& entries, std::int64_t origin,
                                    bool foldSearch) {
    RowBuilder builder(origin, foldSearch);
    for (const TrafficEntry& entry : entries) {
        builder.add(entry);
    }
    return builder.finish();
}

}  // namespace rezuz
