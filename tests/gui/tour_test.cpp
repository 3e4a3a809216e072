// The whole tool at its production timings against simulated devices 1, 5
// and 9, step by step as an engineer commissions a device: open the port,
// search the bus, then with device 5 alone on the line (1 and 9 silent, as
// when they are unplugged: the measurement settings travel in frames
// without an address) unlock it, write and read back its line settings,
// measurement settings and offset, watch its status, lock it; finally poll
// all three. Saves a picture of each step when REZUZ_TOUR_SHOTS names a
// folder.
#include <QDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "page_com.h"
#include "page_config.h"
#include "page_ex_conf.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

void select(CRezuzModbusConfigDlg& window, const QString& text) {
    auto* tree = control<QTreeWidget>(&window, CRezuzModbusConfigDlg::kTree);
    const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(!items.isEmpty(), qPrintable(text));
    tree->setCurrentItem(items.first());
}

void picture(QWidget& window, const char* name) {
    const QByteArray folder = qgetenv("REZUZ_TOUR_SHOTS");
    if (!folder.isEmpty()) {
        QTest::qWait(100);
        window.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
    }
}

}  // namespace

class TourTest : public QObject {
    Q_OBJECT
  private slots:
    void commissionADeviceThenPollTheBus();
};

void TourTest::commissionADeviceThenPollTheBus() {
    BoxRecorder boxes;
    SimulatedBus bus({1, 5, 9}, /*locked=*/true, "/tmp/tour485");
    QVERIFY(bus.ok());
    CRezuzModbusConfigDlg window{WindowOptions{}};
    window.show();
    QVERIFY(openPort(window, bus.link()));
    QCOMPARE(boxes.texts(), QStringList{"COM OK!"});

    // The whole range at 300 ms a probe.
    auto& modbus = *window.modbusPage();
    modbus.controlAs<QPushButton>(CPageCOM::kSearch)->click();
    QVERIFY(boxes.waitFor("Найдено: 3 устр.", 120s));
    auto* current = modbus.controlAs<QComboBox>(CPageCOM::kCurrentAddress);
    QCOMPARE(current->count(), 3);
    picture(window, "tour-1-search.png");

    // Device 5 alone on the line.
    for (std::uint8_t silent : {1, 9}) {
        bus.sim().addFault({.kind = sim::FaultKind::Mute, .device = silent});
    }
    // Chosen from the list with the keyboard: "1", then "5".
    QTest::keyClick(current, Qt::Key_Down);
    QTest::keyClick(current, Qt::Key_Down);
    QCOMPARE(current->currentText(), QString("5"));
    QCOMPARE(int(window.linkState().currentAddress), 5);

    select(window, "Настр.измерения");
    auto& config = *window.configPage();
    config.controlAs<QPushButton>(CPageConfig::kUnlock)->click();
    QVERIFY(boxes.waitFor("Откр!"));
    QTRY_VERIFY_WITH_TIMEOUT(!bus.sim().device(5)->locked(), 5000);

    select(window, "Настр. Modbus");
    modbus.controlAs<QComboBox>(CPageCOM::kParity)->setCurrentIndex(2);
    modbus.controlAs<QPushButton>(CPageCOM::kReadLine)->click();
    QTRY_COMPARE_WITH_TIMEOUT(modbus.controlAs<QComboBox>(CPageCOM::kParity)->currentText(),
                              QString("Нет"), 5000);
    QCOMPARE(modbus.controlAs<QComboBox>(CPageCOM::kBaud)->currentText(), QString("9600"));
    modbus.controlAs<QPushButton>(CPageCOM::kWriteLine)->click();
    QVERIFY(boxes.waitFor("Связь OK!"));
    picture(window, "tour-2-line.png");

    select(window, "Настр.измерения");
    auto* type = config.controlAs<QComboBox>(CPageConfig::kInputType);
    type->setCurrentIndex(type->findText("Pt100"));
    config.controlAs<QLineEdit>(CPageConfig::kLow)->setText("-50");
    config.controlAs<QLineEdit>(CPageConfig::kHigh)->setText("150");
    config.controlAs<QPushButton>(CPageConfig::kWriteSettings)->click();
    QVERIFY(boxes.waitFor("Конфиг OK!"));
    type->setCurrentIndex(-1);
    config.controlAs<QLineEdit>(CPageConfig::kLow)->clear();
    config.controlAs<QLineEdit>(CPageConfig::kHigh)->clear();
    config.controlAs<QPushButton>(CPageConfig::kReadSettings)->click();
    QTRY_COMPARE_WITH_TIMEOUT(type->currentText(), QString("Pt100"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(config.controlAs<QLineEdit>(CPageConfig::kLow)->text(),
                              QString("-50.0"), 5000);
    QCOMPARE(config.controlAs<QLineEdit>(CPageConfig::kHigh)->text(), QString("150.0"));

    config.controlAs<QLineEdit>(CPageConfig::kOffset)->setText("-0,2");
    config.controlAs<QPushButton>(CPageConfig::kWriteOffset)->click();
    QVERIFY(boxes.waitFor("Смещ OK"));

    // The status check alternates the measured value and the cold junction
    // once a second; each field is cleared and must be filled again.
    bus.sim().withDevice(5, [](sim::Transmitter& t) { t.holdProcessTemperature(40.0); });
    auto* pv = config.controlAs<QLineEdit>(CPageConfig::kProcessValue);
    auto* cj = config.controlAs<QLineEdit>(CPageConfig::kColdJunction);
    config.controlAs<QPushButton>(CPageConfig::kStatusStart)->click();
    QTRY_COMPARE_WITH_TIMEOUT(pv->text(), QString("39.8"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!cj->text().isEmpty(), 5000);
    bus.sim().withDevice(5, [](sim::Transmitter& t) { t.holdProcessTemperature(55.0); });
    cj->clear();
    QTRY_COMPARE_WITH_TIMEOUT(pv->text(), QString("54.8"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!cj->text().isEmpty(), 5000);
    picture(window, "tour-3-status.png");
    config.controlAs<QPushButton>(CPageConfig::kStatusStop)->click();
    QCOMPARE(int(window.linkState().statusPolling), 0);

    config.controlAs<QPushButton>(CPageConfig::kLock)->click();
    QVERIFY(boxes.waitFor("Блок!"));
    QTRY_VERIFY_WITH_TIMEOUT(bus.sim().device(5)->locked(), 5000);
    const sim::Transmitter five = *bus.sim().device(5);
    QCOMPARE(int(five.inputType()), 8);

    // All three back on the line, polled every 300 ms in turn.
    bus.sim().clearFaults();
    const double held[] = {21.5, 40.0, 63.5};
    const std::uint8_t addresses[] = {1, 5, 9};
    for (int i = 0; i < 3; ++i) {
        bus.sim().withDevice(addresses[i],
                             [&](sim::Transmitter& t) { t.holdProcessTemperature(held[i]); });
    }
    select(window, "Опрос шины");
    auto* list = window.pollingPage()->controlAs<QTableWidget>(CPageExConf::kPollList);
    auto cell = [&](int column) {
        const QTableWidgetItem* item = list->item(0, column);
        return item ? item->text() : QString();
    };
    QCOMPARE(cell(1), QString("1"));
    QCOMPARE(cell(3), QString("5"));
    QCOMPARE(cell(5), QString("9"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(2), QString("21.5"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(cell(4), QString("39.8"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(cell(6), QString("63.5"), 5000);
    bus.sim().withDevice(9, [](sim::Transmitter& t) { t.holdProcessTemperature(70.0); });
    QTRY_COMPARE_WITH_TIMEOUT(cell(6), QString("70.0"), 5000);
    picture(window, "tour-4-polling.png");
}

QTEST_MAIN(TourTest)
#include "tour_test.moc"
