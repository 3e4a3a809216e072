// The measurement settings page against simulated transmitters: the
// settings read and write, the offset, lock and unlock with the code from
// its setting, the checks before a request, and the status check with the
// refusals it brings to every page and its pause during a search.
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "page_com.h"
#include "page_config.h"
#include "request_codes.h"
#include "unlock_code.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

// Both constants are written as hex text: the waits hand them over as they are, and the status
// tests turn them into raw bytes with QByteArray::fromHex before searching what the bus heard.
constexpr char kReadPv[] = "AA040DAA";
constexpr char kReadColdJunction[] = "AA040BAA";

// Status ticks come every 400 ms, so the 5000 ms waits below cover many ticks, and a one-second
// wait covers more than two.
WindowOptions fastStatusOptions() {
    WindowOptions options = testWindowOptions();
    options.statusInterval = 400ms;
    return options;
}

struct ConfigFixture : WindowOnBus {
    explicit ConfigFixture(std::vector<std::uint8_t> addresses, bool locked = true,
                           SimulatedBus::DeviceDelays delays = {})
        : WindowOnBus(std::move(addresses), locked, fastStatusOptions(), true, std::move(delays)) {
        // Clears what was heard while the window opened, so the timesHeard counts in each test
        // start at zero.
        bus.forgetHeard();
    }
    QtPage<CPageConfig>& page() { return *window.configPage(); }
    QPushButton* button(int id) { return page().controlAs<QPushButton>(id); }
    // The fields and buttons are reached through the page's own control ids.
    QLineEdit* edit(int id) { return page().controlAs<QLineEdit>(id); }
    QComboBox* inputType() { return page().controlAs<QComboBox>(CPageConfig::kInputType); }
    // Clicks and checks that nothing went out: no request code was set and
    // the devices heard nothing.
    bool clickSendsNothing(QPushButton* target) {
        // Passes the click as a callable, so sendsNothing can look at the request code and the bus
        // around it.
        return sendsNothing([&] { target->click(); });
    }
};

// Restores REZUZ_UNLOCK_CODE as it was when the test began.
class UnlockCodeSetting {
  public:
    // Whether the variable was set is kept apart from its value, so the destructor can unset it
    // again rather than leave it set to an empty value.
    UnlockCodeSetting() : had_(qEnvironmentVariableIsSet(kUnlockCodeSetting)) {
        if (had_) {
            was_ = qgetenv(kUnlockCodeSetting);
        }
    }
    ~UnlockCodeSetting() {
        if (had_) {
            qputenv(kUnlockCodeSetting, was_);
        } else {
            qunsetenv(kUnlockCodeSetting);
        }
    }
    // nullptr removes the variable, which lets a test run with no unlock code set at all.
    void set(const char* value) {
        if (value == nullptr) {
            qunsetenv(kUnlockCodeSetting);
        } else {
            qputenv(kUnlockCodeSetting, value);
        }
    }

  private:
    bool had_;
    QByteArray was_;
};

}  // namespace

class PageConfigTest : public QObject {
    Q_OBJECT
  private slots:
    void settingsWriteAndRead();
    void offsetWrites_data();
    void offsetWrites();
    void lockAndUnlockWithTheCodeOfTheSetting();
    void checksBeforeARequest_data();
    void checksBeforeARequest();
    void statusCheckShowsValuesInTurnAndRefusesEveryRequest();
    void statusCheckWaitsWhileTheSearchScans();
    void severalDevicesAnsweringOneAfterAnotherAreSaidSo();
};

