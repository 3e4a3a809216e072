/*
 * TrendLog passes each sample to its TrendSeries and emits the series index. TrendWindow keeps one
 * QLineSeries per model series, in the same order, so that index picks the line to extend. A
 * window opened late is first filled from the model's in-view samples. After each sample, points
 * that fell out of view are removed and both axes are set from the model's view.
 */
#include "trend_window.h"

#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include "save_file.h"
#include "utf8_text.h"

namespace rezuz {

void TrendLog::add(TrendSource source, std::uint8_t address, double degrees) {
    // add returns the series index, which the signal carries as an int.
    emit sampleAdded(static_cast<int>(series_.add(source, address, degrees)));
}

bool TrendLog::saveCsv(const QString& path) const {
    return saveFile(path, series_.csv());
}

TrendWindow::TrendWindow(TrendLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window),
      log_(log),
      chart_(new QChart),
      view_(new QChartView(chart_, this)),
      time_(new QValueAxis(chart_)),
      degrees_(new QValueAxis(chart_)),
      export_(new QPushButton(QStringLiteral("Экспорт CSV…"), this)) {
    setObjectName(QStringLiteral("trendWindow"));
    setWindowTitle(QStringLiteral("Тренд"));
    time_->setTitleText(QStringLiteral("время, с"));
    time_->setLabelFormat(QStringLiteral("%.0f"));
    degrees_->setTitleText(QStringLiteral("°C"));
    degrees_->setLabelFormat(QStringLiteral("%.1f"));
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(degrees_, Qt::AlignLeft);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    view_->setRenderHint(QPainter::Antialiasing);

    auto* tools = new QHBoxLayout;
    tools->addStretch(1);
    tools->addWidget(export_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(tools);
    resize(800, 480);

    // Series that existed before the window get their lines now, before the signal is connected.
    for (int i = 0; i < static_cast<int>(log_.model().series().size()); ++i) {
        addSeries(i);
    }
    rescale();
    connect(&log_, &TrendLog::sampleAdded, this, &TrendWindow::plot);
    connect(export_, &QPushButton::clicked, this, &TrendWindow::exportCsv);
}

void TrendWindow::addSeries(int index) {
    const TrendSeries& model = log_.model();
    const TrendSeries::Series& s = model.series()[static_cast<std::size_t>(index)];
    auto* line = new QLineSeries(chart_);
    line->setName(fromUtf8(s.name));
    QList<QPointF> points;
    // Only samples already in view become points.
    for (std::size_t i = model.firstInView(s); i < s.samples.size(); ++i) {
        points << QPointF(s.samples[i].seconds, s.samples[i].degrees);
    }
    line->replace(points);
    chart_->addSeries(line);
    line->attachAxis(time_);
    line->attachAxis(degrees_);
    lines_.push_back(line);
}

void TrendWindow::plot(int index) {
    // A known series gets just its newest sample, which add has just pushed.
    if (static_cast<std::size_t>(index) < lines_.size()) {
        const TrendSample& sample =
            log_.model().series()[static_cast<std::size_t>(index)].samples.back();
        lines_[static_cast<std::size_t>(index)]->append(sample.seconds, sample.degrees);
    }
    // A new series comes filled with its samples.
    while (static_cast<int>(lines_.size()) <= index) {
        addSeries(static_cast<int>(lines_.size()));
    }
    rescale();
}

// Points older than the view leave the plot (they stay in the log for the
// export).
void TrendWindow::rescale() {
    const TrendView view = log_.model().view();
    for (QLineSeries* line : lines_) {
        int old = 0;
        // Points are in time order, so the old ones are a leading run: with the view from 200 s,
        // points at 150, 190 and 210 lose the first two.
        while (old < line->count() && line->at(old).x() < view.fromSeconds) {
            ++old;
        }
        if (old > 0) {
            line->removePoints(0, old);
        }
    }
    time_->setRange(view.fromSeconds, view.toSeconds);
    degrees_->setRange(view.lowDegrees, view.highDegrees);
}

// Returns 0 for a name no line has; with two lines of the same name, the first counts.
int TrendWindow::plottedPoints(const QString& name) const {
    for (QLineSeries* line : lines_) {
        if (line->name() == name) {
            return static_cast<int>(line->count());
        }
    }
    return 0;
}

QStringList TrendWindow::legend() const {
    QStringList names;
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        names << marker->label();
    }
    return names;
}

void TrendWindow::exportCsv() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт тренда"),
                                     QStringLiteral("тренд.csv"), QStringLiteral("CSV (*.csv)"));
    // A cancelled dialog gives an empty path and saves nothing.
    if (!path.isEmpty()) {
        log_.saveCsv(path);
    }
}

}  // namespace rezuz
