// The three calibration pages against a simulated transmitter: the frames
// their buttons send, what their replies show through the real port, ring
// and dispatcher, the output page's calibration point as the device
// confirms it, and the checks made before anything is sent.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "page_com.h"
#include "page_cur_cal.h"
#include "page_loop_cal.h"
#include "page_sample_cal.h"
#include "request_codes.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

// Each page id is a switch key in page() and the "page" column of every table; any id other than
// the first two falls to the output page there.
enum Page { kSamplePage = 134, kCurPage = 135, kLoopPage = 136 };

// Writes bytes as upper-case hex pairs separated by single spaces, the same form the tables use
// for frames, so a heard frame compares as a plain string.
QString hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

// Turns a table's hex text back into bytes for the simulator's reply fault; QByteArray::fromHex
// skips the spaces between pairs as invalid characters.
std::vector<std::uint8_t> bytesOf(const QString& hexText) {
    const QByteArray raw = QByteArray::fromHex(hexText.toLatin1());
    return {raw.begin(), raw.end()};
}

// A window on a simulated bus whose only device answers at address 1, unlocked, in service mode.
// Each test builds its own fixture, so faults and a confirmed point never carry over from one row
// to the next.
struct CalibrationFixture : WindowOnBus {
    CalibrationFixture() : WindowOnBus({1}, /*locked=*/false, serviceOptions()) {
        window.activateWindow();
        // The && keeps a failure the base already recorded; every test checks opened before it
        // touches a page.
        opened = opened && QTest::qWaitForWindowActive(&window);
    }
    // The usual test options with service mode switched on, the mode in which the window has every
    // page, including the three calibration pages.
    static WindowOptions serviceOptions() {
        WindowOptions options = testWindowOptions();
        options.serviceMode = true;
        return options;
    }

    // An unknown id is not rejected: it returns the output page, so a wrong id in a table shows up
    // as a wrong frame rather than a crash.
    PageWidget& page(int id) {
        switch (id) {
            case kSamplePage:
                return *window.sampleCalPage();
            case kCurPage:
                return *window.curCalPage();
            default:
                return *window.loopCalPage();
        }
    }
    // The output page's logic holds the calibration point the device has confirmed; loopWidget
    // gives the same page's widget with its controls.
    CPageLoopCal& loop() { return window.loopCalPage()->logic(); }
    QtPage<CPageLoopCal>& loopWidget() { return *window.loopCalPage(); }
    // Shows the page as its service item does, so its controls take focus.
    void show(int id) {
        // Items are matched by exact text anywhere in the tree, and first() is taken without a
        // check, so renaming a service item breaks every test that shows that page.
        const char* item = id == kSamplePage ? "АЦП"
                           : id == kCurPage  ? "Возбуждение и ХС"
                                             : "Токовый выход";
        // Selecting the item in the tree is what brings up the page, just as a user's click on it
        // would.
        auto* tree = control<QTreeWidget>(&window, CRezuzModbusConfigDlg::kTree);
        tree->setCurrentItem(tree->findItems(item, Qt::MatchExactly | Qt::MatchRecursive).first());
    }
    // Gives the edit the focus as a click into it does; the port list's
    // popup may have left the window inactive.
    bool focus(QLineEdit* edit) {
        // The window is activated again first; a widget in an inactive window can't take focus,
        // and the wait below would then run out.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) {
            return false;
        }
        // MouseFocusReason stands for a click into the edit; groupSwitchAndCustomCurrent shows
        // that this focus unchecks every preset of the output page.
        edit->setFocus(Qt::MouseFocusReason);
        // Returns false when the focus never arrives within qWaitFor's default timeout.
        return QTest::qWaitFor([edit] { return edit->hasFocus(); });
    }
    // Clicks through the page's own control lookup, so the button id must belong to that page's
    // form.
    void click(int pageId, int button) { page(pageId).controlAs<QPushButton>(button)->click(); }
    QLineEdit* edit(int pageId, int id) { return page(pageId).controlAs<QLineEdit>(id); }
    // Clicks and waits until the device has dealt with the request.
    bool clickAndWait(int pageId, int button) {
        // The count is taken before the click, so the wait looks only for requests this click
        // caused and not for earlier ones.
        const std::uint64_t before = bus.sim().requestsHandled();
        click(pageId, button);
        return waitForRequests(bus.sim(), before);
    }
    // Forces the output and waits for the device's confirmation.
    bool confirmPoint(int point) {
        // Point 4 picks the 4 mA button and any other value the 20 mA one, so confirmPoint(20)
        // forces 20 mA.
        if (!clickAndWait(kLoopPage,
                          point == 4 ? CPageLoopCal::kForce4mA : CPageLoopCal::kForce20mA)) {
            return false;
        }
        // The click alone doesn't set the point; it is set once the device's reply has come back
        // through the dispatcher. The loop polls every 5 ms and gives up after about 5 s.
        QElapsedTimer clock;
        clock.start();
        while (loop().loopCalPoint() != point) {
            // A lost confirmation ends as false here instead of a hang, so the caller's QVERIFY
            // fails with a clear line.
            if (clock.elapsed() > 5000) {
                return false;
            }
            QTest::qWait(5);
        }
        return true;
    }
    // A confirmation that shows nothing gives nothing to wait for: this
    // covers the port's read interval and the worker's pass, so the reply
    // is dispatched before the next request replaces the pending code.
    void settle() { QTest::qWait(400); }
    // Clicks and checks that nothing went out: no request code was set and
    // the device heard nothing.
    bool clickSendsNothing(int pageId, int button) {
        // The lambda captures by reference, which is fine because sendsNothing runs it before this
        // call returns.
        return sendsNothing([&] { click(pageId, button); });
    }
};

}  // namespace