void PageConfigTest::settingsWriteAndRead() {
    // The device starts unlocked so the first write is accepted.
    ConfigFixture f({1}, /*locked=*/false);
    QVERIFY(f.opened);
    f.inputType()->setCurrentIndex(f.inputType()->findText("Pt100"));
    f.edit(CPageConfig::kLow)->setText("-50");
    f.edit(CPageConfig::kHigh)->setText("150");
    f.button(CPageConfig::kWriteSettings)->click();
    // waitFor returns null if no box with this text turns up, and QVERIFY fails on that.
    const BoxRequest* confirmed = f.boxes.waitFor("Конфиг OK!");
    QVERIFY(confirmed);
    QCOMPARE(confirmed->caption, QString("Отладка MB"));
    // Exactly one settings frame is sent per click, with no repeat.
    QCOMPARE(f.bus.timesHeard("AA09 0108 CEFF 9600 AA"), 1);
    // The test expects the "Pt100" entry to be stored in the simulated device as type 8.
    QCOMPARE(int(f.bus.sim().device(1)->inputType()), 8);
    QCOMPARE(f.bus.sim().device(1)->rangeLow(), -50);
    QCOMPARE(f.bus.sim().device(1)->rangeHigh(), 150);

    // A locked device refuses the write.
    f.bus.sim().withDevice(1, [](sim::Transmitter& device) { device.setLocked(true); });
    // Clears the earlier "Конфиг OK!" box, so the next waitFor can only match a box raised by this
    // write.
    f.boxes.clear();
    f.inputType()->setCurrentIndex(f.inputType()->findText("TC_S"));
    f.button(CPageConfig::kWriteSettings)->click();
    QVERIFY(f.boxes.waitFor("Ош.зп"));
    // The type is still the Pt100 value, so the refused "TC_S" write left the device unchanged.
    QCOMPARE(int(f.bus.sim().device(1)->inputType()), 8);

    // A read shows what the device holds, ends with one decimal.
    f.bus.sim().withDevice(1,
                           [](sim::Transmitter& device) { device.setMeasurement(3, -100, 1800); });
    // Clears the combo first, so the QTRY below can only pass once the read has filled it in, not
    // because of a value left from before.
    f.inputType()->setCurrentIndex(-1);
    f.boxes.clear();
    f.button(CPageConfig::kReadSettings)->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.inputType()->currentText(), QString("TC_B"), 5000);
    QCOMPARE(f.edit(CPageConfig::kLow)->text(), QString("-100.0"));
    QCOMPARE(f.edit(CPageConfig::kHigh)->text(), QString("1800.0"));
    QCOMPARE(f.bus.timesHeard("AA0408AA"), 1);
    // A read that succeeds fills in the fields and shows no box.
    QVERIFY(f.boxes.boxes().isEmpty());
}

void PageConfigTest::offsetWrites_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("tenths");
    // The tenths column is the offset the device should hold, in tenths of a degree.
    QTest::newRow("-0.2") << QString("-0.2") << QByteArray("AA060CFEFFAA") << -2;
    // 0.25 becomes 2 tenths, not 3, so the typed value is cut off rather than rounded.
    QTest::newRow("0.25 cut to 2 tenths") << QString("0.25") << QByteArray("AA060C0200AA") << 2;
    // A comma is accepted as the decimal mark and gives the same frame as "-0.2".
    QTest::newRow("-0,2 with the help text's comma")
        << QString("-0,2") << QByteArray("AA060CFEFFAA") << -2;
    QTest::newRow("0.3 exactly 3 tenths") << QString("0.3") << QByteArray("AA060C0300AA") << 3;
}

void PageConfigTest::offsetWrites() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, frame);
    QFETCH(int, tenths);
    ConfigFixture f({1}, /*locked=*/false);
    QVERIFY(f.opened);
    f.edit(CPageConfig::kOffset)->setText(typed);
    f.button(CPageConfig::kWriteOffset)->click();
    QVERIFY(f.boxes.waitFor("Смещ OK"));
    QCOMPARE(f.bus.timesHeard(frame.constData()), 1);
    QCOMPARE(int(f.bus.sim().device(1)->offsetTenths()), tenths);
    // After a successful write the pending request code is still WriteOffset.
    QCOMPARE(int(f.window.linkState().pendingRequest), int(toByte(RequestCode::WriteOffset)));
}

