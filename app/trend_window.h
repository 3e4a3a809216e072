// The trend: the temperatures the pages show, kept as samples and plotted
// live. TrendLog keeps the samples from the start of the window on, one
// series per source (the status check's PV and cold junction, each polled
// device), at most kMaxSamples each with the oldest dropped first. The
// trend window plots the last kViewSeconds of every series with Qt Charts,
// a legend by address, and exports every kept sample as CSV.
//
// Window thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <deque>
#include <vector>

#include "page_host.h"

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace rezuz {

struct TrendSample {
    double seconds;  // since the log started
    double degrees;
};

class TrendLog : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t kMaxSamples = 20000;

    struct Series {
        TrendSource source;
        std::uint8_t address;
        QString name;  // "PV", "ХС", "адрес 5"
        std::deque<TrendSample> samples;
    };

    explicit TrendLog(QObject* parent = nullptr);

    void add(TrendSource source, std::uint8_t address, double degrees);
    const std::vector<Series>& series() const { return series_; }
    // A series by its name, or nullptr.
    const Series* find(const QString& name) const;
    // One line a sample: series, seconds, degrees; a header line first.
    bool saveCsv(const QString& path) const;

  signals:
    void sampleAdded(int series);

  private:
    QElapsedTimer clock_;
    std::vector<Series> series_;
};

class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kViewSeconds = 300;

    explicit TrendWindow(TrendLog& log, QWidget* parent = nullptr);

    // Points each series has in view, by name, as plotted.
    int plottedPoints(const QString& name) const;
    QStringList legend() const;

  private:
    void addSeries(int index);
    void plot(int index);
    void rescale(double now);
    void exportCsv();

    TrendLog& log_;
    QChart* chart_;
    QChartView* view_;
    QValueAxis* time_;
    QValueAxis* degrees_;
    QPushButton* export_;
    std::vector<QLineSeries*> lines_;
};

}  // namespace rezuz