// Each slot with a _data twin runs once per row of that table. framesColumns and checkFrame are
// shared by the three frame tests, whose tables differ only in rows.
class CalibrationPagesTest : public QObject {
    Q_OBJECT
  private slots:
    void sampleCalFrames_data();
    void sampleCalFrames();
    void curCalFrames_data();
    void curCalFrames();
    void loopCalFrames_data();
    void loopCalFrames();
    void replies_data();
    void replies();
    void outputPointFollowsTheDevice();
    void groupSwitchAndCustomCurrent();
    void checksBeforeARequest_data();
    void checksBeforeARequest();

  private:
    void framesColumns();
    void checkFrame();
};

// These are the shared columns; each frame table adds "page" after them, and checkFrame fetches
// every column by name. Columns a row doesn't use hold 0, an empty string or -1.
void CalibrationPagesTest::framesColumns() {
    QTest::addColumn<int>("field");  // an edit typed into first, or 0
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("point");   // output page: the point confirmed first
    QTest::addColumn<int>("preset");  // output page: the preset checked, or -1
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("code");
}

// No sample-page row types into an edit or checks a preset. The three buttons leave codes 10, 11
// and 12 pending, and the two writes differ from each other only in the data bytes they carry.
void CalibrationPagesTest::sampleCalFrames_data() {
    framesColumns();
    QTest::addColumn<int>("page");
    QTest::newRow("Читать") << 0 << QString() << 0 << -1 << int(CPageSampleCal::kRead)
                            << "01 03 00 0F 00 02 F4 08" << 10 << int(kSamplePage);
    QTest::newRow("0 мВ") << 0 << QString() << 0 << -1 << int(CPageSampleCal::kZero)
                          << "01 10 00 0F 00 02 04 00 00 00 00 B3 EF" << 11 << int(kSamplePage);
    QTest::newRow("50 мВ") << 0 << QString() << 0 << -1 << int(CPageSampleCal::kSpan)
                           << "01 10 00 0F 00 02 04 00 00 C3 50 E3 23" << 12 << int(kSamplePage);
}

// The resistance and cold-junction reads leave codes 13 and 14; the two writes leave 15 and 16.
void CalibrationPagesTest::curCalFrames_data() {
    framesColumns();
    QTest::addColumn<int>("page");
    const int cj = CPageCurCal::kColdJunction;
    const int correct = CPageCurCal::kCorrect;
    QTest::newRow("Читать, excitation")
        << 0 << QString() << 0 << -1 << int(CPageCurCal::kReadResistance)
        << "01 03 00 0D 00 02 55 C8" << 13 << int(kCurPage);
    QTest::newRow("Читать, cold junction")
        << 0 << QString() << 0 << -1 << int(CPageCurCal::kReadColdJunction)
        << "01 03 00 0B 00 02 B5 C9" << 14 << int(kCurPage);
    // The edit holds 97.5, yet the frame doesn't depend on it; the replies table shows that the
    // edit reads 100.000 once this write is confirmed.
    QTest::newRow("Калибр. sends 100 whatever the edit holds")
        << int(CPageCurCal::kResistance) << "97.5" << 0 << -1 << int(CPageCurCal::kCalibrate)
        << "01 10 00 0D 00 02 04 42 C8 00 00 A7 B0" << 15 << int(kCurPage);
    QTest::newRow("Коррект. 25") << cj << "25" << 0 << -1 << correct
                                 << "01 10 00 0B 00 02 04 41 C8 00 00 27 DE" << 16 << int(kCurPage);
    // Both decimal separators give the same frame, so the comma and the point are read alike.
    QTest::newRow("Коррект. 23.4")
        << cj << "23.4" << 0 << -1 << correct << "01 10 00 0B 00 02 04 41 BB 33 33 82 E0" << 16
        << int(kCurPage);
    QTest::newRow("Коррект. 23,4")
        << cj << "23,4" << 0 << -1 << correct << "01 10 00 0B 00 02 04 41 BB 33 33 82 E0" << 16
        << int(kCurPage);
    // The text has spaces around it and a typographic minus sign, and it still parses to a
    // negative value with a frame of its own.
    QTest::newRow("Коррект. −5,5")
        << cj << " −5,5 " << 0 << -1 << correct << "01 10 00 0B 00 02 04 C0 B0 00 00 8F FB" << 16
        << int(kCurPage);
}

