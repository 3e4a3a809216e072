// The trend window against simulated transmitters: the status check adds
// one PV and one cold-junction sample a reply and follows the device; bus
// polling of three devices gives three series, one a device; the export
// holds every sample.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "page_config.h"
#include "status_line.h"
#include "tool_windows.h"
#include "trend_window.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

constexpr char kReadPv[] = "AA040DAA";
constexpr char kReadColdJunction[] = "AA040BAA";

WindowOptions fastStatusOptions() {
    WindowOptions options = testWindowOptions();
    options.statusInterval = 300ms;
    return options;
}

struct TrendFixture {
    explicit TrendFixture(std::vector<std::uint8_t> addresses)
        : bus(addresses), window(fastStatusOptions()) {
        window.show();
        // opened stays false when the simulator did not start or the port did not open, so each
        // test checks it before doing anything else.
        opened = bus.ok() && openPort(window, bus.link());
        boxes.clear();
        // Forgetting what the bus heard while the port opened leaves timesHeard counting only the
        // requests the test itself causes.
        bus.forgetHeard();
    }
    void hold(std::uint8_t address, double degrees) {
        bus.sim().withDevice(address, [degrees](sim::Transmitter& device) {
            device.holdProcessTemperature(degrees);
        });
    }
    // Gives 0 for a series that does not exist yet, so waitForSamples can poll before the first
    // sample creates it.
    std::size_t samples(const QString& name) {
        const TrendSeries::Series* series = window.trendLog()->model().find(name.toStdString());
        return series ? series->samples.size() : 0;
    }
    double last(const QString& name) {
        const TrendSeries::Series* series = window.trendLog()->model().find(name.toStdString());
        // -1000 comes back for a missing or empty series; no held temperature here equals it, so a
        // comparison against it fails.
        return series && !series->samples.empty() ? series->samples.back().degrees : -1000;
    }
    // Spins the event loop in 20 ms steps until the series has count samples, and gives up after
    // 10 000 ms.
    bool waitForSamples(const QString& name, std::size_t count) {
        QElapsedTimer clock;
        clock.start();
        while (samples(name) < count) {
            if (clock.elapsed() > 10000) {
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }

    BoxRecorder boxes;
    SimulatedBus bus;
    CRezuzModbusConfigDlg window;
    bool opened = false;
};

}  // namespace

class TrendWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void statusCheckAddsASampleAReplyAndFollowsTheDevice();
    void busPollingOfThreeDevicesGivesThreeSeriesAndTheExportHasEverySample();
};

void TrendWindowTest::statusCheckAddsASampleAReplyAndFollowsTheDevice() {
    TrendFixture f({1});
    QVERIFY(f.opened);
    f.hold(1, 23.5);
    f.window.statusLine()->trendButton()->click();
    auto* trend = f.window.findChild<TrendWindow*>();
    QVERIFY(trend != nullptr && trend->isVisible());

    auto* start = f.window.configPage()->controlAs<QPushButton>(CPageConfig::kStatusStart);
    start->click();
    start->click();
    // Two PV samples at the first held value come in before that value changes.
    QVERIFY(f.waitForSamples("PV", 2));
    QCOMPARE(f.last("PV"), 23.5);
    f.hold(1, 30.0);
    // Retries until the newest sample shows the new held value, which proves the trend follows the
    // device and does not keep its first reading.
    QTRY_COMPARE_WITH_TIMEOUT(f.last("PV"), 30.0, 10000);
    QVERIFY(f.waitForSamples("ХС", 2));

    f.window.configPage()->controlAs<QPushButton>(CPageConfig::kStatusStop)->click();
    // Two 300 ms status intervals let replies already in flight land before the counts are
    // compared.
    QTest::qWait(600);
    // Every request was answered, and every answer is one sample.
    QCOMPARE(qsizetype(f.samples("PV")), f.bus.timesHeard(kReadPv));
    QCOMPARE(qsizetype(f.samples("ХС")), f.bus.timesHeard(kReadColdJunction));
    // The plot draws one point for each stored sample.
    QCOMPARE(trend->plottedPoints("PV"), int(f.samples("PV")));
    QCOMPARE(trend->legend(), (QStringList{"PV", "ХС"}));
    // Every PV sample is one of the two held values, so none came from a misread reply.
    for (const TrendSample& sample : f.window.trendLog()->model().find("PV")->samples) {
        QVERIFY(sample.degrees == 23.5 || sample.degrees == 30.0);
    }
}

void TrendWindowTest::busPollingOfThreeDevicesGivesThreeSeriesAndTheExportHasEverySample() {
    TrendFixture f({1, 2, 3});
    QVERIFY(f.opened);
    // Device a holds held[a - 1]; for example, device 3 holds -4.5.
    const double held[] = {21.5, 35.0, -4.5};
    for (std::uint8_t a = 1; a <= 3; ++a) {
        f.hold(a, held[a - 1]);
    }
    LinkState& state = f.window.linkState();
    // Addresses 1 to 3 are marked as found, as a bus search would leave them, so polling has
    // devices without a search being run.
    for (std::uint8_t k = 0; k < 3; ++k) {
        state.foundAddresses[k] = static_cast<std::uint8_t>(k + 1);
    }
    state.foundCount = 3;
    TrendWindow* trend = showTrendWindow(f.window);
    auto* tree = control<QTreeWidget>(&f.window, CRezuzModbusConfigDlg::kTree);
    tree->setCurrentItem(
        tree->findItems("Опрос шины", Qt::MatchExactly | Qt::MatchRecursive).first());
    for (const char* name : {"адрес 1", "адрес 2", "адрес 3"}) {
        // Each address gets its own series, named after it.
        QVERIFY(f.waitForSamples(name, 2));
    }
    // Moving to another page and waiting 500 ms lets polling end, so the counts read afterwards no
    // longer grow.
    tree->setCurrentItem(
        tree->findItems("Настр. Modbus", Qt::MatchExactly | Qt::MatchRecursive).first());
    QTest::qWait(500);

    QCOMPARE(trend->legend(), (QStringList{"адрес 1", "адрес 2", "адрес 3"}));
    std::size_t total = 0;
    for (int a = 1; a <= 3; ++a) {
        const QString name = QString("адрес %1").arg(a);
        QCOMPARE(f.last(name), held[a - 1]);
        QCOMPARE(trend->plottedPoints(name), int(f.samples(name)));
        total += f.samples(name);
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(f.window.trendLog()->saveCsv(dir.filePath("trend.csv")));
    QFile csv(dir.filePath("trend.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // Lines end in CRLF; dropping empty pieces keeps a trailing line end from counting as a row.
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // There is one header line plus one row for each sample; for example, 5, 5 and 6 samples give
    // 17 lines.
    QCOMPARE(lines.size(), qsizetype(total + 1));
    QCOMPARE(lines[0], QString("Серия,Время с,°C"));
    std::size_t row = 1;
    // Rows are expected in series order, and within each series in sample order.
    for (const auto& series : f.window.trendLog()->model().series()) {
        for (const TrendSample& sample : series.samples) {
            const QStringList fields = lines[qsizetype(row++)].split(',');
            QCOMPARE(fields.size(), 3);
            QCOMPARE(fields[0], QString::fromStdString(series.name));
            // The time is written with three decimals, so the expected value gets the same
            // rounding; for example, 1.23456 s becomes 1.235.
            QCOMPARE(fields[1].toDouble(), QString::number(sample.seconds, 'f', 3).toDouble());
            QCOMPARE(fields[2].toDouble(), sample.degrees);
        }
    }
}

QTEST_MAIN(TrendWindowTest)
#include "trend_window_test.moc"
