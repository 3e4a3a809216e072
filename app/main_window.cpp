#include "main_window.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidget>
#include <vector>

#include "controls.h"
#include "drop_down_combo.h"
#include "forms.h"
#include "message_box.h"
#include "poll_list_view.h"
#include "port_panel.h"
#include "posted_message.h"
#include "status_line.h"
#include "tool_windows.h"
#include "trend_window.h"
#include "ui_main_window.h"
#include "ui_page_com.h"
#include "ui_page_config.h"
#include "ui_page_cur_cal.h"
#include "ui_page_ex_conf.h"
#include "ui_page_loop_cal.h"
#include "ui_page_sample_cal.h"
#include "utf8_text.h"
#include "window_tree.h"
#include "worker_window.h"

namespace rezuz {

namespace {

// The value fields of the calibration pages are shown large: 24 points,
// in the face the pages were drawn for where it exists.
constexpr int kLargeFontPoints = 24;
const QStringList kLargeFontFaces = {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                                     QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
constexpr int kSampleValueField = 1028;
constexpr int kExcitationField = 1034;
constexpr int kColdJunctionField = 1031;

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/rezuz/icon-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace

CRezuzModbusConfigDlg::CRezuzModbusConfigDlg(WindowOptions options, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::MainWindowForm>()),
      sendCall_([this](WindowCall::Job job) {
          QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
      }) {
    initForms();
    ui_->setupUi(this);
    // Before the pages exist: their controls reuse the window's ids.
    form_ = std::make_unique<QtForm>(this);
    setWindowIcon(applicationIcon());
    tree_ = control<QTreeWidget>(this, kTree);
    buildTree(options.serviceMode);
    createPages();
    preparePollList(pages_.polling->controlAs<QTableWidget>(CPageExConf::kPollList));
    // Before the worker's window side, which reports replies to it.
    statusLine_ = new StatusLine(link_.port(), this);
    ui_->mainLayout->addWidget(statusLine_);
    trendLog_ = new TrendLog(this);

    link_.start(*this, pages_.logic(), options.pacing);

    portPanel_ = std::make_unique<PortPanel>(*form_, link_.port(), *this);
    connect(control<DropDownComboBox>(this, PortPanel::kPortCombo),
            &DropDownComboBox::aboutToDropDown, this, [this] { portPanel_->refreshPortList(); });
    portPanel_->fillCombos();
    attachToolWindows(*this);
    pages_.modbus->logic().fillCombos();
    pages_.config->logic().fillCombos();
    setLargeFont();
    fitPageArea(options.serviceMode);
    link_.state().currentAddress.store(1);

    pollTimer_.setInterval(options.pollInterval);
    statusTimer_.setInterval(options.statusInterval);
    connect(&pollTimer_, &QTimer::timeout, pages_.polling,
            [page = pages_.polling] { page->logic().pollStep(); });
    connect(&statusTimer_, &QTimer::timeout, pages_.config,
            [page = pages_.config] { page->logic().statusStep(); });
    pollTimer_.start();
    statusTimer_.start();

    // The tree selects its first item when it first gets the focus, which
    // shows the Modbus settings page.
    tree_->setFocus();
    tree_->setCurrentItem(tree_->topLevelItem(0));
}

CRezuzModbusConfigDlg::~CRezuzModbusConfigDlg() {
    shutDown();
}

void CRezuzModbusConfigDlg::buildTree(bool serviceMode) {
    connect(tree_, &QTreeWidget::itemSelectionChanged, this,
            &CRezuzModbusConfigDlg::selectionChanged);
    std::vector<QTreeWidgetItem*> items;
    for (const TreeItem& item : kTreeItems) {
        QTreeWidgetItem* added = nullptr;
        if (!item.serviceOnly || serviceMode) {
            const QStringList text{fromUtf8(item.text)};
            added = item.parent < 0 ? new QTreeWidgetItem(tree_, text)
                                    : new QTreeWidgetItem(items[item.parent], text);
        }
        items.push_back(added);
    }
    tree_->expandAll();
    tree_->setRootIsDecorated(true);
    // Wide enough for every item at any font, and never wider: the pages
    // get the room the window gains.
    tree_->resizeColumnToContents(0);
    tree_->setFixedWidth(tree_->columnWidth(0) + 2 * tree_->frameWidth() + 8);
}

// All six are created hidden, one over the other in the page area, in the
// order 130, 132, 133, 134, 135, 136.
void CRezuzModbusConfigDlg::createPages() {
    QWidget* area = findControl(this, kPageArea);
    auto* layout = static_cast<QGridLayout*>(area->layout());
    pages_.modbus = new QtPage<CPageCOM>(*this, Ui::PageComForm{}, area);
    pages_.config = new QtPage<CPageConfig>(*this, Ui::PageConfigForm{}, area);
    pages_.polling = new QtPage<CPageExConf>(*this, Ui::PageExConfForm{}, area);
    pages_.sampleCal = new QtPage<CPageSampleCal>(*this, Ui::PageSampleCalForm{}, area);
    pages_.curCal = new QtPage<CPageCurCal>(*this, Ui::PageCurCalForm{}, area);
    pages_.loopCal = new QtPage<CPageLoopCal>(*this, Ui::PageLoopCalForm{}, area);
    for (PageWidget* page : pages_.all()) {
        layout->addWidget(page, 0, 0);
        page->hide();
    }
}

void CRezuzModbusConfigDlg::setLargeFont() {
    QFont large;
    large.setFamilies(kLargeFontFaces);
    large.setPointSize(kLargeFontPoints);
    pages_.sampleCal->controlById(kSampleValueField)->setFont(large);
    pages_.curCal->controlById(kExcitationField)->setFont(large);
    pages_.curCal->controlById(kColdJunctionField)->setFont(large);
}

// The page area holds the largest page the tree can show at its preferred
// size, whichever page is shown: changing pages then never resizes the
// window, and at the window's least size no page is squashed.
void CRezuzModbusConfigDlg::fitPageArea(bool serviceMode) {
    std::vector<PageWidget*> pages{pages_.modbus, pages_.config, pages_.polling};
    if (serviceMode) {
        pages.insert(pages.end(), {pages_.sampleCal, pages_.curCal, pages_.loopCal});
    }
    QSize largest;
    for (PageWidget* page : pages) {
        page->ensurePolished();
        largest = largest.expandedTo(page->sizeHint());
    }
    findControl(this, kPageArea)->setMinimumSize(largest);
}

void CRezuzModbusConfigDlg::selectionChanged() {
    const QTreeWidgetItem* item = tree_->currentItem();
    const std::string text = item ? item->text(0).toStdString() : std::string();
    const TreeChoice choice = selectTreeItem(text, link_, pages_.polling->logic());
    PageWidget* page = pages_.all()[static_cast<std::size_t>(choice.page)];
    if (choice.alone) {
        showOnly(page);
    } else {
        page->show();
    }
}

// Every recognised selection hides the pages it does not show; the
// calibration pages are shown only by the service items.
void CRezuzModbusConfigDlg::showOnly(PageWidget* page) {
    for (PageWidget* other : pages_.all()) {
        other->setVisible(other == page);
    }
}

bool CRezuzModbusConfigDlg::IsAlive() {
    return alive_.load();
}

void CRezuzModbusConfigDlg::Post(std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    QCoreApplication::postEvent(this, new PostedMessage(message, wParam, lParam));
}

void CRezuzModbusConfigDlg::Send(std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    if (thread() == QThread::currentThread()) {
        handleMessage(message, wParam, lParam);
        return;
    }
    sendCall_.run([this, message, wParam, lParam] { handleMessage(message, wParam, lParam); });
}

bool CRezuzModbusConfigDlg::event(QEvent* event) {
    if (event->type() == PostedMessage::kType) {
        const auto* posted = static_cast<PostedMessage*>(event);
        handleMessage(posted->message, posted->wParam, posted->lParam);
        return true;
    }
    return QDialog::event(event);
}

void CRezuzModbusConfigDlg::handleMessage(std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t) {
    if (!alive_.load()) {
        return;
    }
    const int portNumber = static_cast<int>(wParam);
    if (message == kCommReceive) {
        link_.receive(portNumber);
    } else if (message == kCommLineLost) {
        portPanel_->lineLost(portNumber);
    }
}

void CRezuzModbusConfigDlg::postRecheck() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (alive_.load()) {
                link_.recheck();
            }
        },
        Qt::QueuedConnection);
}

