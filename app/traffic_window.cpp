/*
 * Shows the listing's rows in a QTableView and drives the listing. The tap records only while the
 * window is shown, and a timer collects every kCollectMs. Collecting, pausing, folding and
 * clearing each end in showRows, which rebuilds the rows inside a model reset and then restores
 * the current row and scroll position. Saving writes the listing's rows as text or CSV.
 */
#include "traffic_window.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "message_box.h"
#include "save_file.h"
#include "traffic_export.h"
#include "utf8_text.h"

namespace rezuz {

int TrafficTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows().size());
}

int TrafficTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows().size()) {
        return {};
    }
    const TrafficRow& row = rows()[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return fromUtf8(row.cells[static_cast<std::size_t>(index.column())]);
    }
    // Port-opened rows are bold.
    if (role == Qt::FontRole && row.marked) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    // Time and gap are right-aligned so their digits line up.
    if (role == Qt::TextAlignmentRole && (index.column() == Time || index.column() == Gap)) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant TrafficTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount) {
        return QString::fromUtf8(kTrafficHeadings[static_cast<std::size_t>(section)]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TrafficTable::reset(const std::function<void()>& change) {
    // Views drop their indexes between begin and end, so change must alter the rows only inside
    // this bracket.
    beginResetModel();
    change();
    endResetModel();
}

// The listing's time base is taken here, so every row's time counts from when the window was
// built, not from when it is shown.
TrafficWindow::TrafficWindow(TrafficTap& tap, QWidget* parent, std::size_t capacity)
    : QWidget(parent, Qt::Window),
      tap_(tap),
      listing_(TrafficTap::now(), capacity),
      model_(listing_, this),
      view_(new QTableView(this)),
      pause_(new QCheckBox(QStringLiteral("Пауза"), this)),
      fold_(new QCheckBox(QStringLiteral("Свернуть поиск"), this)),
      clear_(new QPushButton(QStringLiteral("Очистить"), this)),
      save_(new QPushButton(QStringLiteral("Сохранить…"), this)),
      dropped_(new QLabel(this)) {
    setObjectName(QStringLiteral("trafficWindow"));
    setWindowTitle(QStringLiteral("Обмен"));
    view_->setModel(&model_);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for a time of hours, an address range and the longest
    // frame the tool writes (15 bytes) without cutting it.
    const QFontMetrics metrics = view_->fontMetrics();
    // A pad of two digit widths; the address column, for example, fits "000..000", a sweep over
    // three-digit addresses.
    const int pad = 2 * metrics.horizontalAdvance('0');
    view_->setColumnWidth(TrafficTable::Time, metrics.horizontalAdvance("00000000.0") + pad);
    view_->setColumnWidth(TrafficTable::Gap, metrics.horizontalAdvance("Пауза, мс") + pad);
    view_->setColumnWidth(TrafficTable::Direction, metrics.horizontalAdvance("Напр.") + pad);
    view_->setColumnWidth(TrafficTable::Address, metrics.horizontalAdvance("000..000") + pad);
    view_->setColumnWidth(TrafficTable::Hex,
                          metrics.horizontalAdvance(QString("00 ").repeated(15)) + pad);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setWordWrap(false);
    view_->installEventFilter(this);
    fold_->setChecked(listing_.foldSearch());

    auto* tools = new QHBoxLayout;
    tools->addWidget(pause_);
    tools->addWidget(fold_);
    tools->addWidget(clear_);
    tools->addWidget(save_);
    tools->addStretch(1);
    tools->addWidget(dropped_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(view_, 1);
    resize(1100, 480);

    connect(pause_, &QCheckBox::toggled, this, &TrafficWindow::setPaused);
    connect(fold_, &QCheckBox::toggled, this, &TrafficWindow::setFoldSearch);
    connect(clear_, &QPushButton::clicked, this, &TrafficWindow::clear);
    connect(save_, &QPushButton::clicked, this, &TrafficWindow::saveAs);
    timer_.setInterval(kCollectMs);
    connect(&timer_, &QTimer::timeout, this, &TrafficWindow::collect);
}

TrafficWindow::~TrafficWindow() {
    // Recording stops with the window, even if it was never hidden first.
    tap_.setRecording(false);
}

void TrafficWindow::showEvent(QShowEvent* event) {
    // The tap records only while the window is shown; once it is hidden, the timer stops and
    // nothing is collected.
    tap_.setRecording(true);
    timer_.start();
    QWidget::showEvent(event);
}

void TrafficWindow::hideEvent(QHideEvent* event) {
    tap_.setRecording(false);
    timer_.stop();
    QWidget::hideEvent(event);
}

void TrafficWindow::collect() {
    if (listing_.collect(tap_, TrafficTap::now())) {
        showRows();
    }
}

// The check boxes and these setters meet here: a box that changes comes
// back through toggled.
void TrafficWindow::setPaused(bool paused) {
    // Called with a state the box lacks, this sets the box and returns; toggled then calls back
    // with a matching state, so the work below runs once.
    if (pause_->isChecked() != paused) {
        pause_->setChecked(paused);
        return;
    }
    // Pausing shows nothing new; only the end of a pause rebuilds.
    if (listing_.setPaused(paused)) {
        showRows();
    }
}

void TrafficWindow::setFoldSearch(bool fold) {
    if (fold_->isChecked() != fold) {
        fold_->setChecked(fold);
        return;
    }
    listing_.setFoldSearch(fold);
    // Folding changes how the same entries group, so the rows are rebuilt even while paused.
    showRows();
}

void TrafficWindow::clear() {
    // Clearing rebuilds at once, paused or not.
    listing_.clear();
    showRows();
}

void TrafficWindow::showRows() {
    // The reset drops the current row; it is put back, and the view stays
    // where it was unless it was at the bottom.
    QScrollBar* scroll = view_->verticalScrollBar();
    // Taken before the reset, which changes the maximum. A view scrolled fully down, including one
    // with no scroll range, keeps following new rows.
    const bool atEnd = scroll->value() >= scroll->maximum();
    const int scrolled = scroll->value();
    const int current = view_->currentIndex().row();
    model_.reset([this] { listing_.rebuildRows(); });
    // The row number is put back, not the entry: once old entries are dropped the same number may
    // show a later one, and past the end nothing is made current.
    if (current >= 0 && current < model_.rowCount()) {
        view_->selectionModel()->setCurrentIndex(
            model_.index(current, 0),
            QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    }
    if (atEnd) {
        view_->scrollToBottom();
    } else {
        scroll->setValue(scrolled);
    }
    dropped_->setText(fromUtf8(listing_.droppedText()));
}

bool TrafficWindow::saveText(const QString& path) const {
    // Both saves write the listing's rows, so a paused or folded table is saved as shown.
    return saveFile(path, trafficText(listing_.rows()));
}

bool TrafficWindow::saveCsv(const QString& path) const {
    return saveFile(path, trafficCsv(listing_.rows()));
}

void TrafficWindow::saveAs() {
    QString filter;
    // filter receives the filter the user picked, which saveTo uses when the name alone does not
    // decide.
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Сохранить обмен"), QStringLiteral("обмен.csv"),
        QStringLiteral("CSV (*.csv);;Текст (*.txt)"), &filter);
    if (!path.isEmpty()) {
        saveTo(path, filter);
    }
}

void TrafficWindow::saveTo(const QString& path, const QString& filter) {
    // A .txt name in any case wins, else the text filter decides: "обмен.TXT" under the CSV filter
    // is saved as text, and so is "обмен.csv" under the text filter.
    const bool text =
        path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) || filter.startsWith("Текст");
    if (!(text ? saveText(path) : saveCsv(path))) {
        showBox(this, windowTitle(), QStringLiteral("Файл не записан: %1").arg(path),
                QStringLiteral("Проверьте, что папка существует и в неё можно писать."));
    }
}

bool TrafficWindow::eventFilter(QObject* watched, QEvent* event) {
    // key() ignores modifiers, so Ctrl+End is caught as well.
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_End) {
        goToLastRow();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrafficWindow::goToLastRow() {
    // With no rows nothing is selected, but the view still scrolls.
    if (model_.rowCount() > 0) {
        view_->selectRow(model_.rowCount() - 1);
    }
    view_->scrollToBottom();
}

}  // namespace rezuz
