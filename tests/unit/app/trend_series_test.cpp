// The trend's series without a window: one series per source and address,
// named as the legend shows them; the cap that drops the oldest sample; the
// last five minutes in view with the axes that fit them; and the CSV of
// every kept sample.
#include "trend_series.h"

#include <gtest/gtest.h>

namespace rezuz {
namespace {

using namespace std::chrono_literals;
using Clock = TrendSeries::Clock;

struct TrendSeriesTest : ::testing::Test {
    std::size_t add(TrendSource source, std::uint8_t address, double degrees,
                    std::chrono::milliseconds at) {
        return trend.add(source, address, degrees, start + at);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& s : trend.series()) {
            names.push_back(s.name);
        }
        return names;
    }

    Clock::time_point start = Clock::now();
    TrendSeries trend{start};
};

TEST_F(TrendSeriesTest, OneSeriesPerSourceAndAddressInTheOrderTheyCame) {
    EXPECT_EQ(add(TrendSource::Polled, 5, 21.5, 0ms), 0u);
    EXPECT_EQ(add(TrendSource::ProcessValue, 0, 23.4, 100ms), 1u);
    EXPECT_EQ(add(TrendSource::ColdJunction, 0, 24.0, 200ms), 2u);
    EXPECT_EQ(add(TrendSource::Polled, 7, 30.0, 300ms), 3u);
    EXPECT_EQ(add(TrendSource::Polled, 5, 21.6, 400ms), 0u);
    EXPECT_EQ(add(TrendSource::ProcessValue, 0, 23.5, 500ms), 1u);
    EXPECT_EQ(names(), (std::vector<std::string>{"адрес 5", "PV", "ХС", "адрес 7"}));
    ASSERT_NE(trend.find("адрес 5"), nullptr);
    EXPECT_EQ(trend.find("адрес 5")->samples.size(), 2u);
    EXPECT_DOUBLE_EQ(trend.find("адрес 5")->samples.back().seconds, 0.4);
    EXPECT_EQ(trend.find("адрес 6"), nullptr);
}

TEST_F(TrendSeriesTest, TheCapDropsTheOldestSample) {
    for (std::size_t i = 0; i <= TrendSeries::kMaxSamples; ++i) {
        add(TrendSource::ProcessValue, 1, static_cast<double>(i), std::chrono::milliseconds(i));
    }
    const auto& samples = trend.series()[0].samples;
    EXPECT_EQ(samples.size(), TrendSeries::kMaxSamples);
    EXPECT_EQ(samples.front().degrees, 1.0);
    EXPECT_EQ(samples.back().degrees, static_cast<double>(TrendSeries::kMaxSamples));
}

TEST_F(TrendSeriesTest, TheViewIsTheLastFiveMinutesWithTheTemperaturesInIt) {
    TrendView view = trend.view();
    EXPECT_EQ(view.fromSeconds, 0);
    EXPECT_EQ(view.toSeconds, 60);  // at least a minute
    EXPECT_EQ(view.lowDegrees, 0);  // nothing yet
    EXPECT_EQ(view.highDegrees, 100);

    add(TrendSource::Polled, 1, -40.0, 10s);
    add(TrendSource::Polled, 1, 20.2, 200s);
    add(TrendSource::Polled, 2, 35.5, 400s);
    view = trend.view();
    EXPECT_EQ(view.fromSeconds, 100);
    EXPECT_EQ(view.toSeconds, 400);
    // -40 °C is older than five minutes: out of view, out of the range.
    EXPECT_EQ(view.lowDegrees, 19);
    EXPECT_EQ(view.highDegrees, 37);
    EXPECT_EQ(trend.firstInView(trend.series()[0]), 1u);
    EXPECT_EQ(trend.firstInView(trend.series()[1]), 0u);
}

TEST_F(TrendSeriesTest, CsvHasEverySampleWithAPointForDecimals) {
    add(TrendSource::Polled, 5, 21.5, 1500ms);
    add(TrendSource::ProcessValue, 0, -4.56789, 2001ms);
    add(TrendSource::Polled, 5, 21.75, 700s);
    EXPECT_EQ(trend.csv(),
              "Серия,Время с,°C\r\n"
              "адрес 5,1.500,21.5000\r\n"
              "адрес 5,700.000,21.7500\r\n"
              "PV,2.001,-4.5679\r\n");
}

}  // namespace
}  // namespace rezuz