// The unlock frame carries the code of REZUZ_UNLOCK_CODE; a code other than
// the device's leaves it locked.
void PageConfigTest::lockAndUnlockWithTheCodeOfTheSetting() {
    UnlockCodeSetting setting;
    // With no setting, the unlock frame carries the code this simulated device accepts, so it
    // opens.
    setting.set(nullptr);
    ConfigFixture f({1});
    QVERIFY(f.opened);
    f.button(CPageConfig::kUnlock)->click();
    QVERIFY(f.boxes.waitFor("Откр!"));
    QCOMPARE(f.bus.timesHeard("0110 0004 0001 02 C4D9"), 1);
    QVERIFY(!f.bus.sim().device(1)->locked());

    f.button(CPageConfig::kLock)->click();
    QVERIFY(f.boxes.waitFor("Блок!"));
    // Locking writes zero to the same register the unlock writes its code to.
    QCOMPARE(f.bus.timesHeard("0110 0004 0001 02 0000 A7D4"), 1);
    QVERIFY(f.bus.sim().device(1)->locked());

    // A "0x" prefix is accepted: the frame carries 1234, which the device refuses, so it stays
    // locked.
    setting.set("0x1234");
    f.boxes.clear();
    f.button(CPageConfig::kUnlock)->click();
    QVERIFY(f.boxes.waitFor("Ош.зп"));
    QCOMPARE(f.bus.timesHeard("0110 0004 0001 02 1234"), 1);
    QVERIFY(f.bus.sim().device(1)->locked());

    // A bare hex code with no prefix is also read as hexadecimal.
    setting.set("C4D9");
    f.boxes.clear();
    f.button(CPageConfig::kUnlock)->click();
    QVERIFY(f.boxes.waitFor("Откр!"));
    QVERIFY(!f.bus.sim().device(1)->locked());
}

void PageConfigTest::checksBeforeARequest_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("type");  // entry chosen in 1013, or none
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QByteArray>("unlockSetting");
    QTest::addColumn<QString>("typedAddress");  // typed into 1004, or none
    QTest::addColumn<QString>("box");
    // Short names for the button ids keep the rows below readable.
    const int write = CPageConfig::kWriteSettings;
    const int offset = CPageConfig::kWriteOffset;
    const int unlock = CPageConfig::kUnlock;
    const int lock = CPageConfig::kLock;
    QTest::newRow("Записать with no input type")
        << write << QString() << "0"
        << "100"
        << "0" << QByteArray() << QString() << QString("Не выбрано!");
    // The name is typed over the combo's text instead of chosen from its list, which counts as no
    // type chosen.
    QTest::newRow("Записать with the type typed over")
        << write << QString("Pt1000") << "0"
        << "100"
        << "0" << QByteArray() << QString() << QString("Не выбрано!");
    QTest::newRow("upper end 40000")
        << write << QString("Pt100") << "0"
        << "40000"
        << "0" << QByteArray() << QString() << QString("Вне диапазона!");
    QTest::newRow("lower end empty") << write << QString("Pt100") << ""
                                     << "100"
                                     << "0" << QByteArray() << QString() << QString("Не число!");
    QTest::newRow("upper end 12x") << write << QString("Pt100") << "0"
                                   << "12x"
                                   << "0" << QByteArray() << QString() << QString("Не число!");
    QTest::newRow("offset 4000 degrees")
        << offset << QString() << ""
        << ""
        << "4000" << QByteArray() << QString() << QString("Вне диапазона!");
    QTest::newRow("offset text") << offset << QString() << ""
                                 << ""
                                 << "abc" << QByteArray() << QString() << QString("Не число!");
    QTest::newRow("unlock code setting not hexadecimal")
        << unlock << QString() << ""
        << ""
        << "" << QByteArray("C4D9Z") << QString() << QString(kBadUnlockCode);
    // Zero is refused as an unlock code, since zero is what the lock writes.
    QTest::newRow("unlock code setting 0, the lock value")
        << unlock << QString() << ""
        << ""
        << "" << QByteArray("0") << QString() << QString(kBadUnlockCode);
    // These address checks read the address typed into the Modbus page's combo, not a field on
    // this page.
    QTest::newRow("Блок. at typed address 0")
        << lock << QString() << ""
        << ""
        << "" << QByteArray() << QString("0") << QString("Адрес 1–247!");
    QTest::newRow("Разблок. at typed address 300")
        << unlock << QString() << ""
        << ""
        << "" << QByteArray() << QString("300") << QString("Адрес 1–247!");
}

