// The main window as an engineer meets it: the state after start, the tree
// and the pages it shows, the port panel on pseudo-terminals, a line that
// goes away, and closing in the middle of work.
#include <fcntl.h>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "page_com.h"
#include "page_config.h"
#include "page_ex_conf.h"
#include "port_choices.h"
#include "qt_translation.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

QString comboText(const QWidget* root, int id) {
    return control<QComboBox>(root, id)->currentText();
}

// The pages in creation order, by template number.
QMap<int, QWidget*> pagesOf(CRezuzModbusConfigDlg& window) {
    QMap<int, QWidget*> pages;
    QWidget* area = findControl(&window, CRezuzModbusConfigDlg::kPageArea);
    const int templates[] = {130, 132, 133, 134, 135, 136};
    int i = 0;
    for (QObject* child : area->children()) {
        if (auto* page = dynamic_cast<PageWidget*>(child)) {
            pages[templates[i++]] = page;
        }
    }
    return pages;
}

QList<int> visiblePages(CRezuzModbusConfigDlg& window) {
    QList<int> visible;
    const auto pages = pagesOf(window);
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it.value()->isVisible()) {
            visible << it.key();
        }
    }
    return visible;
}

void select(CRezuzModbusConfigDlg& window, const QString& text) {
    auto* tree = control<QTreeWidget>(&window, CRezuzModbusConfigDlg::kTree);
    const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(!items.isEmpty(), qPrintable(text));
    tree->setCurrentItem(items.first());
}

// Runs `action` and processes events until the window has closed, at most
// `deadline`; true when it did.
bool closesWithin(CRezuzModbusConfigDlg& window, std::chrono::milliseconds deadline) {
    QTimer::singleShot(0, &window, [&] { window.close(); });
    QElapsedTimer clock;
    clock.start();
    while (window.isVisible() && clock.elapsed() < deadline.count()) {
        QTest::qWait(5);
    }
    return !window.isVisible() && !window.port().IsOpen();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void startState();
    void treeSelections_data();
    void treeSelections();
    void portListFollowsTheOfferedPorts();
    void openBeforeTheListWasDroppedDownFails();
    void aPortHeldElsewhereSaysBusy();
    void theChosenLineSettingsReachTheLine();
    void aLostLineIsSaidAndAnotherOpensAfterwards();
    void closingEndsAWorkerThatWaitsInABox();
    void closingEndsAScanAndAStatusCheck();
    // Last: the translation stays installed for the rest of the process.
    void qtsOwnDialogsAndMenusSpeakRussian();
};

void MainWindowTest::startState() {
    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    QTRY_COMPARE(visiblePages(window), QList<int>{130});
    QWidget* portGroup = window.findChild<QWidget*>("portGroup");
    QWidget* modbus = window.modbusPage();
    QCOMPARE(comboText(portGroup, PortPanel::kBaudCombo), QString("9600"));
    QCOMPARE(comboText(modbus, CPageCOM::kBaud), QString("9600"));
    QCOMPARE(comboText(portGroup, PortPanel::kParityCombo), QString("Нет"));
    QCOMPARE(comboText(modbus, CPageCOM::kParity), QString("Нет"));
    QCOMPARE(comboText(modbus, CPageCOM::kCurrentAddress), QString("1"));
    QCOMPARE(comboText(window.configPage(), CPageConfig::kSlaveAddress), QString("1"));
    QCOMPARE(window.configPage()->controlAs<QComboBox>(CPageConfig::kInputType)->count(), 11);
    QCOMPARE(window.configPage()->controlAs<QComboBox>(CPageConfig::kInputType)->currentIndex(),
             -1);
    QCOMPARE(int{window.linkState().currentAddress}, 1);
    // The polling list in the doubled font, its headings in the normal one.
    auto* list = window.pollingPage()->controlAs<QTableWidget>(CPageExConf::kPollList);
    const qreal normalSize = QApplication::font().pointSizeF();
    QCOMPARE(list->font().pointSizeF(), 2 * normalSize);
    QCOMPARE(list->horizontalHeader()->font().pointSizeF(), normalSize);
    QCOMPARE(portCombo(window)->count(), 0);
    QVERIFY(!window.port().IsOpen());
    QVERIFY(boxes.boxes().isEmpty());
}