PageWidget* CRezuzModbusConfigDlg::widgetOf(const CPage* page) const {
    for (PageWidget* widget : pages_.all()) {
        if (&widget->logic() == page) {
            return widget;
        }
    }
    return nullptr;
}

bool CRezuzModbusConfigDlg::lineSetByServer() const {
    return link_.lineSetByServer();
}

// Through the window's queue, after what was queued before it; dropped with
// the window, and so with its pages.
void CRezuzModbusConfigDlg::post(CPage& page, std::uint32_t message, std::uintptr_t wParam) {
    post([&page, message, wParam] { page.receive(message, wParam); });
}

void CRezuzModbusConfigDlg::post(WindowCall::Job job) {
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void CRezuzModbusConfigDlg::showWorkerBox(std::string_view caption, std::string_view text) {
    rezuz::showBox(this, fromUtf8(caption), fromUtf8(text));
}

void CRezuzModbusConfigDlg::closeOpenBoxes() {
    rezuz::closeOpenBoxes();
}

void CRezuzModbusConfigDlg::replySeen(std::chrono::steady_clock::time_point at,
                                      std::string_view box) {
    QMetaObject::invokeMethod(
        statusLine_, [line = statusLine_, at, box = std::string(box)] { line->replySeen(at, box); },
        Qt::QueuedConnection);
}

void CRezuzModbusConfigDlg::send(std::span<const std::uint8_t> frame) {
    link_.send(frame);
    // The search's first probe is the worker's business, like the rest.
    if (!link_.state().scanning()) {
        statusLine_->requestSent(frame);
    }
}

void CRezuzModbusConfigDlg::showBox(CPage* page, std::string_view caption, std::string_view text) {
    PageWidget* owner = widgetOf(page);
    rezuz::showBox(owner ? static_cast<QWidget*>(owner) : this, fromUtf8(caption), fromUtf8(text));
}

void CRezuzModbusConfigDlg::temperatureShown(TrendSource source, std::uint8_t address,
                                             double degrees) {
    trendLog_->add(source, address, degrees);
}

void CRezuzModbusConfigDlg::clearFoundAddressLists() {
    pages_.modbus->logic().clearFoundAddresses();
    pages_.config->logic().clearFoundAddresses();
}

void CRezuzModbusConfigDlg::showPortBox(std::string_view caption, std::string_view text,
                                        std::string_view reason) {
    rezuz::showBox(ui_->portGroup, fromUtf8(caption), fromUtf8(text), fromUtf8(reason));
}

// The stable name of each port as its entry's tool tip, the ports left out
// as the list's.
void CRezuzModbusConfigDlg::portListShown(const PortChoices& choices) {
    auto* combo = control<DropDownComboBox>(this, PortPanel::kPortCombo);
    for (int i = 0; i < static_cast<int>(choices.ports.size()) && i < combo->count(); ++i) {
        const std::string& stable = choices.ports[static_cast<std::size_t>(i)].byIdName;
        if (!stable.empty()) {
            combo->setItemData(i, fromUtf8(stable), Qt::ToolTipRole);
        }
    }
    combo->setToolTip(fromUtf8(choices.leftOut));
}

void CRezuzModbusConfigDlg::portOpened() {
    statusLine_->portOpened();
    trafficTap().recordPortOpened();
}

void CRezuzModbusConfigDlg::lineSettled() {
    statusLine_->lineSettled();
}

void CRezuzModbusConfigDlg::portClosed() {
    statusLine_->portClosed();
}

void CRezuzModbusConfigDlg::done(int result) {
    shutDown();
    QDialog::done(result);
}

// The worker first: it may wait for this thread (a control write, a box),
// and stop() ends that wait. Then the port and its threads.
void CRezuzModbusConfigDlg::shutDown() {
    if (!alive_.exchange(false)) {
        return;
    }
    pollTimer_.stop();
    statusTimer_.stop();
    link_.stopWorker();
    sendCall_.release();
    detachToolWindows(*this);
    link_.closePort();
}

}  // namespace rezuz