// The point column matters only for the Калибр. rows, which calibrate at the point confirmed
// first; the Тест rows have checkFrame switch the test group on before typing.
void CalibrationPagesTest::loopCalFrames_data() {
    framesColumns();
    QTest::addColumn<int>("page");
    const int actual = CPageLoopCal::kActualCurrent;
    const int custom = CPageLoopCal::kCustomCurrent;
    const int calibrate = CPageLoopCal::kCalibrate;
    const int test = CPageLoopCal::kTest;
    // The forcings and the reset leave codes 19, 20 and 22; every Калибр. row leaves 21 and every
    // Тест row leaves 23.
    QTest::newRow("4 mA") << 0 << QString() << 0 << -1 << int(CPageLoopCal::kForce4mA)
                          << "01 10 00 07 00 01 02 0F A0 A2 6F" << 19 << int(kLoopPage);
    QTest::newRow("20 mA") << 0 << QString() << 0 << -1 << int(CPageLoopCal::kForce20mA)
                           << "01 10 00 07 00 01 02 4E 20 93 9F" << 20 << int(kLoopPage);
    QTest::newRow("Сброс тока") << 0 << QString() << 0 << -1 << int(CPageLoopCal::kEndCurrent)
                                << "01 10 00 07 00 01 02 FF FF A6 57" << 22 << int(kLoopPage);
    // Typed currents are scaled as decimal digits: no binary product cut
    // one short, in either button.
    QTest::newRow("Калибр. 4.012 at 4 mA")
        << actual << "4.012" << 4 << -1 << calibrate << "01 10 00 11 00 01 02 0F AC A0 9C" << 21
        << int(kLoopPage);
    QTest::newRow("Калибр. 16.001 at 4 mA")
        << actual << "16.001" << 4 << -1 << calibrate << "01 10 00 11 00 01 02 3E 81 75 11" << 21
        << int(kLoopPage);
    QTest::newRow("Калибр. 8,001 at 4 mA")
        << actual << "8,001" << 4 << -1 << calibrate << "01 10 00 11 00 01 02 1F 41 6D 11" << 21
        << int(kLoopPage);
    // At 20 mA the frame starts at a different register than the 4 mA rows, so the point confirmed
    // picks the register that is written.
    QTest::newRow("Калибр. 20 at 20 mA")
        << actual << "20" << 20 << -1 << calibrate << "01 10 00 12 00 01 02 4E 20 91 5A" << 21
        << int(kLoopPage);
    QTest::newRow("Тест 4.012") << custom << "4.012" << 0 << -1 << test
                                << "01 10 00 07 00 01 02 0F AC A2 6A" << 23 << int(kLoopPage);
    QTest::newRow("Тест 16.001") << custom << "16.001" << 0 << -1 << test
                                 << "01 10 00 07 00 01 02 3E 81 77 E7" << 23 << int(kLoopPage);
    QTest::newRow("Тест 8.001") << custom << "8.001" << 0 << -1 << test
                                << "01 10 00 07 00 01 02 1F 41 6F E7" << 23 << int(kLoopPage);
    // The edit holds 8.001, but preset 0 is clicked after typing. The frame differs from the 8.001
    // row above, so a preset checked last wins over the typed current.
    QTest::newRow("Тест 3.9 mA checked after typing")
        << custom << "8.001" << 0 << 0 << test << "01 10 00 07 00 01 02 0F 3C A2 06" << 23
        << int(kLoopPage);
    // Presets count from kFirstPreset, so 3 and 6 are the fourth and seventh radio buttons, which
    // these rows name 12 and 20.8 mA.
    QTest::newRow("Тест 12 mA") << 0 << QString() << 0 << 3 << test
                                << "01 10 00 07 00 01 02 2E E0 BB CF" << 23 << int(kLoopPage);
    QTest::newRow("Тест 20.8 mA") << 0 << QString() << 0 << 6 << test
                                  << "01 10 00 07 00 01 02 51 40 9B 87" << 23 << int(kLoopPage);
}

// The three frame tests run the same body; they differ only in their tables.
void CalibrationPagesTest::sampleCalFrames() {
    checkFrame();
}
void CalibrationPagesTest::curCalFrames() {
    checkFrame();
}
void CalibrationPagesTest::loopCalFrames() {
    checkFrame();
}

