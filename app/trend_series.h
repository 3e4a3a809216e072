// The trend's samples, without a toolkit: the temperatures the pages show,
// kept from the start of the log on, one series per source (the status
// check's PV and cold junction, each polled device), at most kMaxSamples
// each with the oldest dropped first. A host plots the last kViewSeconds
// (view()) and saves every kept sample as CSV. Window thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "page_host.h"

namespace rezuz {

struct TrendSample {
    double seconds;  // since the log started
    double degrees;
};

// What a plot of the last kViewSeconds shows: the time axis and the
// temperature axis.
struct TrendView {
    double fromSeconds = 0;
    double toSeconds = 0;
    double lowDegrees = 0;
    double highDegrees = 0;
};

class TrendSeries {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxSamples = 20000;
    static constexpr double kViewSeconds = 300;

    struct Series {
        TrendSource source;
        std::uint8_t address;
        std::string name;  // "PV", "ХС", "адрес 5"
        std::deque<TrendSample> samples;
    };

    explicit TrendSeries(Clock::time_point start = Clock::now()) : start_(start) {}

    // Adds a sample taken at `at`; returns the index of its series, which a
    // first sample of a source adds at the end.
    std::size_t add(TrendSource source, std::uint8_t address, double degrees,
                    Clock::time_point at = Clock::now());

    const std::vector<Series>& series() const { return series_; }
    // A series by its name, or nullptr.
    const Series* find(std::string_view name) const;

    // The last kViewSeconds up to the newest sample: at least a minute of
    // time, and the temperatures in view with a degree to spare, in whole
    // degrees (0..100 while none is).
    TrendView view() const;
    // The samples of `series` that view() shows: the ones from this index on.
    std::size_t firstInView(const Series& series) const;

    // A line a sample: series, seconds, degrees; a header line first.
    std::string csv() const;

  private:
    double viewFrom() const;

    Clock::time_point start_;
    std::vector<Series> series_;
    double newest_ = 0;  // seconds of the newest sample of any series
};

}  // namespace rezuz
