// The status line against simulated transmitters: the port and its
// settings, the reply time of a read, "нет ответа" for an address nobody
// has once the computed time has passed (and nothing else changes), and the
// box text of a refused write; no settings before they are set, and no
// outcome kept over a reopen or a lost line.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "page_com.h"
#include "request_codes.h"
#include "status_line.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

struct StatusFixture {
    explicit StatusFixture(std::vector<std::uint8_t> addresses, bool locked = true)
        : bus(std::move(addresses), locked), window(testWindowOptions()) {
        window.show();
        opened = bus.ok() && openPort(window, bus.link());
        boxes.clear();
    }
    QtPage<CPageCOM>& page() { return *window.modbusPage(); }
    QPushButton* button(int id) { return page().controlAs<QPushButton>(id); }
    StatusLine& line() { return *window.statusLine(); }

    BoxRecorder boxes;
    SimulatedBus bus;
    CRezuzModbusConfigDlg window;
    bool opened = false;
};

}  // namespace

class StatusLineTest : public QObject {
    Q_OBJECT
  private slots:
    void showsThePortAndItsSettings();
    void showsTheReplyTimeOfARead();
    void saysNoReplyForAnAddressNobodyHasAndChangesNothingElse();
    void showsTheBoxOfARefusedWrite();
    void showsSettingsOnlyOnceSetAndForgetsOutcomesWithThePort();
};

void StatusLineTest::showsThePortAndItsSettings() {
    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    QCOMPARE(window.statusLine()->portText(), QString("порт закрыт"));
    SimulatedBus bus({1});
    QVERIFY(bus.ok() && openPort(window, bus.link()));
    window.statusLine()->refreshPort();
    const QString name = QString::fromStdString(window.port().deviceName).remove("/dev/");
    QCOMPARE(window.statusLine()->portText(), name + " 9600 8N1");
    QCOMPARE(window.statusLine()->trafficButton()->text(), QString("Обмен…"));
    QCOMPARE(window.statusLine()->trendButton()->text(), QString("Тренд…"));
}

void StatusLineTest::showsTheReplyTimeOfARead() {
    StatusFixture f({1});
    QVERIFY(f.opened);
    f.button(CPageCOM::kReadLine)->click();
    const QRegularExpression replied("^ответ за (\\d+) мс$");
    QTRY_VERIFY_WITH_TIMEOUT(replied.match(f.line().outcomeText()).hasMatch(), 5000);
    QVERIFY(f.boxes.boxes().isEmpty());
    // The port reports a reply only once its receive interval has passed
    // in quiet, so no reply is seen sooner.
    QVERIFY(replied.match(f.line().outcomeText()).captured(1).toInt() >=
            int(f.window.port().timeouts.ReadIntervalTimeout));
}

void StatusLineTest::saysNoReplyForAnAddressNobodyHasAndChangesNothingElse() {
    StatusFixture f({1});
    QVERIFY(f.opened);
    QLineEdit* typed = f.page().controlAs<QComboBox>(CPageCOM::kCurrentAddress)->lineEdit();
    typed->selectAll();
    QTest::keyClicks(typed, "9");
    QElapsedTimer clock;
    clock.start();
    f.button(CPageCOM::kReadLine)->click();
    QVERIFY(f.bus.waitToHear("09 03 00 01 00 03"));
    // 8 + 11 characters at 9600 baud, the 100 ms receive interval, the margin.
    QCOMPARE(f.line().deadlineMs(), 22 + 100 + 150);
    QTRY_COMPARE_WITH_TIMEOUT(f.line().outcomeText(), QString("нет ответа"), 5000);
    QVERIFY(clock.elapsed() >= f.line().deadlineMs());
    QCOMPARE(int(f.window.linkState().pendingRequest), int(toByte(RequestCode::ReadLine)));
    QVERIFY(f.boxes.boxes().isEmpty());
}

void StatusLineTest::showsTheBoxOfARefusedWrite() {
    StatusFixture f({1}, /*locked=*/true);
    QVERIFY(f.opened);
    f.button(CPageCOM::kWriteLine)->click();
    QVERIFY(f.boxes.waitFor("Ош.зп"));
    QTRY_COMPARE_WITH_TIMEOUT(f.line().outcomeText(), QString("Ош.зп"), 5000);
    QCOMPARE(f.boxes.boxes().size(), 1);
}

void StatusLineTest::showsSettingsOnlyOnceSetAndForgetsOutcomesWithThePort() {
    CRezuzModbusConfigDlg window(testWindowOptions());
    StatusLine& line = *window.statusLine();
    SimulatedBus bus({1});
    QVERIFY(bus.ok());
    QStringList shownDuringOk;
    setBoxPresenter([&](const BoxRequest& box) {
        if (box.text == "COM OK!") {
            shownDuringOk << line.portText();
        }
    });
    const auto restore = qScopeGuard([] { setBoxPresenter({}); });
    QVERIFY(openPort(window, bus.link()));
    const QString name = QString::fromStdString(window.port().deviceName).remove("/dev/");
    // The box comes before the baud rate and parity are applied.
    QCOMPARE(shownDuringOk, QStringList{name});
    QCOMPARE(line.portText(), name + " 9600 8N1");

    const QRegularExpression replied("^ответ за \\d+ мс$");
    auto readLine = [&] {
        window.modbusPage()->controlAs<QPushButton>(CPageCOM::kReadLine)->click();
        return QTest::qWaitFor([&] { return replied.match(line.outcomeText()).hasMatch(); }, 5000);
    };
    QVERIFY(readLine());
    pressOpen(window);
    QCOMPARE(shownDuringOk, (QStringList{name, name}));
    QCOMPARE(line.outcomeText(), QString());
    QCOMPARE(line.portText(), name + " 9600 8N1");

    QVERIFY(readLine());
    bus.sim().vanishLine();
    QTRY_COMPARE_WITH_TIMEOUT(line.portText(), QString("порт закрыт"), 5000);
    QCOMPARE(line.outcomeText(), QString());
}

QTEST_MAIN(StatusLineTest)
#include "status_line_test.moc"
