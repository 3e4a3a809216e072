// The Modbus settings page against simulated transmitters: the bus search
// with pause, continue and stop; the line parameters; the address change;
// the refusals and the address and selection checks before a request.
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include "page_com.h"
#include "page_config.h"
#include "request_codes.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

// Builds a window on a simulated bus whose devices answer at the given addresses and opens the
// port, with `opened` telling whether that worked; `locked` defaults to true, so tests that need
// writes or an address change to succeed pass false.
struct PageFixture : WindowOnBus {
    explicit PageFixture(std::vector<std::uint8_t> addresses, bool locked = true)
        : WindowOnBus(std::move(addresses), locked, testWindowOptions()) {}
    QtPage<CPageCOM>& page() { return *window.modbusPage(); }
    QPushButton* button(int id) { return page().controlAs<QPushButton>(id); }
    QComboBox* combo(int id) { return page().controlAs<QComboBox>(id); }
    // Collects only the list items, in order; the editable field's text is not an item, so a combo
    // can show "1" while this returns an empty list.
    QStringList entries(QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            texts << list->itemText(i);
        }
        return texts;
    }
    // Clicks and checks that nothing went out: no request code was set and
    // the devices heard nothing.
    bool clickSendsNothing(int id) {
        // Passes the click to `sendsNothing`, so a refusal box may appear but no request code is
        // set and no device is reached.
        return sendsNothing([&] { button(id)->click(); });
    }
};

}  // namespace

class PageComTest : public QObject {
    Q_OBJECT
  private slots:
    void searchFindsTheDevicesAndListsThemInBothCombos();
    void pauseContinueAndStop();
    void lineParametersReadAndWrite();
    void addressChangeIsAnsweredAndListed();
    void refusals();
    void checksBeforeARequest_data();
    void checksBeforeARequest();
};

// A scan of addresses 1, 5 and 9: the list starts empty and fills only as devices answer, and the
// result box counts what was found.
void PageComTest::searchFindsTheDevicesAndListsThemInBothCombos() {
    PageFixture f({1, 5, 9});
    QVERIFY(f.opened);
    f.button(CPageCOM::kSearch)->click();
    QCOMPARE(f.button(CPageCOM::kSearch)->text(), QString("Пауза"));
    QVERIFY(f.entries(f.combo(CPageCOM::kCurrentAddress)).isEmpty());
    QCOMPARE(f.combo(CPageCOM::kCurrentAddress)->currentText(), QString("1"));

    // The whole scan may take long, so the wait allows 120 s; the result box belongs to the
    // window, whereas refusals belong to the page.
    const BoxRequest* end = f.boxes.waitFor("Найдено: 3 устр.", 120s);
    QVERIFY(end);
    QCOMPARE(end->caption, QString("Отладка MB"));
    QCOMPARE(end->owner, &f.window);
    const QStringList found{"1", "5", "9"};
    QCOMPARE(f.entries(f.combo(CPageCOM::kCurrentAddress)), found);
    QCOMPARE(f.entries(f.window.configPage()->controlAs<QComboBox>(CPageConfig::kSlaveAddress)),
             found);
    // No entry is chosen; the field shows where requests still go.
    QCOMPARE(f.combo(CPageCOM::kCurrentAddress)->currentIndex(), -1);
    QCOMPARE(f.combo(CPageCOM::kCurrentAddress)->currentText(), QString("1"));
    QCOMPARE(f.button(CPageCOM::kSearch)->text(), QString("Поиск"));
    QCOMPARE(int(f.window.linkState().currentAddress), 1);
    // The bar is reset after the scan has ended, so it is polled rather than read once.
    QTRY_COMPARE(f.page().controlAs<QProgressBar>(CPageCOM::kProgress)->value(), 0);
}

// Waiting for the first device guarantees the pause falls inside the scan; each click toggles
// `searchBusy` between 0 and 1 and the button text with it.
void PageComTest::pauseContinueAndStop() {
    PageFixture f({1, 5});
    QVERIFY(f.opened);
    QPushButton* search = f.button(CPageCOM::kSearch);
    search->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.combo(CPageCOM::kCurrentAddress)->count() == 1, 10000);

    search->click();
    QCOMPARE(search->text(), QString("Продолжить"));
    QCOMPARE(int(f.window.linkState().searchBusy), 0);
    search->click();
    QCOMPARE(search->text(), QString("Пауза"));
    QCOMPARE(int(f.window.linkState().searchBusy), 1);
    QTRY_VERIFY_WITH_TIMEOUT(f.combo(CPageCOM::kCurrentAddress)->count() == 2, 10000);

    // "Стоп" ends the scan at once and shows the count without waiting for the rest; a second
    // "Стоп" with no scan running shows nothing.
    f.button(CPageCOM::kStop)->click();
    QCOMPARE(search->text(), QString("Поиск"));
    QCOMPARE(f.boxes.texts(), QStringList{"Найдено: 2 устр."});
    QCOMPARE(f.boxes.boxes().first().caption, QString("Отладка MB"));
    QCOMPARE(int(f.window.linkState().searchState), 0);
    QCOMPARE(f.entries(f.combo(CPageCOM::kCurrentAddress)), (QStringList{"1", "5"}));

    f.boxes.clear();
    f.button(CPageCOM::kStop)->click();
    QVERIFY(f.boxes.boxes().isEmpty());
}

