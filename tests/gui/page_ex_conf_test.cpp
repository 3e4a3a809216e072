// The bus polling page against simulated transmitters: addresses and
// temperatures three to a row, the cycle over every found device, a silent
// device marked and skipped, and replies that belong to no polled device.
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "frames.h"
#include "page_ex_conf.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

QByteArray pollOf(std::uint8_t address) {
    const Frame frame = readTemperatureRequest(address);
    return QByteArray(reinterpret_cast<const char*>(frame.data()),
                      static_cast<qsizetype>(frame.size()));
}

struct PollingFixture : WindowOnBus {
    explicit PollingFixture(std::vector<std::uint8_t> addresses, bool open = true)
        : WindowOnBus(std::move(addresses), /*locked=*/true, testWindowOptions(), open) {
        bus.forgetHeard();
    }
    // What a finished search leaves behind.
    void found(const std::vector<std::uint8_t>& addresses) {
        LinkState& state = window.linkState();
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            state.foundAddresses[k] = addresses[k];
        }
        state.foundCount = static_cast<std::uint8_t>(addresses.size());
    }
    void hold(std::uint8_t address, double degrees) {
        bus.sim().withDevice(address, [degrees](sim::Transmitter& device) {
            device.holdProcessTemperature(degrees);
        });
    }
    void select(const QString& text) {
        auto* tree = control<QTreeWidget>(&window, CRezuzModbusConfigDlg::kTree);
        tree->setCurrentItem(tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).first());
    }
    QTableWidget* list() {
        return window.pollingPage()->controlAs<QTableWidget>(CPageExConf::kPollList);
    }
    QString cell(int row, int column) {
        const QTableWidgetItem* item = list()->item(row, column);
        return item ? item->text() : QString();
    }
    // Device k's cells, as the page places them.
    QString addressOf(int k) { return cell(k / 3, (k % 3) * 2 + 1); }
    QString temperatureOf(int k) { return cell(k / 3, (k % 3) * 2 + 2); }
    QStringList row(int r) {
        QStringList texts;
        for (int column = 1; column < CPageExConf::kColumns; ++column) {
            texts << cell(r, column);
        }
        return texts;
    }
};

}  // namespace

class PageExConfTest : public QObject {
    Q_OBJECT
  private slots:
    void rowZeroShowsAddressesAndTemperaturesThatFollowTheDevices();
    void fourDevicesCycleIntoRowOne();
    void moreThan24DevicesEachHaveACell();
    void noDevicesNoRequests();
    void replyChecks_data();
    void replyChecks();
    void silentDeviceIsMarkedAndTheOthersStayLive();
    void lateReplyNeverFillsAnotherDevicesCell();
};

void PageExConfTest::rowZeroShowsAddressesAndTemperaturesThatFollowTheDevices() {
    PollingFixture f({3, 7, 12});
    QVERIFY(f.opened);
    f.hold(3, 25.0);
    f.hold(7, -10.0);
    f.hold(12, 0.0);
    f.found({3, 7, 12});
    f.select("Опрос шины");
    QCOMPARE(f.list()->rowCount(), CPageExConf::kRows);
    QTRY_COMPARE_WITH_TIMEOUT(f.row(0), (QStringList{"3", "25.0", "7", "-10.0", "12", "0.0"}),
                              5000);
    for (int r = 1; r < CPageExConf::kRows; ++r) {
        QCOMPARE(f.row(r), QStringList(6, QString()));
    }
    f.hold(7, 12.3);
    QTRY_COMPARE_WITH_TIMEOUT(f.temperatureOf(1), QString("12.3"), 5000);
    QVERIFY(f.boxes.boxes().isEmpty());

    // While a search scans nothing goes out; polling goes on afterwards.
    f.window.linkState().searchBusy = 1;
    QTest::qWait(400);
    const std::uint64_t before = f.bus.sim().requestsHandled();
    QTest::qWait(1000);
    QCOMPARE(f.bus.sim().requestsHandled(), before);
    f.window.linkState().searchBusy = 0;
    f.hold(12, 40.5);
    QTRY_COMPARE_WITH_TIMEOUT(f.temperatureOf(2), QString("40.5"), 5000);

    // Another page stops the polling; selecting this one again starts over
    // with empty temperature cells.
    f.select("Настр. Modbus");
    QTest::qWait(400);
    f.bus.forgetHeard();
    QTest::qWait(1000);
    QVERIFY(f.bus.heard().isEmpty());
    f.select("Опрос шины");
    QCOMPARE(f.row(0), (QStringList{"3", "", "7", "", "12", ""}));
    QTRY_COMPARE_WITH_TIMEOUT(f.row(0), (QStringList{"3", "25.0", "7", "12.3", "12", "40.5"}),
                              5000);
}