// Each check shows its box, owned by the page, and sends nothing.
void PageConfigTest::checksBeforeARequest() {
    QFETCH(int, button);
    QFETCH(QString, type);
    QFETCH(QString, low);
    QFETCH(QString, high);
    QFETCH(QString, offset);
    QFETCH(QByteArray, unlockSetting);
    QFETCH(QString, typedAddress);
    QFETCH(QString, box);
    UnlockCodeSetting setting;
    // An empty column means the variable is unset for this row.
    setting.set(unlockSetting.isEmpty() ? nullptr : unlockSetting.constData());
    ConfigFixture f({1}, /*locked=*/false);
    QVERIFY(f.opened);
    if (!type.isEmpty()) {
        const int index = f.inputType()->findText(type);
        if (index >= 0) {
            f.inputType()->setCurrentIndex(index);
        } else {
            // Picks entry 0 first and then overwrites the edit text, so the combo shows text that
            // matches none of its entries.
            f.inputType()->setCurrentIndex(0);
            f.inputType()->setEditText(type);
        }
    }
    f.edit(CPageConfig::kLow)->setText(low);
    f.edit(CPageConfig::kHigh)->setText(high);
    f.edit(CPageConfig::kOffset)->setText(offset);
    if (!typedAddress.isEmpty()) {
        // The address combo is editable, and keys are typed into its line edit so the page sees
        // real input.
        QLineEdit* address =
            f.window.modbusPage()->controlAs<QComboBox>(CPageCOM::kCurrentAddress)->lineEdit();
        address->clear();
        QTest::keyClicks(address, typedAddress);
    }
    // Each refusal must happen before any request: no request code is set and the bus hears
    // nothing.
    QVERIFY(f.clickSendsNothing(f.button(button)));
    QCOMPARE(f.boxes.texts(), QStringList{box});
    QCOMPARE(f.boxes.boxes().first().caption, QString("rezuz-config"));
    // The box is owned by the config page itself, not by the main window.
    QCOMPARE(f.boxes.boxes().first().owner, &f.page());
}