void MainWindowTest::treeSelections_data() {
    QTest::addColumn<QStringList>("selections");
    QTest::addColumn<QList<int>>("visible");
    QTest::addColumn<int>("busPolling");
    QTest::newRow("Настр. Modbus shows 130")
        << QStringList{"Настр. Modbus"} << QList<int>{130} << 0;
    QTest::newRow("Настр.измерения shows 132")
        << QStringList{"Настр.измерения"} << QList<int>{132} << 0;
    QTest::newRow("Польз.функции shows 132")
        << QStringList{"Польз.функции"} << QList<int>{132} << 0;
    QTest::newRow("Опрос шины shows 133 and polls")
        << QStringList{"Опрос шины"} << QList<int>{133} << 1;
    QTest::newRow("Коммуникация shows 130 over 132")
        << QStringList{"Настр.измерения", "Коммуникация"} << QList<int>{130, 132} << 0;
    QTest::newRow("Меню leaves polling on")
        << QStringList{"Опрос шины", "Меню"} << QList<int>{130, 133} << 1;
    QTest::newRow("back to Modbus ends polling")
        << QStringList{"Опрос шины", "Настр. Modbus"} << QList<int>{130} << 0;
}

// No selection ever shows the calibration pages 134 to 136.
void MainWindowTest::treeSelections() {
    QFETCH(QStringList, selections);
    QFETCH(QList<int>, visible);
    QFETCH(int, busPolling);
    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    for (const QString& text : selections) {
        select(window, text);
    }
    QCOMPARE(visiblePages(window), visible);
    QCOMPARE(int(window.linkState().busPollingActive), busPolling);
}

void MainWindowTest::portListFollowsTheOfferedPorts() {
    BoxRecorder boxes;
    SimulatedBus first({1}), second({1});
    QVERIFY(first.ok() && second.ok());
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    offerPorts({first.link(), second.link()});
    dropDownPortList(window);
    const int a = portItemFor(window, first.link());
    const int b = portItemFor(window, second.link());
    QVERIFY(a >= 0 && b > a);
    QCOMPARE(portCombo(window)->currentIndex(), portCombo(window)->count() - 1);
    QCOMPARE(int(window.portPanel()->portTable().size()), portCombo(window)->count());
}

void MainWindowTest::openBeforeTheListWasDroppedDownFails() {
    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    pressOpen(window);
    QCOMPARE(boxes.texts(), QStringList{"Ош.COM!"});
    QCOMPARE(boxes.boxes().first().caption, QString("RS485 уст"));
    QVERIFY(!window.port().IsOpen());
}

void MainWindowTest::aPortHeldElsewhereSaysBusy() {
    BoxRecorder boxes;
    SimulatedBus bus({1});
    QVERIFY(bus.ok());
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    offerPorts({bus.link()});
    dropDownPortList(window);
    const int item = portItemFor(window, bus.link());
    QVERIFY(item >= 0);
    portCombo(window)->setCurrentIndex(item);

    // Another program takes the port between the drop-down and "Открыть".
    CnComm other;
    QVERIFY(other.OpenPort(window.portPanel()->portTable()[item]));
    pressOpen(window);
    QCOMPARE(boxes.texts(), QStringList{"Ош.COM!"});
    QCOMPARE(boxes.boxes().first().reason, QString::fromStdString(portFailureReason(EBUSY)));
    QVERIFY(!window.port().IsOpen());
}

void MainWindowTest::theChosenLineSettingsReachTheLine() {
    BoxRecorder boxes;
    SimulatedBus bus({1});
    QVERIFY(bus.ok());
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    control<QComboBox>(window.findChild<QWidget*>("portGroup"), PortPanel::kBaudCombo)
        ->setCurrentIndex(4);
    QVERIFY(openPort(window, bus.link()));
    QCOMPARE(boxes.texts(), QStringList{"COM OK!"});
    LineState line;
    QVERIFY(window.port().GetLineState(line));
    QCOMPARE(line.BaudRate, 19200u);
    QCOMPARE(int{line.ByteSize}, 8);

    // A typed rate is no selection: the port keeps the rate it has.
    control<QComboBox>(window.findChild<QWidget*>("portGroup"), PortPanel::kBaudCombo)
        ->setEditText("38400");
    boxes.clear();
    // Pressed again without a new drop-down: while it is open the port is
    // busy, so a fresh list would not offer it.
    pressOpen(window);
    QVERIFY(window.port().IsOpen());
    QCOMPARE(boxes.texts(), (QStringList{"COM OK!", "Не выбрано!"}));
    QVERIFY(window.port().GetLineState(line));
    QCOMPARE(line.BaudRate, 19200u);
}

