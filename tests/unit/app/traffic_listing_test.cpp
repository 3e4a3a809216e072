// What the traffic window lists, fed by a real tap: a pause holds the rows
// while the log goes on, the cap drops the oldest and says how many, and a
// clear starts afresh.
#include "traffic_listing.h"

#include <gtest/gtest.h>

#include "frames.h"

namespace rezuz {
namespace {

using enum TrafficColumns::Column;

constexpr std::int64_t kMs = 1'000'000;

struct TrafficListingTest : ::testing::Test {
    TrafficListingTest() { tap.setRecording(true); }

    // A request at origin + ms, taken by the listing at once.
    bool request(std::int64_t ms) {
        tap.record(TrafficLane::Window, TrafficDirection::Sent, readLineRequest(1), false,
                   origin + ms * kMs);
        return listing.collect(tap, origin + ms * kMs);
    }
    std::vector<std::string> times() const {
        std::vector<std::string> cells;
        for (const TrafficRow& row : listing.rows()) {
            cells.push_back(row.cells[Time]);
        }
        return cells;
    }

    TrafficTap tap;
    const std::int64_t origin = TrafficTap::now();
    TrafficListing listing{origin, /*capacity=*/3};
};

using Strings = std::vector<std::string>;

TEST_F(TrafficListingTest, APauseHoldsTheRowsWhileTheLogGoesOn) {
    ASSERT_TRUE(request(1));
    listing.rebuildRows();
    EXPECT_FALSE(listing.setPaused(true));
    EXPECT_FALSE(request(2));
    EXPECT_EQ(listing.log().entries().size(), 2u);
    EXPECT_EQ(times(), Strings{"1.0"});
    EXPECT_FALSE(listing.setPaused(true));
    ASSERT_TRUE(listing.setPaused(false));
    listing.rebuildRows();
    EXPECT_EQ(times(), (Strings{"1.0", "2.0"}));
    EXPECT_FALSE(listing.collect(tap, origin + 3 * kMs));  // nothing new
}

TEST_F(TrafficListingTest, TheCapDropsTheOldestAndSaysHowMany) {
    for (int ms = 1; ms <= 3; ++ms) {
        request(ms);
    }
    EXPECT_EQ(listing.droppedText(), "");
    request(4);
    request(5);
    listing.rebuildRows();
    EXPECT_EQ(times(), (Strings{"3.0", "4.0", "5.0"}));
    EXPECT_EQ(listing.droppedText(), "отброшено старых: 2");
}

// Rows after a clear keep the window's time base.
TEST_F(TrafficListingTest, AClearStartsAfreshOnTheSameTimeBase) {
    for (int ms = 1; ms <= 4; ++ms) {
        request(ms);
    }
    listing.clear();
    listing.rebuildRows();
    EXPECT_TRUE(listing.rows().empty());
    EXPECT_EQ(listing.droppedText(), "");
    request(7);
    listing.rebuildRows();
    EXPECT_EQ(times(), Strings{"7.0"});
    EXPECT_EQ(listing.rows()[0].cells[Gap], "");
}

}  // namespace
}  // namespace rezuz
