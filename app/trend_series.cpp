/*
 * Keeps the trend's series and works out what a plot of the latest stretch of time shows. add
 * finds or appends the series for a source and address, stamps the sample in seconds since start_
 * and raises newest_. view and firstInView then measure from newest_, and csv writes every kept
 * sample series by series.
 */
#include "trend_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "csv.h"
#include "plain_text.h"

namespace rezuz {

namespace {

std::string seriesName(TrendSource source, std::uint8_t address) {
    switch (source) {
        case TrendSource::ProcessValue:
            return "PV";
        case TrendSource::ColdJunction:
            return "ХС";
        case TrendSource::Polled:
            break;
    }
    return "адрес " + std::to_string(address);
}

}  // namespace

std::size_t TrendSeries::add(TrendSource source, std::uint8_t address, double degrees,
                             Clock::time_point at) {
    auto it = std::find_if(series_.begin(), series_.end(), [&](const Series& s) {
        return s.source == source && s.address == address;
    });
    if (it == series_.end()) {
        series_.push_back({source, address, seriesName(source, address), {}});
        it = series_.end() - 1;
    }
    const double seconds = std::chrono::duration<double>(at - start_).count();
    it->samples.push_back({seconds, degrees});
    // At kMaxSamples the oldest sample of that series goes, so each series stays bounded.
    if (it->samples.size() > kMaxSamples) {
        it->samples.pop_front();
    }
    // newest_ never falls, so a sample stamped earlier does not pull the view back.
    newest_ = std::max(newest_, seconds);
    return static_cast<std::size_t>(it - series_.begin());
}

const TrendSeries::Series* TrendSeries::find(std::string_view name) const {
    for (const Series& s : series_) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

double TrendSeries::viewFrom() const {
    // For example, a newest sample at 500 s gives a view from 200 s; at 120 s, from 0.
    return std::max(0.0, newest_ - kViewSeconds);
}

std::size_t TrendSeries::firstInView(const Series& series) const {
    const double from = viewFrom();
    // A binary search, so each series' samples must be in ascending time order.
    const auto first =
        std::partition_point(series.samples.begin(), series.samples.end(),
                             [from](const TrendSample& sample) { return sample.seconds < from; });
    return static_cast<std::size_t>(first - series.samples.begin());
}

TrendView TrendSeries::view() const {
    TrendView view;
    view.fromSeconds = viewFrom();
    // At least 60 s wide: a newest sample at 20 s gives 0..60.
    view.toSeconds = std::max(view.fromSeconds + 60.0, newest_);
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const Series& s : series_) {
        for (std::size_t i = firstInView(s); i < s.samples.size(); ++i) {
            low = std::min(low, s.samples[i].degrees);
            high = std::max(high, s.samples[i].degrees);
        }
    }
    // low and high keep their start values only when no series has a sample in view.
    if (low > high) {
        view.lowDegrees = 0;
        view.highDegrees = 100;
    } else {
        // A degree each side, then whole degrees: 20.3..25.6 gives 19..27.
        view.lowDegrees = std::floor(low - 1);
        view.highDegrees = std::ceil(high + 1);
    }
    return view;
}

std::string TrendSeries::csv() const {
    std::string csv = csvLine({"Серия", "Время с", "°C"});
    for (const Series& s : series_) {
        for (const TrendSample& sample : s.samples) {
            csv +=
                csvLine({s.name, decimalText(sample.seconds, 3), decimalText(sample.degrees, 4)});
        }
    }
    return csv;
}

}  // namespace rezuz
