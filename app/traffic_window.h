// The traffic window: every frame on the line, timed and in words. A table
// of time (ms since the window was made, so a row's time never changes) and
// gap to the row before, direction, address, bytes and meaning; a marked row
// where the port was opened; pause, clear, save as text or CSV, and the
// search probes of one sweep folded into one row. The table follows new rows
// while it is scrolled to the bottom, as a terminal does.
//
// A non-modal window of its own. While it is shown, the tap records; a
// timer on the window thread moves the records into the listing
// (traffic_listing.h, which also makes the rows and the files) and, unless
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
#include <functional>

#include "traffic_listing.h"

namespace rezuz {

// The listing's rows for a QTableView.
class TrafficTable : public QAbstractTableModel, public TrafficColumns {
    Q_OBJECT
  public:
    TrafficTable(const TrafficListing& listing, QObject* parent)
        : QAbstractTableModel(parent), listing_(listing) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // change alters the listing's rows; the views hear of it around it.
    void reset(const std::function<void()>& change);
    const std::vector<TrafficRow>& rows() const { return listing_.rows(); }

  private:
    const TrafficListing& listing_;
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
    bool paused() const { return listing_.paused(); }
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
    const TrafficLog& log() const { return listing_.log(); }
    QString droppedText() const { return dropped_->text(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // End and Ctrl+End in the table: to the last row.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showRows();
    void saveAs();
    void goToLastRow();

    TrafficTap& tap_;
    TrafficListing listing_;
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