// The device is unlocked so the write is accepted; the read then shows the parity the device holds
// while the baud rate stays 9600.
void PageComTest::lineParametersReadAndWrite() {
    PageFixture f({1}, /*locked=*/false);
    QVERIFY(f.opened);
    f.bus.sim().withDevice(1, [](sim::Transmitter& device) { device.setLineSettings(2, 3); });
    f.button(CPageCOM::kReadLine)->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.combo(CPageCOM::kParity)->currentText(), QString("Чёт"), 5000);
    QCOMPARE(f.combo(CPageCOM::kBaud)->currentText(), QString("9600"));

    f.combo(CPageCOM::kParity)->setCurrentIndex(0);
    // Index 4 of the page's rate list is 19200, as the device's rate afterwards confirms.
    f.combo(CPageCOM::kBaud)->setCurrentIndex(4);
    f.button(CPageCOM::kWriteLine)->click();
    QVERIFY(f.boxes.waitFor("Связь OK!"));
    QTRY_COMPARE_WITH_TIMEOUT(f.bus.sim().device(1)->baudRate(), 19200u, 5000);

    // At 9600 the device no longer answers; at 19200 it does.
    f.combo(CPageCOM::kBaud)->setCurrentIndex(0);
    f.button(CPageCOM::kReadLine)->click();
    QTest::qWait(500);
    QCOMPARE(f.combo(CPageCOM::kBaud)->currentText(), QString("1200"));
    // Only a new rate on the port panel plus "Открыть" moves the port to 19200, after which the
    // read fills the page's combo from the reply.
    control<QComboBox>(f.window.findChild<QWidget*>("portGroup"), PortPanel::kBaudCombo)
        ->setCurrentIndex(4);
    pressOpen(f.window);
    QVERIFY(f.window.port().IsOpen());
    f.button(CPageCOM::kReadLine)->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.combo(CPageCOM::kBaud)->currentText(), QString("19200"), 5000);
}

// Changing address 1 to 17 updates the current address and its list at once, before any reply; the
// simulator then moves the device.
void PageComTest::addressChangeIsAnsweredAndListed() {
    PageFixture f({1}, /*locked=*/false);
    QVERIFY(f.opened);
    f.page().controlAs<QLineEdit>(CPageCOM::kNewAddress)->setText("17");
    f.button(CPageCOM::kChangeAddress)->click();
    QCOMPARE(int(f.window.linkState().currentAddress), 17);
    QCOMPARE(f.combo(CPageCOM::kCurrentAddress)->currentText(), QString("17"));
    QCOMPARE(f.entries(f.combo(CPageCOM::kCurrentAddress)), (QStringList{"1", "17"}));
    QVERIFY(f.boxes.waitFor("Адрес OK!"));
    QTRY_VERIFY_WITH_TIMEOUT(f.bus.sim().device(17).has_value(), 5000);
    QVERIFY(!f.bus.sim().device(1).has_value());

    // The device answers at its new address.
    f.button(CPageCOM::kReadLine)->click();
    // The boxes are cleared after the click and checked after half a second, so any box from a
    // failed read would show up as an error.
    f.boxes.clear();
    QTest::qWait(500);
    QVERIFY(f.boxes.boxes().isEmpty());
    QCOMPARE(int(f.window.linkState().pendingRequest), int(toByte(RequestCode::ReadLine)));
}

