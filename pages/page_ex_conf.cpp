#include "page_ex_conf.h"

#include <algorithm>

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include "frames.h"
#include "request_codes.h"
#include "ui_page_ex_conf.h"

namespace rezuz {

namespace {

constexpr int kAddressWidth = 70;
constexpr int kTemperatureWidth = 147;

}  // namespace

CPageExConf::CPageExConf(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::BusPollingPage), parent),
      ui_(std::make_unique<Ui::PageExConfForm>()) {
    ui_->setupUi(this);
    list_ = controlAs<QTableWidget>(kPollList);
}

CPageExConf::~CPageExConf() = default;

void CPageExConf::preparePollList() {
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(kRowHeight);

    // Twice the height and twice the width: the same face scaled by two.
    // The headings keep the normal size so they fit their columns.
    // The sizes are set explicitly on both fonts: an inherited font passed
    // back to setFont() would still follow the list's doubled one.
    const QFont inherited = list_->font();
    auto scaled = [&](int factor) {
        QFont font = inherited;
        if (inherited.pointSizeF() > 0) {
            font.setPointSizeF(inherited.pointSizeF() * factor);
        } else {
            font.setPixelSize(inherited.pixelSize() * factor);
        }
        return font;
    };
    list_->setFont(scaled(2));
    list_->horizontalHeader()->setFont(scaled(1));

    list_->setColumnCount(kColumns);
    QStringList headings{QString()};
    for (int device = 0; device < 3; ++device) {
        headings << QStringLiteral("Адр.") << QStringLiteral("Темп °C");
    }
    list_->setHorizontalHeaderLabels(headings);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->setColumnWidth(0, 0);
    int width = 0;
    for (int column = 1; column < kColumns; ++column) {
        const int columnWidth = column % 2 == 1 ? kAddressWidth : kTemperatureWidth;
        list_->setColumnWidth(column, columnWidth);
        width += columnWidth;
    }
    // Room for every column and the eight rows, and for the scroll bar that
    // more rows bring, so no column is ever hidden.
    const int scrollBar = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    list_->setMinimumSize(width + scrollBar + 2 * list_->frameWidth(),
                          kRows * kRowHeight + list_->horizontalHeader()->sizeHint().height() +
                              2 * list_->frameWidth());
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CPageExConf::activate() {
    list_->setRowCount(0);
    host_.resetRing();
    polledCount_ = state_.foundCount.load();
    list_->setRowCount(std::max(kRows, (polledCount_ + kDevicesPerRow - 1) / kDevicesPerRow));
    for (int k = 0; k < polledCount_; ++k) {
        polledAddresses_[k] = state_.foundAddresses[k].load();
        auto* cell = new QTableWidgetItem(QString::number(polledAddresses_[k]));
        cell->setTextAlignment(Qt::AlignCenter);
        list_->setItem(k / kDevicesPerRow, (k % kDevicesPerRow) * 2 + 1, cell);
    }
    state_.pollIndex.store(0);
    state_.pollAwaiting.store(0);
    state_.pollMisses.store(0);
}

void CPageExConf::setTemperatureCell(int device, const QString& text) {
    const int row = device / kDevicesPerRow;
    auto* cell = new QTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    list_->setItem(row, (device % kDevicesPerRow) * 2 + 2, cell);
}

void CPageExConf::advance() {
    const int next = state_.pollIndex.load() + 1;
    state_.pollIndex.store(static_cast<std::uint8_t>(next >= polledCount_ ? 0 : next));
    state_.pollAwaiting.store(0);
    state_.pollMisses.store(0);
}

void CPageExConf::pollStep() {
    if (state_.busPollingActive.load() != 1 || state_.searchBusy.load() != 0 ||
        state_.pollIndex.load() >= polledCount_) {
        return;
    }
    if (state_.pollAwaiting.load() != 0) {
        const auto misses = static_cast<std::uint8_t>(state_.pollMisses.load() + 1);
        state_.pollMisses.store(misses);
        if (misses >= kMostMisses) {
            setTemperatureCell(state_.pollIndex.load(), kSilent);
            advance();
        }
    }
    const std::uint8_t address = polledAddresses_[state_.pollIndex.load()];
    host_.send(readTemperatureRequest(address));
    state_.pendingRequest.store(toByte(RequestCode::PollRead));
    state_.pollAddress.store(address);
    state_.pollAwaiting.store(1);
    host_.resetRing();
}

bool CPageExConf::showPolledTemperature(ReplyBytes reply) {
    // address 03 N value(2): the register is big-endian, tenths of a degree.
    if (reply.size() < 5 || reply[2] != 2 || state_.pollAwaiting.load() == 0 ||
        reply[0] != state_.pollAddress.load()) {
        return false;
    }
    const auto tenths = static_cast<std::int16_t>((reply[3] << 8) | reply[4]);
    const float degrees = static_cast<float>(tenths) / 10.0F;
    setTemperatureCell(state_.pollIndex.load(), QString::asprintf("%.1f", degrees));
    host_.temperatureShown(TrendSource::Polled, reply[0], degrees);
    advance();
    return true;
}

}  // namespace rezuz