// The frame the device hears, and the request code left pending.
void CalibrationPagesTest::checkFrame() {
    // "page" comes from the column each table adds after the shared ones.
    QFETCH(int, page);
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(int, point);
    QFETCH(int, preset);
    QFETCH(int, button);
    QFETCH(QString, frame);
    QFETCH(int, code);
    CalibrationFixture f;
    QVERIFY(f.opened);
    f.show(page);
    // A calibration needs a confirmed point first. The forcing that confirmPoint sends is dropped
    // by forgetHeard below, so it doesn't end up in the compared frame.
    if (point != 0) {
        QVERIFY(f.confirmPoint(point));
    }
    // Тест sits in the test group, which starts disabled, so "==>" has to enable it first.
    if (button == CPageLoopCal::kTest) {
        f.click(kLoopPage, CPageLoopCal::kToTest);
    }
    if (field != 0) {
        // The edit gets the focus as a click would give it before any text is typed; for the
        // custom current, that focus is what unchecks the presets.
        QLineEdit* edit = f.edit(page, field);
        QVERIFY(f.focus(edit));
        edit->setText(typed);
    }
    if (preset >= 0) {
        // The preset is clicked after any typing, which is the order row "Тест 3.9 mA checked
        // after typing" depends on.
        f.page(page).controlAs<QRadioButton>(CPageLoopCal::kFirstPreset + preset)->click();
    }
    // From here on, the heard bytes hold only the frame of the button under test.
    f.bus.forgetHeard();
    QVERIFY(f.clickAndWait(page, button));
    QCOMPARE(hex(f.bus.heard()), frame);
    // The code is read after the device has answered, so it has to stay set once the reply is
    // handled.
    QCOMPARE(int(f.window.linkState().pendingRequest), code);
    // None of these rows may show a message box, neither a check before sending nor an error from
    // the reply.
    QVERIFY(f.boxes.boxes().isEmpty());
}