void MainWindowTest::aLostLineIsSaidAndAnotherOpensAfterwards() {
    BoxRecorder boxes;
    auto bus = std::make_unique<SimulatedBus>(std::vector<std::uint8_t>{1});
    QVERIFY(bus->ok());
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    QVERIFY(openPort(window, bus->link()));
    boxes.clear();

    bus->sim().vanishLine();
    const BoxRequest* lost = boxes.waitFor("Ош.COM!");
    QVERIFY(lost);
    QCOMPARE(lost->caption, QString("RS485 уст"));
    QVERIFY(lost->reason.contains("отключено"));
    QVERIFY(!window.port().IsOpen());

    bus = std::make_unique<SimulatedBus>(std::vector<std::uint8_t>{1});
    QVERIFY(bus->ok());
    boxes.clear();
    QVERIFY(openPort(window, bus->link()));
    const std::uint64_t before = bus->sim().requestsHandled();
    window.modbusPage()->controlAs<QPushButton>(CPageCOM::kReadLine)->click();
    QVERIFY(waitForRequests(bus->sim(), before));
}

// The worker waits in a real box (a modal one, offscreen) when the window
// is closed.
void MainWindowTest::closingEndsAWorkerThatWaitsInABox() {
    setBoxPresenter({});
    SimulatedBus bus({1});
    QVERIFY(bus.ok());
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    {
        BoxRecorder opening;
        QVERIFY(openPort(window, bus.link()));
    }
    // "Записать" with the device locked: its exception reply makes the
    // worker show "Ош.зп" and wait in that box.
    // The box runs its own event loop, so the window is closed from a timer
    // that fires inside that loop, as a user's click on the close button would.
    bool closed = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, &window, [&] {
        if (QApplication::activeModalWidget() != nullptr) {
            watch.stop();
            window.close();
            closed = true;
        }
    });
    watch.start();
    window.modbusPage()->controlAs<QPushButton>(CPageCOM::kWriteLine)->click();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 5000);
    QVERIFY(!window.isVisible());
    QVERIFY(!window.port().IsOpen());
}

void MainWindowTest::closingEndsAScanAndAStatusCheck() {
    BoxRecorder boxes;
    SimulatedBus bus({1, 5, 9});
    QVERIFY(bus.ok());
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    QVERIFY(openPort(window, bus.link()));
    window.linkState().statusPolling = 1;
    window.modbusPage()->controlAs<QPushButton>(CPageCOM::kSearch)->click();
    const std::uint64_t before = bus.sim().requestsHandled();
    QVERIFY(waitForRequests(bus.sim(), before + 2));
    QVERIFY(closesWithin(window, 5s));
}

// The texts Qt itself writes: an edit field's context menu and the file
// dialog of "Сохранить…" and "Экспорт CSV…" (Qt's own, as offscreen and on
// most desktops).
void MainWindowTest::qtsOwnDialogsAndMenusSpeakRussian() {
    QVERIFY(installQtTranslation(*QCoreApplication::instance()));
    const QRegularExpression latin("[A-Za-z]");
    auto checkRussian = [&](QStringList texts) {
        texts.removeAll(QString());
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts) {
            QVERIFY2(!latin.match(text).hasMatch(), qPrintable(text));
        }
    };

    QLineEdit edit;
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList menuTexts;
    for (const QAction* action : menu->actions()) {
        menuTexts << action->text().section('\t', 0, 0);  // without its shortcut
    }
    checkRussian(menuTexts);

    QFileDialog dialog(nullptr, "Экспорт CSV", QString(), "CSV (*.csv)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList dialogTexts;
    for (const QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons()) {
        dialogTexts << button->text();
    }
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        dialogTexts << label->text();
    }
    checkRussian(dialogTexts);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