void PageExConfTest::fourDevicesCycleIntoRowOne() {
    PollingFixture f({1, 5, 9, 13});
    QVERIFY(f.opened);
    f.hold(13, 13.5);
    f.found({1, 5, 9, 13});
    f.select("Опрос шины");
    QTRY_COMPARE_WITH_TIMEOUT(f.row(1), (QStringList{"13", "13.5", "", "", "", ""}), 5000);
    QVERIFY(f.bus.waitToHear(pollOf(1).toHex().constData()));
    QTRY_VERIFY_WITH_TIMEOUT(f.bus.heard().count(pollOf(1)) >= 2, 5000);
    QVERIFY(f.bus.heard().contains(pollOf(1) + pollOf(5) + pollOf(9) + pollOf(13) + pollOf(1)));
}

// Past eight rows the list grows, and scrolls: every value read is shown.
void PageExConfTest::moreThan24DevicesEachHaveACell() {
    std::vector<std::uint8_t> addresses;
    for (std::uint8_t a = 1; a <= 26; ++a) {
        addresses.push_back(a);
    }
    PollingFixture f(addresses);
    QVERIFY(f.opened);
    f.hold(24, 24.5);
    f.hold(26, 26.5);
    f.found(addresses);
    f.select("Опрос шины");
    QCOMPARE(f.list()->rowCount(), 9);
    QCOMPARE(f.addressOf(23), QString("24"));
    QCOMPARE(f.addressOf(25), QString("26"));
    QCOMPARE(f.row(8), (QStringList{"25", "", "26", "", "", ""}));
    QVERIFY(f.bus.waitToHear(pollOf(26).toHex().constData(), 20s));
    QVERIFY(f.bus.waitToHear((pollOf(26) + pollOf(1)).toHex().constData(), 5s));
    QCOMPARE(f.temperatureOf(23), QString("24.5"));
    QCOMPARE(f.temperatureOf(25), QString("26.5"));
    // The last row is reached by scrolling, and no column hides under the
    // scroll bar.
    QTableWidget* list = f.list();
    QVERIFY(list->verticalScrollBar()->isVisible());
    list->scrollToBottom();
    QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(8, 3))));
    const int lastColumn = CPageExConf::kColumns - 1;
    QVERIFY(list->columnViewportPosition(lastColumn) + list->columnWidth(lastColumn) <=
            list->viewport()->width());
}

void PageExConfTest::noDevicesNoRequests() {
    PollingFixture f({1});
    QVERIFY(f.opened);
    f.select("Опрос шины");
    QTest::qWait(1200);
    QCOMPARE(f.bus.sim().requestsHandled(), 0u);
    QCOMPARE(f.list()->rowCount(), CPageExConf::kRows);
    for (int r = 0; r < CPageExConf::kRows; ++r) {
        QCOMPARE(f.row(r), QStringList(6, QString()));
    }
}