// "before" is put into the edit before the click and "after" is what it must show at the end. An
// empty "box" means no box at all, and a pointAfter of -1 skips the point check.
void CalibrationPagesTest::replies_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("point");  // output page: the point confirmed first
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("reply");  // what the device sends back
    QTest::addColumn<int>("field");      // the edit to look at
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("pointAfter");  // output page, or -1

    const int adc = CPageSampleCal::kInputValue;
    const int ohms = CPageCurCal::kResistance;
    const int cj = CPageCurCal::kColdJunction;
    const int actual = CPageLoopCal::kActualCurrent;
    const QString none;
    // The text the page shows when a write's confirmation doesn't match what was sent.
    const QString notWritten = "Ош.зап!";
    QTest::newRow("ADC 49999") << int(kSamplePage) << 0 << int(CPageSampleCal::kRead)
                               << "01 03 04 00 00 C3 4F EB 37" << adc << ""
                               << "49999" << none << -1;
    // The reply's bytes are read as a signed value, so this reading shows -1 and not a large
    // positive number.
    QTest::newRow("ADC -1 is signed") << int(kSamplePage) << 0 << int(CPageSampleCal::kRead)
                                      << "01 03 04 FF FF FF FF FB A7" << adc << ""
                                      << "-1" << none << -1;
    // The reply carries fewer data bytes than a reading needs; it is dropped without a box, and
    // the edit keeps 123.
    QTest::newRow("ADC byte count 2 is dropped")
        << int(kSamplePage) << 0 << int(CPageSampleCal::kRead) << "01 03 02 00 0C B8 41" << adc
        << "123"
        << "123" << none << -1;
    // Write confirmations carry no reading. The page fills the edit itself, with 0 for the zero
    // point and 50000 for the span, the 50 mV span written in the form's µV unit.
    QTest::newRow("0 мВ confirmed") << int(kSamplePage) << 0 << int(CPageSampleCal::kZero)
                                    << "01 10 00 0F 00 02 71 CB" << adc << "123"
                                    << "0" << none << -1;
    QTest::newRow("50 мВ confirmed") << int(kSamplePage) << 0 << int(CPageSampleCal::kSpan)
                                     << "01 10 00 0F 00 02 71 CB" << adc << "123"
                                     << "50000" << none << -1;
    // The confirmation has the same shape as the one above but echoes another register. The edit
    // keeps 123, and "Ош.зап!" is shown instead.
    QTest::newRow("0 мВ, register 13") << int(kSamplePage) << 0 << int(CPageSampleCal::kZero)
                                       << "01 10 00 0D 00 02 D0 0B" << adc << "123"
                                       << "123" << notWritten << -1;

    // The resistance reading shows four decimals here, while the confirmed calibration below shows
    // "100.000" with three.
    QTest::newRow("excitation 100.0123") << int(kCurPage) << 0 << int(CPageCurCal::kReadResistance)
                                         << "01 03 04 42 C8 06 4C 6D E0" << ohms << ""
                                         << "100.0123" << none << -1;
    QTest::newRow("cold junction 23.4") << int(kCurPage) << 0 << int(CPageCurCal::kReadColdJunction)
                                        << "01 03 04 41 BB 33 33 CA CF" << cj << ""
                                        << "23.4" << none << -1;
    QTest::newRow("cold junction -5.5") << int(kCurPage) << 0 << int(CPageCurCal::kReadColdJunction)
                                        << "01 03 04 C0 B0 00 00 C7 D4" << cj << ""
                                        << "-5.5" << none << -1;
    QTest::newRow("Калибр. confirmed") << int(kCurPage) << 0 << int(CPageCurCal::kCalibrate)
                                       << "01 10 00 0D 00 02 D0 0B" << ohms << "97.5"
                                       << "100.000" << none << -1;
    QTest::newRow("Калибр., register 11") << int(kCurPage) << 0 << int(CPageCurCal::kCalibrate)
                                          << "01 10 00 0B 00 02 30 0A" << ohms << "97.5"
                                          << "97.5" << notWritten << -1;
    // A confirmed correction changes nothing visible: the edit keeps the typed value and no box
    // appears, so replies() can only wait a fixed time.
    QTest::newRow("Коррект. confirmed silently") << int(kCurPage) << 0 << int(CPageCurCal::kCorrect)
                                                 << "01 10 00 0B 00 02 30 0A" << cj << "21.5"
                                                 << "21.5" << none << -1;
    QTest::newRow("Коррект., count 1") << int(kCurPage) << 0 << int(CPageCurCal::kCorrect)
                                       << "01 10 00 0B 00 01 70 0B" << cj << "21.5"
                                       << "21.5" << notWritten << -1;

    // Confirming 4 mA shows nothing but sets the point to 4. A confirmation with a wrong count
    // shows the error and leaves the point at 0.
    QTest::newRow("4 mA confirmed silently") << int(kLoopPage) << 0 << int(CPageLoopCal::kForce4mA)
                                             << "01 10 00 07 00 01 B0 08" << actual << ""
                                             << "" << none << 4;
    QTest::newRow("4 mA, count 2") << int(kLoopPage) << 0 << int(CPageLoopCal::kForce4mA)
                                   << "01 10 00 07 00 02 F0 09" << actual << ""
                                   << "" << notWritten << 0;
    // At the 4 mA point, a confirmation that echoes the forcing's register is not accepted for a
    // calibration; the box is shown and the point stays at 4.
    QTest::newRow("Калибр., register 7") << int(kLoopPage) << 4 << int(CPageLoopCal::kCalibrate)
                                         << "01 10 00 07 00 01 B0 08" << actual << "4"
                                         << "4" << notWritten << 4;
    // Either point register confirms a calibration.
    QTest::newRow("Калибр. at 4 mA, register 18")
        << int(kLoopPage) << 4 << int(CPageLoopCal::kCalibrate) << "01 10 00 12 00 01 A1 CC"
        << actual << "4"
        << "4" << none << 4;
    // A confirmed reset clears the point that the 20 mA forcing had set.
    QTest::newRow("Сброс тока confirmed") << int(kLoopPage) << 20 << int(CPageLoopCal::kEndCurrent)
                                          << "01 10 00 07 00 01 B0 08" << actual << ""
                                          << "" << none << 0;
}

// Each reply goes over the line, through the receive assembly and the
// dispatcher. A reply that shows nothing is judged after the others of the
// table have shown that such a reply reaches the page in the same time.
void CalibrationPagesTest::replies() {
    // Every row runs on a fresh fixture, so the reply fault added below applies only to this row's
    // requests.
    QFETCH(int, page);
    QFETCH(int, point);
    QFETCH(int, button);
    QFETCH(QString, reply);
    QFETCH(int, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, box);
    QFETCH(int, pointAfter);
    CalibrationFixture f;
    QVERIFY(f.opened);
    if (point != 0) {
        // The point is confirmed before the reply fault is added, so the forcing gets the
        // simulator's own confirmation.
        QVERIFY(f.confirmPoint(point));
    }
    // The edit is filled directly, without focus, because only its shown text matters for these
    // rows.
    f.edit(page, field)->setText(before);
    // From here on the device answers with the row's bytes in place of its own reply; the fault is
    // never removed, since the fixture ends with the row.
    f.bus.sim().addFault(
        {.kind = sim::FaultKind::Replace, .device = 1, .replacement = bytesOf(reply)});
    QVERIFY(f.clickAndWait(page, button));

    // There are three ways to wait: for the box, for the edit to change, or, when nothing visible
    // changes, for the fixed settle time.
    if (!box.isEmpty()) {
        const BoxRequest* shown = f.boxes.waitFor(box, 5s);
        QVERIFY(shown);
        // Boxes caused by a reply carry this caption and belong to the window, unlike the checks
        // before a request, whose boxes belong to the page.
        QCOMPARE(shown->caption, QString("Отладка MB"));
        QCOMPARE(shown->owner, &f.window);
    } else if (after != before) {
        QTRY_COMPARE_WITH_TIMEOUT(f.edit(page, field)->text(), after, 5000);
    } else {
        f.settle();
    }
    // This holds for box rows as well, so an error reply must leave the edit as it was.
    QCOMPARE(f.edit(page, field)->text(), after);
    // A row may show at most its one expected box; any extra box fails the test.
    QCOMPARE(f.boxes.texts(), box.isEmpty() ? QStringList() : QStringList{box});
    if (pointAfter >= 0) {
        QCOMPARE(int(f.loop().loopCalPoint()), pointAfter);
    }
}

