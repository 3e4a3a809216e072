#include "poll_list_view.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>

#include "page_ex_conf.h"
#include "utf8_text.h"

namespace rezuz {

namespace {

// Rows are this tall, as a 1 x 39 image list makes them.
constexpr int kRowHeight = 39;
constexpr int kAddressWidth = 70;
constexpr int kTemperatureWidth = 147;

// The list's font scaled by factor. The size is set explicitly: an
// inherited font passed back to setFont() would still follow the list's
// doubled one.
QFont scaledFont(const QFont& inherited, int factor) {
    QFont font = inherited;
    if (inherited.pointSizeF() > 0) {
        font.setPointSizeF(inherited.pointSizeF() * factor);
    } else {
        font.setPixelSize(inherited.pixelSize() * factor);
    }
    return font;
}

}  // namespace

void preparePollList(QTableWidget* list) {
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->setVisible(false);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(kRowHeight);

    // Twice the height and twice the width: the same face scaled by two.
    // The headings keep the normal size so they fit their columns.
    const QFont inherited = list->font();
    list->setFont(scaledFont(inherited, 2));
    list->horizontalHeader()->setFont(scaledFont(inherited, 1));

    list->setColumnCount(CPageExConf::kColumns);
    QStringList headings{QString()};
    for (int device = 0; device < CPageExConf::kDevicesPerRow; ++device) {
        headings << fromUtf8(CPageExConf::kAddressHeading)
                 << fromUtf8(CPageExConf::kTemperatureHeading);
    }
    list->setHorizontalHeaderLabels(headings);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->setColumnWidth(0, 0);
    int width = 0;
    for (int column = 1; column < CPageExConf::kColumns; ++column) {
        const int columnWidth = column % 2 == 1 ? kAddressWidth : kTemperatureWidth;
        list->setColumnWidth(column, columnWidth);
        width += columnWidth;
    }
    // Room for every column and the eight rows, and for the scroll bar that
    // more rows bring, so no column is ever hidden.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumSize(width + scrollBar + 2 * list->frameWidth(),
                         CPageExConf::kRows * kRowHeight +
                             list->horizontalHeader()->sizeHint().height() +
                             2 * list->frameWidth());
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

}  // namespace rezuz
