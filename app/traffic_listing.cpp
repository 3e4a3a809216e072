/*
 * Wraps the log for the window, telling the host when rebuildRows is due and wording the drop
 * count.
 */
#include "traffic_listing.h"

namespace rezuz {

bool TrafficListing::collect(TrafficTap& tap, std::int64_t now) {
    // Log first, so records still arrive while paused.
    return log_.collect(tap, now) && !paused_;
}

bool TrafficListing::setPaused(bool paused) {
    const bool resumed = paused_ && !paused;
    paused_ = paused;
    return resumed;
}

std::string TrafficListing::droppedText() const {
    return log_.dropped() == 0 ? std::string()
                               : "отброшено старых: " + std::to_string(log_.dropped());
}

}  // namespace rezuz
