// The traffic window against simulated transmitters: a read timed and in
// words, one time base for the window's life with a reopen marked, a reply
// timed by its first byte, noise and a reply cut in pieces, pause, the cap,
// saving every shown row and saying so when it cannot, following new rows,
// and a search folded into one row per sweep.
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "page_com.h"
#include "status_line.h"
#include "tool_windows.h"
#include "traffic_window.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

using Column = TrafficTable::Column;

QString cellOf(const TrafficRow& row, Column column) {
    return QString::fromStdString(row.cells[column]);
}

struct TrafficFixture {
    explicit TrafficFixture(std::vector<std::uint8_t> addresses)
        : bus(std::move(addresses)), window(testWindowOptions()) {
        window.show();
        opened = bus.ok() && openPort(window, bus.link());
        boxes.clear();
    }
    QPushButton* button(int id) { return window.modbusPage()->controlAs<QPushButton>(id); }
    // Reads the line parameters and waits until the table shows `rows`.
    bool readLine(TrafficWindow& traffic, int rows) {
        button(CPageCOM::kReadLine)->click();
        return waitForRows(traffic, rows);
    }
    static bool waitForRows(TrafficWindow& traffic, int rows) {
        QElapsedTimer clock;
        clock.start();
        while (traffic.table().rowCount() < rows) {
            if (clock.elapsed() > 5000) {
                return false;
            }
            QTest::qWait(20);
        }
        return true;
    }
    static QString cell(const TrafficWindow& traffic, int row, Column column) {
        return cellOf(traffic.table().rows().at(static_cast<std::size_t>(row)), column);
    }

    BoxRecorder boxes;
    SimulatedBus bus;
    CRezuzModbusConfigDlg window;
    bool opened = false;
};

}  // namespace

class TrafficWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void aLineReadShowsAsRequestAndReplyTimedAndInWords();
    void rowTimesNeverChangeAndAReopenIsAMarkedRow();
    void aReplyIsTimedByItsFirstByte();
    void noiseIsAScrapAndAReplyInPiecesIsOneReply();
    void pauseHoldsTheTableAndTheCapCountsWhatItDropped();
    void savingWritesEveryShownRow();
    void aFileThatCannotBeWrittenIsSaidInABox();
    void theTableFollowsNewRowsAtTheBottomAndEndGoesToTheLast();
    void aSearchFoldsIntoOneRowPerSweep();
};

