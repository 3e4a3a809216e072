// The traffic window: every frame on the line, timed and in words. A table
// of time (ms since the window was made, so a row's time never changes) and
// gap to the row before, direction, address, bytes and meaning; a marked row
// where the port was opened; pause, clear, save as text or CSV, and the
// search probes of one sweep folded into one row. The table follows new rows
// while it is scrolled to the bottom, as a terminal does.
//
// A non-modal window of its own. While it is shown, the tap records; a
// timer on the window thread moves the records into a TrafficLog and, unless
// paused, into the table. Closed, the tap costs the link one relaxed load a
// frame.
#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "traffic_log.h"

namespace rezuz {

class TrafficTable : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Time, Gap, Direction, Address, Hex, Meaning, ColumnCount };

    struct Row {
        QString cells[ColumnCount];
        bool marked = false;  // not traffic: the port was opened here
    };

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

  private:
    std::vector<Row> rows_;
};

class TrafficWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCollectMs = 100;

    TrafficWindow(TrafficTap& tap, QWidget* parent = nullptr,
                  std::size_t capacity = TrafficLog::kDefaultCapacity);
    ~TrafficWindow() override;

    // Takes what the tap holds now and, unless paused, shows it.
    void collect();
    void setPaused(bool paused);
    bool paused() const { return pause_->isChecked(); }
    void clear();
    void setFoldSearch(bool fold);

    // Every shown row: text as aligned columns, CSV with a header line.
    // False when the file cannot be written.
    bool saveText(const QString& path) const;
    bool saveCsv(const QString& path) const;
    // "Сохранить…" once a file is chosen: text for a .txt name or the text
    // filter, else CSV; a box says so when the file cannot be written.
    void saveTo(const QString& path, const QString& filter);

    const TrafficTable& table() const { return model_; }
    const TrafficLog& log() const { return log_; }
    QString droppedText() const { return dropped_->text(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // End and Ctrl+End in the table: to the last row.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void saveAs();
    void goToLastRow();

    TrafficTap& tap_;
    const std::int64_t origin_;  // the time base of every row
    TrafficLog log_;
    TrafficTable model_;
    QTableView* view_;
    QCheckBox* pause_;
    QCheckBox* fold_;
    QPushButton* clear_;
    QPushButton* save_;
    QLabel* dropped_;
    QTimer timer_;
};

}  // namespace rezuz
