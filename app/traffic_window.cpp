#include "traffic_window.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextStream>
#include <QVBoxLayout>

#include "frame_words.h"
#include "message_box.h"

namespace rezuz {

namespace {

const char* const kHeaders[TrafficTable::ColumnCount] = {"Время, мс", "Пауза, мс", "Напр.",
                                                         "Адрес",     "Байты",     "Значение"};
constexpr char kPortOpened[] = "— порт открыт —";

QString hexText(const Frame& bytes) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()))
                                   .toHex(' '))
        .toUpper();
}

QString milliseconds(std::int64_t nanos) {
    return QString::number(static_cast<double>(nanos) / 1e6, 'f', 1);
}

QString csvField(const QString& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) {
        return text;
    }
    QString quoted = text;
    quoted.replace('"', QStringLiteral("\"\""));
    return '"' + quoted + '"';
}

// One row per sweep of the bus search: its probes and whatever answered.
struct Sweep {
    std::size_t row = 0;
    int firstProbe = 0;
    int lastProbe = 0;
    int probes = 0;
    QStringList found;
    int scraps = 0;

    QString meaning() const {
        QString text = QStringLiteral("поиск: %1 запр.").arg(probes);
        text += found.isEmpty() ? QStringLiteral(", ответов нет")
                                : QStringLiteral(", ответили: %1").arg(found.join(", "));
        if (scraps > 0) {
            text += QStringLiteral(", обрывков / шума: %1").arg(scraps);
        }
        return text;
    }
};

}  // namespace

int TrafficTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrafficTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        return row.cells[index.column()];
    }
    if (role == Qt::FontRole && row.marked) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::TextAlignmentRole && (index.column() == Time || index.column() == Gap)) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant TrafficTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount) {
        return QString::fromUtf8(kHeaders[section]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TrafficTable::setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

TrafficWindow::TrafficWindow(TrafficTap& tap, QWidget* parent, std::size_t capacity)
    : QWidget(parent, Qt::Window),
      tap_(tap),
      origin_(TrafficTap::now()),
      log_(capacity),
      model_(this),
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
    fold_->setChecked(true);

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
    connect(fold_, &QCheckBox::toggled, this, [this] { rebuild(); });
    connect(clear_, &QPushButton::clicked, this, &TrafficWindow::clear);
    connect(save_, &QPushButton::clicked, this, &TrafficWindow::saveAs);
    timer_.setInterval(kCollectMs);
    connect(&timer_, &QTimer::timeout, this, &TrafficWindow::collect);
}

TrafficWindow::~TrafficWindow() {
    tap_.setRecording(false);
}

void TrafficWindow::showEvent(QShowEvent* event) {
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
    if (log_.collect(tap_, TrafficTap::now()) && !paused()) {
        rebuild();
    }
}

void TrafficWindow::setPaused(bool paused) {
    if (pause_->isChecked() != paused) {
        pause_->setChecked(paused);  // comes back here through toggled
        return;
    }
    if (!paused) {
        rebuild();
    }
}

void TrafficWindow::setFoldSearch(bool fold) {
    fold_->setChecked(fold);
    rebuild();
}

void TrafficWindow::clear() {
    log_.clear();
    rebuild();
}

void TrafficWindow::rebuild() {
    std::vector<TrafficTable::Row> rows;
    const auto& entries = log_.entries();
    rows.reserve(entries.size());
    const bool fold = fold_->isChecked();
    std::optional<Sweep> sweep;
    std::int64_t previous = -1;
    auto endSweep = [&] {
        if (sweep) {
            auto& cells = rows[sweep->row].cells;
            cells[TrafficTable::Address] =
                QStringLiteral("%1..%2").arg(sweep->firstProbe).arg(sweep->lastProbe);
            cells[TrafficTable::Meaning] = sweep->meaning();
            sweep.reset();
        }
    };
    auto startRow = [&](const TrafficEntry& entry) -> TrafficTable::Row& {
        TrafficTable::Row& row = rows.emplace_back();
        row.cells[TrafficTable::Time] = milliseconds(entry.nanos - origin_);
        row.cells[TrafficTable::Gap] =
            previous < 0 ? QString() : milliseconds(entry.nanos - previous);
        row.cells[TrafficTable::Direction] =
            entry.direction == TrafficDirection::Sent ? QStringLiteral("→") : QStringLiteral("←");
        return row;
    };
    // The frame a received one answers, so that acknowledgements of service
    // writes are worded as such.
    Bytes lastSent;
    for (const TrafficEntry& entry : entries) {
        if (entry.kind == TrafficEntry::Kind::PortOpened) {
            endSweep();
            TrafficTable::Row& row = startRow(entry);
            row.marked = true;
            row.cells[TrafficTable::Direction].clear();
            row.cells[TrafficTable::Meaning] = QString::fromUtf8(kPortOpened);
            previous = entry.nanos;
            continue;
        }
        const bool sent = entry.direction == TrafficDirection::Sent;
        if (fold && sent && entry.probe && !entry.bytes.empty()) {
            const int address = entry.bytes[0];
            if (!sweep || address <= sweep->lastProbe) {
                endSweep();
                startRow(entry);
                sweep.emplace();
                sweep->row = rows.size() - 1;
                sweep->firstProbe = address;
            }
            sweep->lastProbe = address;
            ++sweep->probes;
            previous = entry.nanos;
            continue;
        }
        if (fold && sweep && !sent) {
            const auto address = frameAddress(entry.bytes);
            if (entry.kind == TrafficEntry::Kind::Frame && address) {
                sweep->found << QString::number(*address);
            } else {
                ++sweep->scraps;
            }
            previous = entry.nanos;
            continue;
        }
        endSweep();
        TrafficTable::Row& row = startRow(entry);
        if (const auto address = frameAddress(entry.bytes)) {
            row.cells[TrafficTable::Address] = QString::number(*address);
        }
        row.cells[TrafficTable::Hex] = hexText(entry.bytes);
        row.cells[TrafficTable::Meaning] = QString::fromStdString(
            sent ? describeFrameRu(entry.bytes, FrameDirection::Request)
                 : describeFrameRu(entry.bytes, FrameDirection::Reply, lastSent));
        if (sent) {
            lastSent = entry.bytes;
        }
        previous = entry.nanos;
    }
    endSweep();

    // The reset drops the current row; it is put back, and the view stays
    // where it was unless it was at the bottom.
    QScrollBar* scroll = view_->verticalScrollBar();
    const bool atEnd = scroll->value() >= scroll->maximum();
    const int scrolled = scroll->value();
    const int current = view_->currentIndex().row();
    model_.setRows(std::move(rows));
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
    dropped_->setText(log_.dropped() == 0
                          ? QString()
                          : QStringLiteral("отброшено старых: %1").arg(log_.dropped()));
}

bool TrafficWindow::saveText(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return false;
    }
    int widths[TrafficTable::ColumnCount];
    for (int c = 0; c < TrafficTable::ColumnCount; ++c) {
        widths[c] = static_cast<int>(QString::fromUtf8(kHeaders[c]).size());
        for (const auto& row : model_.rows()) {
            widths[c] = std::max(widths[c], static_cast<int>(row.cells[c].size()));
        }
    }
    QTextStream out(&file);
    auto line = [&](auto cell) {
        QString text;
        for (int c = 0; c < TrafficTable::ColumnCount; ++c) {
            const QString value = cell(c);
            const bool last = c + 1 == TrafficTable::ColumnCount;
            text += last ? value
                         : (c <= TrafficTable::Gap ? value.rightJustified(widths[c])
                                                   : value.leftJustified(widths[c])) +
                               QStringLiteral("  ");
        }
        out << text.trimmed() << '\n';
    };
    line([](int c) { return QString::fromUtf8(kHeaders[c]); });
    for (const auto& row : model_.rows()) {
        line([&row](int c) { return row.cells[c]; });
    }
    return out.status() == QTextStream::Ok && file.flush();
}

bool TrafficWindow::saveCsv(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QTextStream out(&file);
    QStringList header;
    for (const char* name : kHeaders) {
        header << csvField(QString::fromUtf8(name));
    }
    out << header.join(',') << "\r\n";
    for (const auto& row : model_.rows()) {
        QStringList fields;
        for (const QString& cell : row.cells) {
            fields << csvField(cell);
        }
        out << fields.join(',') << "\r\n";
    }
    return out.status() == QTextStream::Ok && file.flush();
}

void TrafficWindow::saveAs() {
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Сохранить обмен"), QStringLiteral("обмен.csv"),
        QStringLiteral("CSV (*.csv);;Текст (*.txt)"), &filter);
    if (!path.isEmpty()) {
        saveTo(path, filter);
    }
}

void TrafficWindow::saveTo(const QString& path, const QString& filter) {
    const bool text =
        path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) || filter.startsWith("Текст");
    if (!(text ? saveText(path) : saveCsv(path))) {
        showBox(this, windowTitle(), QStringLiteral("Файл не записан: %1").arg(path),
                QStringLiteral("Проверьте, что папка существует и в неё можно писать."));
    }
}

bool TrafficWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_End) {
        goToLastRow();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrafficWindow::goToLastRow() {
    if (model_.rowCount() > 0) {
        view_->selectRow(model_.rowCount() - 1);
    }
    view_->scrollToBottom();
}

}  // namespace rezuz