// Every value field shows "%.1f" of the simulator's value; while the check
// runs every request button of the two pages says "Мониторинг!", and
// "Старт" and "Стоп" never are refused.
void PageConfigTest::statusCheckShowsValuesInTurnAndRefusesEveryRequest() {
    ConfigFixture f({1});
    QVERIFY(f.opened);
    f.bus.sim().withDevice(1,
                           [](sim::Transmitter& device) { device.holdProcessTemperature(23.5); });
    f.button(CPageConfig::kStatusStart)->click();
    // A second Start does not start a second poll; statusPolling stays at 1.
    f.button(CPageConfig::kStatusStart)->click();
    QCOMPARE(int(f.window.linkState().statusPolling), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.edit(CPageConfig::kProcessValue)->text(), QString("23.5"), 5000);
    // One decimal place and an optional minus sign, the "%.1f" shape; the cold-junction value is
    // not held by the test, so only its form and a bounds check are tested.
    const QRegularExpression oneDecimal("^-?\\d+\\.\\d$");
    QTRY_VERIFY_WITH_TIMEOUT(
        oneDecimal.match(f.edit(CPageConfig::kColdJunction)->text()).hasMatch(), 5000);
    const double coldJunction = f.edit(CPageConfig::kColdJunction)->text().toDouble();
    QVERIFY2(coldJunction > -40 && coldJunction < 85, qPrintable(QString::number(coldJunction)));

    // The value follows the device's.
    f.bus.sim().withDevice(1,
                           [](sim::Transmitter& device) { device.holdProcessTemperature(-7.4); });
    QTRY_COMPARE_WITH_TIMEOUT(f.edit(CPageConfig::kProcessValue)->text(), QString("-7.4"), 5000);

    // The two requests alternate, one a tick.
    const QByteArray heard = f.bus.heard();
    const QByteArray pv = QByteArray::fromHex(kReadPv);
    const QByteArray cj = QByteArray::fromHex(kReadColdJunction);
    // At least two process-value reads were heard, and the two counts differ by at most one.
    QVERIFY(heard.count(pv) >= 2);
    QVERIFY(qAbs(heard.count(pv) - heard.count(cj)) <= 1);
    // The same request never appears twice in a row, so the two requests take turns on each tick.
    QVERIFY(!heard.contains(pv + pv) && !heard.contains(cj + cj));

    // Unlocked, so a refusal below cannot come from the device's lock.
    f.bus.sim().withDevice(1, [](sim::Transmitter& device) { device.setLocked(false); });
    auto& modbus = *f.window.modbusPage();
    QList<QPushButton*> requests{modbus.controlAs<QPushButton>(CPageCOM::kReadLine),
                                 modbus.controlAs<QPushButton>(CPageCOM::kWriteLine)};
    for (int id : {CPageConfig::kReadSettings, CPageConfig::kWriteSettings,
                   CPageConfig::kWriteOffset, CPageConfig::kLock, CPageConfig::kUnlock}) {
        requests << f.button(id);
    }
    // The inputs are valid, so the only reason left for a refusal is the status check that is
    // running.
    f.inputType()->setCurrentIndex(0);
    f.edit(CPageConfig::kLow)->setText("0");
    f.edit(CPageConfig::kHigh)->setText("100");
    f.edit(CPageConfig::kOffset)->setText("1");
    f.boxes.clear();
    for (QPushButton* request : requests) {
        // Reset before each click, so each button's refusal is checked on its own and not hidden
        // by the one before.
        f.window.linkState().pendingRequest = kNothingPending;
        request->click();
        QCOMPARE(int(f.window.linkState().pendingRequest), int(kNothingPending));
    }
    // One "Мониторинг!" box per button, across both pages.
    QCOMPARE(f.boxes.texts(), QStringList(requests.size(), "Мониторинг!"));

    // Stopping is never refused, also while a search scans; the fields keep
    // their values.
    f.boxes.clear();
    // searchBusy is set only around the Stop click, to show that stopping is not refused while a
    // search scans.
    f.window.linkState().searchBusy = 1;
    f.button(CPageConfig::kStatusStop)->click();
    f.window.linkState().searchBusy = 0;
    QCOMPARE(int(f.window.linkState().statusPolling), 0);
    QVERIFY(f.boxes.boxes().isEmpty());
    // The first wait lets any status request already under way finish; only the second window must
    // stay silent.
    QTest::qWait(1000);
    f.bus.forgetHeard();
    QTest::qWait(1000);
    QVERIFY(!f.bus.heard().contains(pv) && !f.bus.heard().contains(cj));
    // The last value shown stays after stopping and is not cleared.
    QCOMPARE(f.edit(CPageConfig::kProcessValue)->text(), QString("-7.4"));
    // Once polling has stopped, a settings read goes through again.
    f.button(CPageConfig::kReadSettings)->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.inputType()->currentText(), QString("TC_K"), 5000);
}