void PageExConfTest::replyChecks_data() {
    QTest::addColumn<QByteArray>("reply");  // hex, for device 7, polled first after 3
    QTest::addColumn<QString>("cell");
    QTest::addColumn<int>("nextIndex");
    QTest::newRow("from the polled device") << QByteArray("0703 02 00FA") << "25.0" << 0;
    QTest::newRow("byte count 4") << QByteArray("0703 04 00FA0000") << "" << 1;
    QTest::newRow("from another device") << QByteArray("0303 02 00FA") << "" << 1;
}

// The page's own test of a reply, straight after the request to device 7
// (no events in between, so no tick moves the cycle on).
void PageExConfTest::replyChecks() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, cell);
    QFETCH(int, nextIndex);
    PollingFixture f({1}, /*open=*/false);
    QVERIFY(f.opened);
    f.found({3, 7});
    f.select("Опрос шины");
    CPageExConf& page = f.window.pollingPage()->logic();
    LinkState& state = f.window.linkState();
    state.pollIndex = 1;
    page.pollStep();
    QCOMPARE(int(state.pollAddress), 7);
    const QByteArray bytes = QByteArray::fromHex(reply);
    const bool filled = page.showPolledTemperature(
        ReplyBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                   static_cast<std::size_t>(bytes.size())));
    QCOMPARE(filled, !cell.isEmpty());
    QCOMPARE(f.temperatureOf(1), cell);
    QCOMPARE(f.temperatureOf(0), QString());
    QCOMPARE(int(state.pollIndex), nextIndex);
}

// A muted device shows "---" after three unanswered polls and the others
// keep their live values; unmuted, it shows its temperature again.
void PageExConfTest::silentDeviceIsMarkedAndTheOthersStayLive() {
    PollingFixture f({1, 5, 9});
    QVERIFY(f.opened);
    f.hold(1, 10.0);
    f.hold(5, 55.5);
    f.hold(9, 90.0);
    const sim::FaultId mute = f.bus.sim().addFault({.kind = sim::FaultKind::Mute, .device = 5});
    f.found({1, 5, 9});
    f.select("Опрос шины");
    QTRY_COMPARE_WITH_TIMEOUT(f.temperatureOf(1), QString("---"), 5000);
    QCOMPARE(f.bus.heard().count(pollOf(5)), 3);
    QTRY_COMPARE_WITH_TIMEOUT(f.temperatureOf(2), QString("90.0"), 5000);

    f.hold(1, 11.5);
    f.hold(9, 91.5);
    QTRY_COMPARE_WITH_TIMEOUT(f.temperatureOf(0), QString("11.5"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.temperatureOf(2), QString("91.5"), 10000);
    QCOMPARE(f.temperatureOf(1), QString("---"));

    QVERIFY(f.bus.sim().removeFault(mute));
    QTRY_COMPARE_WITH_TIMEOUT(f.temperatureOf(1), QString("55.5"), 10000);
    QVERIFY(f.boxes.boxes().isEmpty());
}

// Device 1 answers a little more than a poll interval late, so its replies
// reach the window while another device is being polled; they must never
// show under that device.
void PageExConfTest::lateReplyNeverFillsAnotherDevicesCell() {
    PollingFixture f({1, 5, 9});
    QVERIFY(f.opened);
    f.hold(1, 11.1);
    f.hold(5, 55.5);
    f.hold(9, 99.9);
    f.bus.sim().addFault({.kind = sim::FaultKind::Late, .device = 1, .delay = 400ms});
    f.found({1, 5, 9});
    f.select("Опрос шины");
    QSet<QString> seen[3];
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000) {
        for (int k = 0; k < 3; ++k) {
            seen[k].insert(f.temperatureOf(k));
        }
        QTest::qWait(10);
    }
    QVERIFY(!seen[1].contains("11.1"));
    QVERIFY(!seen[2].contains("11.1"));
    // The test saw what it is about: device 1's replies did arrive, and the
    // other devices were read in between.
    QVERIFY(seen[0].contains("11.1"));
    QVERIFY(seen[1].contains("55.5") || seen[2].contains("99.9"));
}

QTEST_MAIN(PageExConfTest)
#include "page_ex_conf_test.moc"