// 0, 4, 20, 0 as the device confirms: each forcing reaches the device's
// output, each measurement the register of the point confirmed. A forcing
// clears the point at once, so a lost confirmation, or another address in
// between, leaves no point to calibrate.
void CalibrationPagesTest::outputPointFollowsTheDevice() {
    CalibrationFixture f;
    QVERIFY(f.opened);
    // Each call copies the device's present state, so every comparison below sees the values after
    // the last request.
    const auto device = [&f] { return *f.bus.sim().device(1); };
    QLineEdit* actual = f.edit(kLoopPage, CPageLoopCal::kActualCurrent);
    // With no point confirmed, even a plausible current is refused before anything is sent.
    actual->setText("4.1");
    QVERIFY(f.clickSendsNothing(kLoopPage, CPageLoopCal::kCalibrate));
    QCOMPARE(f.boxes.texts(), QStringList{"Не 4/20 мА!"});
    // Checks before a request use this caption, unlike reply errors, which use "Отладка MB".
    QCOMPARE(f.boxes.boxes().first().caption, QString("rezuz-config"));

    QVERIFY(f.confirmPoint(4));
    // The forcing reaches the device as 4000 µA.
    QCOMPARE(device().forcedMicroamps(), std::optional<std::uint16_t>(4000));
    // The confirmation shows nothing, so settle gives the reply time to be dispatched before the
    // device is read. The typed 4.1 mA is stored as 4100.
    QVERIFY(f.clickAndWait(kLoopPage, CPageLoopCal::kCalibrate));
    f.settle();
    QCOMPARE(device().outputCalibration4mA(), 4100);
    // A calibration leaves the point in place, so the same point can be calibrated again.
    QCOMPARE(int(f.loop().loopCalPoint()), 4);

    QVERIFY(f.confirmPoint(20));
    QCOMPARE(device().forcedMicroamps(), std::optional<std::uint16_t>(20000));
    actual->setText("19.95");
    QVERIFY(f.clickAndWait(kLoopPage, CPageLoopCal::kCalibrate));
    f.settle();
    // The 20 mA calibration gets 19950 from "19.95", and the 4 mA value written before is left
    // untouched.
    QCOMPARE(device().outputCalibration20mA(), 19950);
    QCOMPARE(device().outputCalibration4mA(), 4100);

    QVERIFY(f.clickAndWait(kLoopPage, CPageLoopCal::kEndCurrent));
    // The point drops to 0 only once the reset is confirmed, hence the retrying compare;
    // afterwards the device forces no current.
    QTRY_COMPARE_WITH_TIMEOUT(int(f.loop().loopCalPoint()), 0, 5000);
    QCOMPARE(device().forcedMicroamps(), std::nullopt);

    // The confirmation of 20 mA is lost: the point is not the old 4.
    QVERIFY(f.confirmPoint(4));
    // The Drop fault keeps this forcing from being confirmed. clickAndWait still succeeds because
    // the simulator counts the request as handled.
    const sim::FaultId lost = f.bus.sim().addFault({.kind = sim::FaultKind::Drop, .device = 1});
    QVERIFY(f.clickAndWait(kLoopPage, CPageLoopCal::kForce20mA));
    f.settle();
    // The forcing cleared the point when it was clicked, so without a confirmation the point is 0
    // and not the 4 from before.
    QCOMPARE(int(f.loop().loopCalPoint()), 0);
    f.boxes.clear();
    QVERIFY(f.clickSendsNothing(kLoopPage, CPageLoopCal::kCalibrate));
    QCOMPARE(f.boxes.texts(), QStringList{"Не 4/20 мА!"});
    // The fault is removed so that the next forcing is confirmed again.
    f.bus.sim().removeFault(lost);

    // Another address in between, even one given back, clears the point.
    QVERIFY(f.confirmPoint(4));
    // The current address is typed into the combo box's line edit the way a user would type it.
    QLineEdit* address =
        f.window.modbusPage()->controlAs<QComboBox>(CPageCOM::kCurrentAddress)->lineEdit();
    address->clear();
    QTest::keyClicks(address, "2");
    address->clear();
    QTest::keyClicks(address, "1");
    // The address is back at 1, yet the point stays cleared, because the change to 2 in between
    // was enough.
    QCOMPARE(int(f.window.linkState().currentAddress), 1);
    QCOMPARE(int(f.loop().loopCalPoint()), 0);
    f.boxes.clear();
    QVERIFY(f.clickSendsNothing(kLoopPage, CPageLoopCal::kCalibrate));
    QCOMPARE(f.boxes.texts(), QStringList{"Не 4/20 мА!"});
}