// A scan refuses every request with "Поиск устройств!", the status check
// with "Мониторинг!"; "Сменить" makes its local change first.
void PageComTest::refusals() {
    // Setting `statusPolling` by hand stands for a running status check; that refusal's box is
    // owned by the page, with the program's caption.
    PageFixture f({1});
    QVERIFY(f.opened);
    f.window.linkState().statusPolling = 1;
    QVERIFY(f.clickSendsNothing(CPageCOM::kReadLine));
    QCOMPARE(f.boxes.texts(), QStringList{"Мониторинг!"});
    QCOMPARE(f.boxes.boxes().first().caption, QString("rezuz-config"));
    QCOMPARE(f.boxes.boxes().first().owner, &f.page());
    // Reset so the next refusals come only from the search flag.
    f.window.linkState().statusPolling = 0;

    // The search's own probes would reach the devices, so only its flag is set.
    f.window.linkState().searchBusy = 1;
    f.boxes.clear();
    QVERIFY(f.clickSendsNothing(CPageCOM::kWriteLine));
    f.page().controlAs<QLineEdit>(CPageCOM::kNewAddress)->setText("17");
    QVERIFY(f.clickSendsNothing(CPageCOM::kChangeAddress));
    QCOMPARE(f.boxes.texts(), (QStringList{"Поиск устройств!", "Поиск устройств!"}));
    // Although refused, the change still took effect locally: the current address is 17 while no
    // device moved there.
    QCOMPARE(int(f.window.linkState().currentAddress), 17);
    QCOMPARE(f.combo(CPageCOM::kCurrentAddress)->currentText(), QString("17"));
    QVERIFY(!f.bus.sim().device(17).has_value());
}

// Each row types values, presses one button and names the single box expected.
void PageComTest::checksBeforeARequest_data() {
    QTest::addColumn<QString>("typedCurrent");  // typed into 1004, or empty
    QTest::addColumn<QString>("typedNew");      // typed into 1012
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("parityTypedOver");
    QTest::addColumn<QString>("box");
    const int change = CPageCOM::kChangeAddress;
    // "0", "300" and "257" lie outside 1–247; "abc", "5x" and the empty text are not numbers.
    for (const char* typed : {"0", "300", "257", "abc", "5x", ""}) {
        QTest::newRow(qPrintable(QString("Сменить to \"%1\"").arg(typed)))
            << QString() << QString(typed) << change << false << QString("Адрес 1–247!");
    }
    // A valid new address is still refused when the current address field holds text that is not a
    // number.
    QTest::newRow("Сменить from a cleared current address")
        << QString("abc") << QString("17") << change << false << QString("Адрес 1–247!");
    QTest::newRow("Читать at typed 257") << QString("257") << QString() << int(CPageCOM::kReadLine)
                                         << false << QString("Адрес 1–247!");
    QTest::newRow("Записать at typed 0") << QString("0") << QString() << int(CPageCOM::kWriteLine)
                                         << false << QString("Адрес 1–247!");
    // Parity text typed over the list is no selection, just as a typed rate is on the port panel.
    QTest::newRow("Записать with parity typed over")
        << QString() << QString() << int(CPageCOM::kWriteLine) << true << QString("Не выбрано!");
}

// Each check shows its box and sends nothing; the address change also
// leaves the current address and its list as they were.
void PageComTest::checksBeforeARequest() {
    QFETCH(QString, typedCurrent);
    QFETCH(QString, typedNew);
    QFETCH(int, button);
    QFETCH(bool, parityTypedOver);
    QFETCH(QString, box);
    PageFixture f({1}, /*locked=*/false);
    QVERIFY(f.opened);
    // Rows with an empty value keep the current address "1"; the others clear the field and type
    // character by character as a user would.
    if (!typedCurrent.isEmpty()) {
        f.combo(CPageCOM::kCurrentAddress)->lineEdit()->clear();
        QTest::keyClicks(f.combo(CPageCOM::kCurrentAddress)->lineEdit(), typedCurrent);
    }
    if (parityTypedOver) {
        f.combo(CPageCOM::kParity)->setEditText("Чёт?");
    }
    f.page().controlAs<QLineEdit>(CPageCOM::kNewAddress)->setText(typedNew);
    // Snapshots taken before the click prove the refused request changed neither the address nor
    // its list.
    const std::uint8_t addressBefore = f.window.linkState().currentAddress;
    const QStringList entriesBefore = f.entries(f.combo(CPageCOM::kCurrentAddress));

    QVERIFY(f.clickSendsNothing(button));
    QCOMPARE(f.boxes.texts(), QStringList{box});
    QCOMPARE(f.boxes.boxes().first().caption, QString("rezuz-config"));
    QCOMPARE(int(f.window.linkState().currentAddress), int(addressBefore));
    QCOMPARE(f.entries(f.combo(CPageCOM::kCurrentAddress)), entriesBefore);
}

// Creates the application and runs each private slot in declaration order, data-driven ones once
// per row.
QTEST_MAIN(PageComTest)
#include "page_com_test.moc"
