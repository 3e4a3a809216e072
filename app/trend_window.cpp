#include "trend_window.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTextStream>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace rezuz {

TrendLog::TrendLog(QObject* parent) : QObject(parent) {
    clock_.start();
}

const TrendLog::Series* TrendLog::find(const QString& name) const {
    for (const Series& s : series_) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

void TrendLog::add(TrendSource source, std::uint8_t address, double degrees) {
    auto it = std::find_if(series_.begin(), series_.end(), [&](const Series& s) {
        return s.source == source && s.address == address;
    });
    if (it == series_.end()) {
        QString name = source == TrendSource::ProcessValue ? QStringLiteral("PV")
                       : source == TrendSource::ColdJunction
                           ? QStringLiteral("ХС")
                           : QStringLiteral("адрес %1").arg(address);
        series_.push_back({source, address, std::move(name), {}});
        it = series_.end() - 1;
    }
    it->samples.push_back({static_cast<double>(clock_.nsecsElapsed()) / 1e9, degrees});
    if (it->samples.size() > kMaxSamples) {
        it->samples.pop_front();
    }
    emit sampleAdded(static_cast<int>(it - series_.begin()));
}

bool TrendLog::saveCsv(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QTextStream out(&file);
    out << "Серия,Время с,°C\r\n";
    for (const Series& s : series_) {
        for (const TrendSample& sample : s.samples) {
            out << s.name << ',' << QString::number(sample.seconds, 'f', 3) << ','
                << QString::number(sample.degrees, 'f', 4) << "\r\n";
        }
    }
    return out.status() == QTextStream::Ok && file.flush();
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

    for (int i = 0; i < static_cast<int>(log_.series().size()); ++i) {
        addSeries(i);
    }
    double now = 0;
    for (const auto& s : log_.series()) {
        if (!s.samples.empty()) {
            now = std::max(now, s.samples.back().seconds);
        }
    }
    rescale(now);
    connect(&log_, &TrendLog::sampleAdded, this, &TrendWindow::plot);
    connect(export_, &QPushButton::clicked, this, &TrendWindow::exportCsv);
}

void TrendWindow::addSeries(int index) {
    const TrendLog::Series& s = log_.series()[static_cast<std::size_t>(index)];
    auto* line = new QLineSeries(chart_);
    line->setName(s.name);
    const double from = s.samples.empty() ? 0 : s.samples.back().seconds - kViewSeconds;
    QList<QPointF> points;
    for (const TrendSample& sample : s.samples) {
        if (sample.seconds >= from) {
            points << QPointF(sample.seconds, sample.degrees);
        }
    }
    line->replace(points);
    chart_->addSeries(line);
    line->attachAxis(time_);
    line->attachAxis(degrees_);
    lines_.push_back(line);
}

void TrendWindow::plot(int index) {
    while (static_cast<int>(lines_.size()) <= index) {
        addSeries(static_cast<int>(lines_.size()));
        if (static_cast<int>(lines_.size()) > index) {
            rescale(log_.series()[static_cast<std::size_t>(index)].samples.back().seconds);
            return;  // the new series was filled with its samples
        }
    }
    const TrendSample& sample = log_.series()[static_cast<std::size_t>(index)].samples.back();
    QLineSeries* line = lines_[static_cast<std::size_t>(index)];
    line->append(sample.seconds, sample.degrees);
    rescale(sample.seconds);
}

// The last kViewSeconds in view; points older than that leave the plot
// (they stay in the log for the export).
void TrendWindow::rescale(double now) {
    const double from = std::max(0.0, now - kViewSeconds);
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (QLineSeries* line : lines_) {
        int old = 0;
        while (old < line->count() && line->at(old).x() < from) {
            ++old;
        }
        if (old > 0) {
            line->removePoints(0, old);
        }
        for (const QPointF& point : line->points()) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    time_->setRange(from, std::max(from + 60.0, now));
    if (low > high) {
        degrees_->setRange(0, 100);
    } else {
        degrees_->setRange(std::floor(low - 1), std::ceil(high + 1));
    }
}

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
    if (!path.isEmpty()) {
        log_.saveCsv(path);
    }
}

}  // namespace rezuz