// "==>" and "<==" switch the enabled group and send nothing; clicking into
// the custom current unchecks every preset; "Тест" forces the device.
void CalibrationPagesTest::groupSwitchAndCustomCurrent() {
    CalibrationFixture f;
    QVERIFY(f.opened);
    f.show(kLoopPage);
    QtPage<CPageLoopCal>& page = f.loopWidget();
    // These are the ids of the "Калибровка 4–20 мА" group and its "==>" button: 4 mA, 20 mA, the
    // actual current, Калибр. and ==>. The test list holds the seven presets, Тест, the custom
    // current and "<==".
    const QList<int> calibration{1026, 1031, 1045, 1046, 1047};
    const QList<int> test{1032, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1049, 1048};
    const auto enabled = [&page](const QList<int>& ids) {
        QList<bool> states;
        for (int id : ids) {
            states << page.controlById(id)->isEnabled();
        }
        return states;
    };
    // The lengths of on and off match the two lists, 5 and 10, so each compare covers every
    // control in the list.
    const QList<bool> on(5, true);
    const QList<bool> off(10, false);
    QCOMPARE(enabled(calibration), on);
    QCOMPARE(enabled(test), off);
    // The reset stays enabled in both modes, so the output can be released from either group.
    QVERIFY(page.controlById(CPageLoopCal::kEndCurrent)->isEnabled());
    // The first preset, 1038, starts out checked.
    QVERIFY(page.controlAs<QRadioButton>(1038)->isChecked());

    QVERIFY(f.clickSendsNothing(kLoopPage, CPageLoopCal::kToTest));
    QCOMPARE(enabled(calibration), QList<bool>(5, false));
    QCOMPARE(enabled(test), QList<bool>(10, true));
    QVERIFY(page.controlById(CPageLoopCal::kEndCurrent)->isEnabled());

    // One preset is checked first, so the loop below shows that focusing the custom edit unchecks
    // it.
    page.controlAs<QRadioButton>(1042)->click();
    QLineEdit* custom = f.edit(kLoopPage, CPageLoopCal::kCustomCurrent);
    QVERIFY(f.focus(custom));
    for (int id = 1038; id <= 1044; ++id) {
        QVERIFY2(!page.controlAs<QRadioButton>(id)->isChecked(), qPrintable(QString::number(id)));
    }
    // -1 means that no preset is selected and that the custom edit supplies the current.
    QCOMPARE(page.logic().testCurrentIndex(), -1);
    custom->setText("12.345");
    QVERIFY(f.clickAndWait(kLoopPage, CPageLoopCal::kTest));
    // The typed 12.345 mA reaches the device as 12345 µA.
    QCOMPARE(f.bus.sim().device(1)->forcedMicroamps(), std::optional<std::uint16_t>(12345));

    QVERIFY(f.clickSendsNothing(kLoopPage, CPageLoopCal::kToCalibration));
    QCOMPARE(enabled(calibration), on);
    QCOMPARE(enabled(test), off);
    // Neither switch may show a box.
    QVERIFY(f.boxes.boxes().isEmpty());
}