void TrafficWindowTest::aLineReadShowsAsRequestAndReplyTimedAndInWords() {
    TrafficFixture f({1});
    QVERIFY(f.opened);
    QVERIFY(f.window.findChild<TrafficWindow*>() == nullptr);
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClick(&f.window, Qt::Key_L, Qt::ControlModifier);
    auto* traffic = f.window.findChild<TrafficWindow*>();
    QVERIFY(traffic != nullptr && traffic->isVisible());
    QVERIFY(f.window.trafficTap().recording());

    QVERIFY(f.readLine(*traffic, 2));
    QCOMPARE(traffic->table().rowCount(), 2);
    QCOMPARE(f.cell(*traffic, 0, TrafficTable::Direction), QString("→"));
    QCOMPARE(f.cell(*traffic, 0, TrafficTable::Address), QString("1"));
    QCOMPARE(f.cell(*traffic, 0, TrafficTable::Hex), QString("01 03 00 01 00 03 54 0B"));
    QCOMPARE(f.cell(*traffic, 0, TrafficTable::Meaning), QString("адрес 1, чтение 0x0001..0x0003"));
    QCOMPARE(f.cell(*traffic, 1, TrafficTable::Direction), QString("←"));
    QCOMPARE(f.cell(*traffic, 1, TrafficTable::Meaning),
             QString("ответ: чётность Нет, адрес 1, 9600"));
    // Times count from the opening of the window; the reply comes after the
    // request, and its gap is the difference of the two.
    const double sent = f.cell(*traffic, 0, TrafficTable::Time).toDouble();
    const double replied = f.cell(*traffic, 1, TrafficTable::Time).toDouble();
    QVERIFY(sent > 0);
    QVERIFY(replied > sent);
    // Each time is rounded to 0.1 ms on its own.
    QVERIFY(qAbs(f.cell(*traffic, 1, TrafficTable::Gap).toDouble() - (replied - sent)) < 0.11);

    // Closed, nothing is recorded.
    traffic->close();
    QVERIFY(!f.window.trafficTap().recording());
    f.button(CPageCOM::kReadLine)->click();
    QTest::qWait(400);
    QTest::keyClick(&f.window, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(f.window.findChild<TrafficWindow*>(), traffic);
    QTest::qWait(3 * TrafficWindow::kCollectMs);
    QCOMPARE(traffic->table().rowCount(), 2);
}

// A reopen used to re-time every earlier row from the new opening, and
// frames sent before the reopen was marked came out negative.
void TrafficWindowTest::rowTimesNeverChangeAndAReopenIsAMarkedRow() {
    TrafficFixture f({1});
    QVERIFY(f.opened);
    TrafficWindow* traffic = showTrafficWindow(f.window);
    QVERIFY(f.readLine(*traffic, 2));
    const QString sent = f.cell(*traffic, 0, TrafficTable::Time);
    const QString replied = f.cell(*traffic, 1, TrafficTable::Time);
    QTest::qWait(200);

    pressOpen(f.window);
    QVERIFY(f.window.port().IsOpen());
    QVERIFY(f.readLine(*traffic, 5));
    QCOMPARE(f.cell(*traffic, 0, TrafficTable::Time), sent);
    QCOMPARE(f.cell(*traffic, 1, TrafficTable::Time), replied);
    const auto& rows = traffic->table().rows();
    QVERIFY(rows[2].marked);
    QCOMPARE(cellOf(rows[2], TrafficTable::Meaning), QString("— порт открыт —"));
    QCOMPARE(cellOf(rows[2], TrafficTable::Hex), QString());
    QCOMPARE(cellOf(rows[2], TrafficTable::Direction), QString());
    QCOMPARE(
        traffic->table().data(traffic->table().index(2, 0), Qt::FontRole).value<QFont>().bold(),
        true);
    QVERIFY(!rows[3].marked);
    double previous = 0;
    for (const auto& row : rows) {
        const double time = cellOf(row, TrafficTable::Time).toDouble();
        QVERIFY2(time >= previous, qPrintable(cellOf(row, TrafficTable::Time)));
        previous = time;
    }
}

// The port reports a reply once its receive interval (100 ms) passed in
// quiet; the row is timed from the first byte, so the gap is the device's.
void TrafficWindowTest::aReplyIsTimedByItsFirstByte() {
    TrafficFixture f({1});
    QVERIFY(f.opened);
    TrafficWindow* traffic = showTrafficWindow(f.window);
    constexpr int kAnswerMs = 40;
    f.bus.sim().addFault(
        {.kind = sim::FaultKind::Late, .delay = std::chrono::milliseconds(kAnswerMs)});
    QVERIFY(f.readLine(*traffic, 2));
    const double gap = f.cell(*traffic, 1, TrafficTable::Gap).toDouble();
    QVERIFY2(gap >= kAnswerMs, qPrintable(QString::number(gap)));
    QVERIFY2(gap < kAnswerMs + int(f.window.port().timeouts.ReadIntervalTimeout) / 2,
             qPrintable(QString::number(gap)));
}

void TrafficWindowTest::noiseIsAScrapAndAReplyInPiecesIsOneReply() {
    TrafficFixture f({1});
    QVERIFY(f.opened);
    TrafficWindow* traffic = showTrafficWindow(f.window);
    const auto noise = f.bus.sim().addFault({.kind = sim::FaultKind::Noise, .noiseBytes = 6});
    QVERIFY(f.readLine(*traffic, 3));
    QTest::qWait(3 * TrafficWindow::kCollectMs);
    QCOMPARE(traffic->table().rowCount(), 3);
    QCOMPARE(f.cell(*traffic, 1, TrafficTable::Meaning), QString("обрывок / шум"));
    QCOMPARE(f.cell(*traffic, 1, TrafficTable::Hex).split(' ').size(), 6);
    QCOMPARE(f.cell(*traffic, 2, TrafficTable::Meaning),
             QString("ответ: чётность Нет, адрес 1, 9600"));

    f.bus.sim().removeFault(noise);
    f.bus.sim().addFault({.kind = sim::FaultKind::Split, .pieces = 3, .gap = 150ms});
    traffic->clear();
    QVERIFY(f.readLine(*traffic, 2));
    // The pieces come apart by more than the port's receive interval; still
    // one reply, and nothing else.
    QTest::qWait(TrafficLog::kQuietNanos / 1'000'000 + 3 * TrafficWindow::kCollectMs);
    QCOMPARE(traffic->table().rowCount(), 2);
    QCOMPARE(f.cell(*traffic, 1, TrafficTable::Hex).split(' ').size(), 11);
    QCOMPARE(f.cell(*traffic, 1, TrafficTable::Meaning),
             QString("ответ: чётность Нет, адрес 1, 9600"));
}

void TrafficWindowTest::pauseHoldsTheTableAndTheCapCountsWhatItDropped() {
    TrafficFixture f({1});
    QVERIFY(f.opened);
    TrafficWindow traffic(f.window.trafficTap(), nullptr, /*capacity=*/3);
    traffic.show();
    QVERIFY(f.readLine(traffic, 2));
    QCOMPARE(traffic.droppedText(), QString());
    const QString firstReply = f.cell(traffic, 1, TrafficTable::Time);

    traffic.setPaused(true);
    const std::uint64_t before = f.bus.sim().requestsHandled();
    f.button(CPageCOM::kReadLine)->click();
    QVERIFY(waitForRequests(f.bus.sim(), before));
    // Taken into the log, not into the table.
    QTRY_COMPARE_WITH_TIMEOUT(traffic.log().added(), std::uint64_t{4}, 5000);
    QCOMPARE(traffic.table().rowCount(), 2);

    traffic.setPaused(false);
    // Four entries, three kept: the first request went.
    QCOMPARE(traffic.table().rowCount(), 3);
    QCOMPARE(f.cell(traffic, 0, TrafficTable::Time), firstReply);
    QCOMPARE(traffic.droppedText(), QString("отброшено старых: 1"));
}

void TrafficWindowTest::savingWritesEveryShownRow() {
    TrafficFixture f({1});
    QVERIFY(f.opened);
    TrafficWindow* traffic = showTrafficWindow(f.window);
    QVERIFY(f.readLine(*traffic, 2));
    QVERIFY(f.readLine(*traffic, 4));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QVERIFY(traffic->saveCsv(dir.filePath("t.csv")));
    QFile csv(dir.filePath("t.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QStringList csvLines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(csvLines.size(), traffic->table().rowCount() + 1);
    QCOMPARE(csvLines[0], QString("\"Время, мс\",\"Пауза, мс\",Напр.,Адрес,Байты,Значение"));
    for (int row = 0; row < traffic->table().rowCount(); ++row) {
        const auto& shown = traffic->table().rows()[static_cast<std::size_t>(row)];
        QVERIFY(csvLines[row + 1].startsWith(cellOf(shown, TrafficTable::Time) + ","));
        QVERIFY(csvLines[row + 1].contains("," + cellOf(shown, TrafficTable::Hex) + ","));
        QVERIFY(csvLines[row + 1].endsWith(",\"" + cellOf(shown, TrafficTable::Meaning) + "\""));
    }

    QVERIFY(traffic->saveText(dir.filePath("t.txt")));
    QFile text(dir.filePath("t.txt"));
    QVERIFY(text.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList textLines = QString::fromUtf8(text.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(textLines.size(), traffic->table().rowCount() + 1);
    for (int row = 0; row < traffic->table().rowCount(); ++row) {
        const auto& shown = traffic->table().rows()[static_cast<std::size_t>(row)];
        QVERIFY(textLines[row + 1].contains(cellOf(shown, TrafficTable::Hex)));
        QVERIFY(textLines[row + 1].endsWith(cellOf(shown, TrafficTable::Meaning)));
    }
    QVERIFY(!traffic->saveCsv(dir.filePath("missing/t.csv")));
}

void TrafficWindowTest::aFileThatCannotBeWrittenIsSaidInABox() {
    BoxRecorder boxes;
    TrafficTap tap;
    TrafficWindow traffic(tap);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    traffic.saveTo(dir.filePath("t.csv"), "CSV (*.csv)");
    traffic.saveTo(dir.filePath("t.txt"), "CSV (*.csv)");
    QVERIFY(boxes.boxes().isEmpty());
    QVERIFY(QFile::exists(dir.filePath("t.csv")) && QFile::exists(dir.filePath("t.txt")));

    const QString missing = dir.filePath("missing/t.txt");
    traffic.saveTo(missing, "Текст (*.txt)");
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes()[0].owner, &traffic);
    QCOMPARE(boxes.boxes()[0].caption, QString("Обмен"));
    QCOMPARE(boxes.boxes()[0].text, "Файл не записан: " + missing);
    QVERIFY(!boxes.boxes()[0].reason.isEmpty());
}

// As a terminal: at the bottom the table follows new rows, clicked or not;
// scrolled up it stays; End and Ctrl+End go to the last row.
void TrafficWindowTest::theTableFollowsNewRowsAtTheBottomAndEndGoesToTheLast() {
    TrafficFixture f({1});
    QVERIFY(f.opened);
    TrafficWindow* traffic = showTrafficWindow(f.window);
    traffic->resize(900, 220);
    auto* view = traffic->findChild<QTableView*>();
    QScrollBar* scroll = view->verticalScrollBar();
    int rows = 0;
    while (scroll->maximum() < 4) {
        rows += 2;
        QVERIFY(f.readLine(*traffic, rows));
        QVERIFY(rows < 40);
    }
    QCOMPARE(scroll->value(), scroll->maximum());

    // A click on the last row shown, then more rows: still at the bottom.
    const int lastShown = view->rowAt(view->viewport()->height() - 2);
    QVERIFY(lastShown > 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(traffic->table().index(lastShown, 0)).center());
    QCOMPARE(view->currentIndex().row(), lastShown);
    rows += 2;
    QVERIFY(f.readLine(*traffic, rows));
    QTest::qWait(2 * TrafficWindow::kCollectMs);
    QCOMPARE(scroll->value(), scroll->maximum());
    QCOMPARE(view->rowAt(view->viewport()->height() - 2), rows - 1);
    QCOMPARE(view->currentIndex().row(), lastShown);

    // Scrolled to the top, new rows leave the view where it is.
    scroll->setValue(0);
    rows += 2;
    QVERIFY(f.readLine(*traffic, rows));
    QTest::qWait(2 * TrafficWindow::kCollectMs);
    QCOMPARE(scroll->value(), 0);

    for (const auto modifiers :
         {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ControlModifier}}) {
        view->setCurrentIndex(traffic->table().index(0, 0));
        scroll->setValue(0);
        QTest::keyClick(view, Qt::Key_End, modifiers);
        QCOMPARE(view->currentIndex().row(), rows - 1);
        QCOMPARE(scroll->value(), scroll->maximum());
    }
}

void TrafficWindowTest::aSearchFoldsIntoOneRowPerSweep() {
    TrafficFixture f({1, 3});
    QVERIFY(f.opened);
    TrafficWindow* traffic = showTrafficWindow(f.window);
    f.button(CPageCOM::kSearch)->click();
    QVERIFY(f.bus.waitToHear("05 03 00 00 00 01"));
    f.button(CPageCOM::kStop)->click();
    QTest::qWait(500);
    traffic->collect();
    QCOMPARE(traffic->table().rowCount(), 1);
    const int probes = static_cast<int>(f.bus.timesHeard("03 00 00 00 01"));
    QCOMPARE(f.cell(*traffic, 0, TrafficTable::Address), QString("1..%1").arg(probes));
    QCOMPARE(f.cell(*traffic, 0, TrafficTable::Meaning),
             QString("поиск: %1 запр., ответили: 1, 3").arg(probes));

    traffic->setFoldSearch(false);
    QCOMPARE(traffic->table().rowCount(), probes + 2);
    // A reply may come in behind the next probe on a busy machine.
    QStringList replies;
    for (const auto& row : traffic->table().rows()) {
        if (cellOf(row, TrafficTable::Direction) == "←") {
            replies << cellOf(row, TrafficTable::Meaning).section(',', 0, 0);
        }
    }
    QCOMPARE(replies, (QStringList{"ответ: адрес 1", "ответ: адрес 3"}));

    // The next sweep starts a row of its own.
    traffic->setFoldSearch(true);
    f.button(CPageCOM::kSearch)->click();
    QVERIFY(f.bus.waitToHear("02 03 00 00 00 01"));
    f.button(CPageCOM::kStop)->click();
    QTest::qWait(500);
    traffic->collect();
    QCOMPARE(traffic->table().rowCount(), 2);
    QVERIFY(f.cell(*traffic, 1, TrafficTable::Meaning).startsWith("поиск: "));
}

QTEST_MAIN(TrafficWindowTest)
#include "traffic_window_test.moc"
