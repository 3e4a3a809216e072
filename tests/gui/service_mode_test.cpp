// Service mode: only with --service does the tree carry the "Сервис"
// branch whose items show the calibration pages; without it no selection
// ever shows them.
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "page_com.h"
#include "page_config.h"
#include "page_cur_cal.h"
#include "page_ex_conf.h"
#include "page_loop_cal.h"
#include "page_sample_cal.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

QTreeWidget* treeOf(CRezuzModbusConfigDlg& window) {
    return control<QTreeWidget>(&window, CRezuzModbusConfigDlg::kTree);
}

// QTreeWidgetItemIterator visits every item depth-first, children included, so the list is the
// tree's column-0 texts in display order.
QStringList itemTexts(CRezuzModbusConfigDlg& window) {
    QStringList texts;
    for (QTreeWidgetItemIterator it(treeOf(window)); *it; ++it) {
        texts << (*it)->text(0);
    }
    return texts;
}

// Requires exactly one item with this text anywhere in the tree, nested ones included; a missing
// or duplicated label fails with that text.
void select(CRezuzModbusConfigDlg& window, const QString& text) {
    const auto items = treeOf(window)->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(items.size() == 1, qPrintable(text));
    treeOf(window)->setCurrentItem(items.first());
}

// The templates of the pages visible now.
QList<int> visiblePages(CRezuzModbusConfigDlg& window) {
    // Each page is paired with its template number; 134, 135 and 136 are the sample, current and
    // loop calibration pages.
    const QList<std::pair<int, QWidget*>> pages = {
        {130, window.modbusPage()},    {132, window.configPage()}, {133, window.pollingPage()},
        {134, window.sampleCalPage()}, {135, window.curCalPage()}, {136, window.loopCalPage()}};
    QList<int> visible;
    for (const auto& [id, page] : pages) {
        if (page->isVisible()) {
            visible << id;
        }
    }
    return visible;
}

// The test window options with service mode turned on.
WindowOptions serviceOptions() {
    WindowOptions options = testWindowOptions();
    options.serviceMode = true;
    return options;
}

}  // namespace

class ServiceModeTest : public QObject {
    Q_OBJECT
  private slots:
    void withoutTheOptionNoSelectionShowsACalibrationPage();
    void serviceItemsShowTheirPages_data();
    void serviceItemsShowTheirPages();
    void helpListsTheOption();
};

// Every item, after every other item, in the normal window.
void ServiceModeTest::withoutTheOptionNoSelectionShowsACalibrationPage() {
    // Each ordered pair of items is tried, including an item followed by itself: six items give 36
    // pairs. No pair may leave a calibration page visible.
    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    const QStringList items = itemTexts(window);
    // The exact item list of the normal window; it has no "Сервис" branch.
    QCOMPARE(items, (QStringList{"Меню", "Коммуникация", "Настр. Modbus", "Польз.функции",
                                 "Настр.измерения", "Опрос шины"}));
    for (const QString& first : items) {
        for (const QString& second : items) {
            select(window, first);
            select(window, second);
            const QList<int> visible = visiblePages(window);
            QVERIFY2(!visible.contains(134) && !visible.contains(135) && !visible.contains(136),
                     qPrintable(first + " then " + second));
        }
    }
}

// Each row pairs a service item's label with the template number of the page it must show.
void ServiceModeTest::serviceItemsShowTheirPages_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("page");
    QTest::newRow("АЦП") << "АЦП" << 134;
    QTest::newRow("Возбуждение и ХС") << "Возбуждение и ХС" << 135;
    QTest::newRow("Токовый выход") << "Токовый выход" << 136;
}

// Each item shows its page alone and ends bus polling, like the other
// items; the page's requests reach the device. The branch item itself is
// like "Коммуникация": the Modbus settings page comes over the page shown.
void ServiceModeTest::serviceItemsShowTheirPages() {
    QFETCH(QString, item);
    QFETCH(int, page);
    BoxRecorder boxes;
    SimulatedBus bus({1}, /*locked=*/false);
    CRezuzModbusConfigDlg window(serviceOptions());
    window.show();
    QVERIFY(bus.ok() && openPort(window, bus.link()));
    // Boxes from opening the port are cleared, so the later check for no boxes sees only what the
    // page's own request raises.
    boxes.clear();
    QVERIFY(itemTexts(window).contains("Сервис"));

    // Bus polling is started first, so selecting the service item can be shown to stop it.
    select(window, "Опрос шины");
    QCOMPARE(int(window.linkState().busPollingActive), 1);
    select(window, item);
    QCOMPARE(visiblePages(window), QList<int>{page});
    QCOMPARE(int(window.linkState().busPollingActive), 0);

    // The simulator's request count is taken before the press; a rise afterwards shows the page's
    // request reached the device.
    const std::uint64_t before = bus.sim().requestsHandled();
    // Each page's read or force button is pressed and the test waits up to 5 s for its result to
    // appear.
    switch (page) {
        case 134:
            window.sampleCalPage()->controlAs<QPushButton>(CPageSampleCal::kRead)->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window.sampleCalPage()
                                          ->controlAs<QLineEdit>(CPageSampleCal::kInputValue)
                                          ->text()
                                          .isEmpty(),
                                     5000);
            break;
        case 135:
            window.curCalPage()->controlAs<QPushButton>(CPageCurCal::kReadResistance)->click();
            QTRY_VERIFY_WITH_TIMEOUT(!window.curCalPage()
                                          ->controlAs<QLineEdit>(CPageCurCal::kResistance)
                                          ->text()
                                          .isEmpty(),
                                     5000);
            break;
        default:
            window.loopCalPage()->controlAs<QPushButton>(CPageLoopCal::kForce20mA)->click();
            // The forced 20 mA point must reach the device as 20000 µA.
            QTRY_COMPARE_WITH_TIMEOUT(int(window.loopCalPage()->logic().loopCalPoint()), 20, 5000);
            QCOMPARE(bus.sim().device(1)->forcedMicroamps(), std::optional<std::uint16_t>(20000));
            break;
    }
    QVERIFY(bus.sim().requestsHandled() > before);
    QVERIFY(boxes.boxes().isEmpty());

    // Selecting the branch item itself shows the Modbus page (130) together with the calibration
    // page already shown.
    select(window, "Сервис");
    QCOMPARE(visiblePages(window), (QList<int>{130, page}));
}

// Runs the built program with --help, waits up to 10 s, and expects exit code 0 and help text
// naming both the option and the branch.
void ServiceModeTest::helpListsTheOption() {
    QProcess program;
    program.start(REZUZ_CONFIG_PROGRAM, {"--help"});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    const QString help = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(help.contains("--service"), qPrintable(help));
    QVERIFY2(help.contains("Сервис"), qPrintable(help));
}

QTEST_MAIN(ServiceModeTest)
#include "service_mode_test.moc"
