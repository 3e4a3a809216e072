// The trend: the temperatures the pages show, plotted live. The samples,
// their series and what a plot of the last five minutes shows live in
// TrendSeries (trend_series.h); TrendLog holds them for the main window and
// tells the trend window of each sample; the trend window plots them with
// Qt Charts, a legend by address, and exports every kept sample as CSV.
//
// Window thread only.
#pragma once

#include <QObject>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <vector>

#include "trend_series.h"

class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace rezuz {

class TrendLog : public QObject {
    Q_OBJECT
  public:
    explicit TrendLog(QObject* parent = nullptr) : QObject(parent) {}

    void add(TrendSource source, std::uint8_t address, double degrees);
    const TrendSeries& model() const { return series_; }
    // The model's CSV; false when the file cannot be written.
    bool saveCsv(const QString& path) const;

  signals:
    void sampleAdded(int series);

  private:
    TrendSeries series_;
};

class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TrendWindow(TrendLog& log, QWidget* parent = nullptr);

    // Points each series has in view, by name, as plotted.
    int plottedPoints(const QString& name) const;
    QStringList legend() const;

  private:
    void addSeries(int index);
    void plot(int index);
    void rescale();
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
