// What the traffic window lists, without a toolkit: the log of the tap's
// records (at most `capacity` entries, the oldest dropped and counted), the
// rows shown, pause and folding, and the saved forms of those rows.
//
// Every row is timed from one time base, fixed when the listing is made,
// so a row's time never changes. While paused, records still go into the
// log; the rows stay as they were until the pause ends. The host owns the
// clock that collects and shows the rows: collect() says when the rows are
// to be built again, and rebuildRows() does it, so that a host can announce
// the change around it. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "traffic_log.h"
#include "traffic_rows.h"

namespace rezuz {

class TrafficListing {
  public:
    explicit TrafficListing(std::int64_t origin,
                            std::size_t capacity = TrafficLog::kDefaultCapacity)
        : origin_(origin), log_(capacity) {}

    // Takes what the tap holds at `now` (TrafficTap's clock). True when
    // the rows are to be built again: something came and no pause holds.
    bool collect(TrafficTap& tap, std::int64_t now);
    // True when the rows are to be built again: the pause ended.
    bool setPaused(bool paused);
    bool paused() const { return paused_; }
    // The rows are to be built again after either of these.
    void setFoldSearch(bool fold) { fold_ = fold; }
    bool foldSearch() const { return fold_; }
    void clear() { log_.clear(); }

    void rebuildRows() { rows_ = trafficRows(log_.entries(), origin_, fold_); }

    const std::vector<TrafficRow>& rows() const { return rows_; }
    const TrafficLog& log() const { return log_; }
    // "отброшено старых: N", or empty while nothing was dropped.
    std::string droppedText() const;

  private:
    const std::int64_t origin_;
    TrafficLog log_;
    std::vector<TrafficRow> rows_;
    bool paused_ = false;
    bool fold_ = true;
};

}  // namespace rezuz