void CalibrationPagesTest::checksBeforeARequest_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("state");  // "search", "status", "address 0" or "typed"
    QTest::addColumn<QString>("typed");  // into the button's edit
    QTest::addColumn<QString>("box");
    struct Button {
        int page;
        int id;
        const char* name;
    };
    // Every button is crossed with the three link states, 36 rows in all. Each row types "1",
    // which passes the edit checks, so the expected box comes from the state alone.
    const Button buttons[] = {
        {kSamplePage, CPageSampleCal::kRead, "АЦП Читать"},
        {kSamplePage, CPageSampleCal::kZero, "0 мВ"},
        {kSamplePage, CPageSampleCal::kSpan, "50 мВ"},
        {kCurPage, CPageCurCal::kReadResistance, "Читать (1035)"},
        {kCurPage, CPageCurCal::kReadColdJunction, "Читать (1032)"},
        {kCurPage, CPageCurCal::kCalibrate, "Калибр. (1036)"},
        {kCurPage, CPageCurCal::kCorrect, "Коррект."},
        {kLoopPage, CPageLoopCal::kForce4mA, "4 mA"},
        {kLoopPage, CPageLoopCal::kForce20mA, "20 mA"},
        {kLoopPage, CPageLoopCal::kCalibrate, "Калибр. (1046)"},
        {kLoopPage, CPageLoopCal::kEndCurrent, "Сброс тока"},
        {kLoopPage, CPageLoopCal::kTest, "Тест"},
    };
    for (const Button& b : buttons) {
        QTest::addRow("%s during a search", b.name) << b.page << b.id << "search"
                                                    << "1"
                                                    << "Поиск устройств!";
        QTest::addRow("%s during the status check", b.name) << b.page << b.id << "status"
                                                            << "1"
                                                            << "Мониторинг!";
        QTest::addRow("%s at address 0", b.name) << b.page << b.id << "address 0"
                                                 << "1"
                                                 << "Адрес 1–247!";
    }
    const int correct = CPageCurCal::kCorrect;
    const int calibrate = CPageLoopCal::kCalibrate;
    const int test = CPageLoopCal::kTest;
    // Typed rows run with the link idle and at a valid address, so only the text decides the box:
    // empty text and a trailing letter are "Не число!", while 1e39 parses as a number and is still
    // refused as out of range.
    QTest::newRow("Коррект. empty") << int(kCurPage) << correct << "typed"
                                    << ""
                                    << "Не число!";
    QTest::newRow("Коррект. 23.4C") << int(kCurPage) << correct << "typed"
                                    << "23.4C"
                                    << "Не число!";
    QTest::newRow("Коррект. 1e39") << int(kCurPage) << correct << "typed"
                                   << "1e39"
                                   << "Вне диапазона!";
    // A second comma makes the text no number, even though a single comma is accepted as a decimal
    // separator.
    QTest::newRow("Калибр. 4,0,1") << int(kLoopPage) << calibrate << "typed"
                                   << "4,0,1"
                                   << "Не число!";
    QTest::newRow("Калибр. 70") << int(kLoopPage) << calibrate << "typed"
                                << "70"
                                << "Вне диапазона!";
    QTest::newRow("Тест empty") << int(kLoopPage) << test << "typed"
                                << ""
                                << "Не число!";
    // The test current is bounded at both ends: -1 and 65.535 are both refused.
    QTest::newRow("Тест -1") << int(kLoopPage) << test << "typed"
                             << "-1"
                             << "Вне диапазона!";
    QTest::newRow("Тест 65.535") << int(kLoopPage) << test << "typed"
                                 << "65.535"
                                 << "Вне диапазона!";
}

// Each check shows its box, owned by the page, and sends nothing.
void CalibrationPagesTest::checksBeforeARequest() {
    QFETCH(int, page);
    QFETCH(int, button);
    QFETCH(QString, state);
    QFETCH(QString, typed);
    QFETCH(QString, box);
    CalibrationFixture f;
    QVERIFY(f.opened);
    f.show(page);
    LinkState& link = f.window.linkState();
    // A calibration needs a confirmed point, or the point check would show its own box before the
    // one under test; the text goes in only after confirming, since the forcing clears nothing
    // typed.
    if (page == kLoopPage && button == CPageLoopCal::kCalibrate) {
        QVERIFY(f.confirmPoint(4));
        f.edit(kLoopPage, CPageLoopCal::kActualCurrent)->setText(typed);
    }
    // Тест needs the test group enabled and the custom edit focused, so that the typed current is
    // used rather than a preset.
    if (page == kLoopPage && button == CPageLoopCal::kTest) {
        f.click(kLoopPage, CPageLoopCal::kToTest);
        QLineEdit* custom = f.edit(kLoopPage, CPageLoopCal::kCustomCurrent);
        QVERIFY(f.focus(custom));
        custom->setText(typed);
    }
    if (page == kCurPage && button == CPageCurCal::kCorrect) {
        f.edit(kCurPage, CPageCurCal::kColdJunction)->setText(typed);
    }
    // The search's own probes would reach the device, so only its flag is set.
    if (state == "search") {
        link.searchBusy = 1;
    } else if (state == "status") {
        // These are link flags set directly, with no polling started, so no request can reach the
        // device while they are set.
        link.statusPolling = 1;
    } else if (state == "address 0") {
        // This moves the window's current address to 0 without touching the address combo box.
        link.setCurrentAddress(0);
    }
    // A refused request must not change the output point; for the Калибр. rows it stays at 4, for
    // the others at 0.
    const std::uint8_t pointBefore = f.loop().loopCalPoint();
    // Boxes from the setup, if any, are dropped, so that only this click's box is compared.
    f.boxes.clear();
    QVERIFY(f.clickSendsNothing(page, button));
    QCOMPARE(f.boxes.texts(), QStringList{box});
    QCOMPARE(f.boxes.boxes().first().caption, QString("rezuz-config"));
    // Boxes from checks before a request belong to the page that refused, not to the window.
    QCOMPARE(f.boxes.boxes().first().owner, &f.page(page));
    QCOMPARE(f.loop().loopCalPoint(), pointBefore);
}

QTEST_MAIN(CalibrationPagesTest)
#include "calibration_pages_test.moc"