// While a search scans the status requests stop; they go on when it pauses.
void PageConfigTest::statusCheckWaitsWhileTheSearchScans() {
    // Two devices give the search addresses to probe while the status check is held back.
    ConfigFixture f({1, 5});
    QVERIFY(f.opened);
    f.button(CPageConfig::kStatusStart)->click();
    // Waits until polling has really begun before the search starts.
    QVERIFY(f.bus.waitToHear(kReadPv));
    QPushButton* search = f.window.modbusPage()->controlAs<QPushButton>(CPageCOM::kSearch);
    search->click();
    f.bus.forgetHeard();
    QTest::qWait(2000);
    // The bus was busy with probes, so the missing status frames are not just an idle line.
    QVERIFY(f.bus.heard().size() > 0);  // the search's probes
    QVERIFY(!f.bus.heard().contains(QByteArray::fromHex(kReadPv)));
    QVERIFY(!f.bus.heard().contains(QByteArray::fromHex(kReadColdJunction)));
    // A second click on the search button pauses it, which clears searchBusy.
    search->click();  // pause
    QCOMPARE(int(f.window.linkState().searchBusy), 0);
    // Once the search pauses, both status requests are heard again.
    QVERIFY(f.bus.waitToHear(kReadPv));
    QVERIFY(f.bus.waitToHear(kReadColdJunction));
}

QTEST_MAIN(PageConfigTest)
// Two devices on the line that answer a service frame 1 ms and 40 ms after
// it: each reply comes whole, one after the other. Neither the read nor the
// write is left looking like one device's plain success.
void PageConfigTest::severalDevicesAnsweringOneAfterAnotherAreSaidSo() {
    // Device 2 answers 40 ms late, so its reply comes whole after device 1's.
    ConfigFixture f({1, 2}, /*locked=*/false, {{2, 40ms}});
    QVERIFY(f.opened);
    f.bus.sim().withDevice(2, [](sim::Transmitter& device) { device.setMeasurement(3, 0, 1800); });

    f.button(CPageConfig::kReadSettings)->click();
    // The read shows the several-devices box under the program's name, not the page's caption.
    const BoxRequest* several = f.boxes.waitFor(kSeveralDevices);
    QVERIFY(several);
    QCOMPARE(several->caption, QString(kProgramName));
    // The fields hold device 1's reply; device 2 was set to type 3, which shows as TC_B, so it was
    // not used.
    QCOMPARE(f.inputType()->currentText(), QString("TC_K"));  // the first reply only

    f.boxes.clear();
    f.inputType()->setCurrentIndex(f.inputType()->findText("Pt100"));
    f.edit(CPageConfig::kLow)->setText("-50");
    f.edit(CPageConfig::kHigh)->setText("150");
    f.button(CPageConfig::kWriteSettings)->click();
    QVERIFY(f.boxes.waitFor(kSeveralDevices));
    // The write still reports success once, and the several-devices box comes after it.
    QCOMPARE(f.boxes.texts().filter("Конфиг OK!").size(), 1);
    QVERIFY(f.boxes.texts().indexOf("Конфиг OK!") < f.boxes.texts().indexOf(kSeveralDevices));
    // Device 2 took the write as well.
    QCOMPARE(int(f.bus.sim().device(2)->inputType()), 8);

    // One device alone, however late it answers, is no second device.
    f.bus.sim().withDevice(1, [](sim::Transmitter& device) { device.setAddress(200); });
    f.bus.sim().addFault({.kind = sim::FaultKind::Mute, .device = 200});
    f.boxes.clear();
    f.inputType()->setCurrentIndex(-1);
    f.button(CPageConfig::kReadSettings)->click();
    // Pt100 is the type the earlier write put into device 2.
    QTRY_COMPARE_WITH_TIMEOUT(f.inputType()->currentText(), QString("Pt100"), 5000);
    // Waits a little longer, so a box that comes after the reply would still be seen.
    QTest::qWait(300);
    QVERIFY(!f.boxes.texts().contains(kSeveralDevices));
}

#include "page_config_test.moc"
