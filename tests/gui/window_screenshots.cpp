// Takes the README's pictures of the real window: the simulator with
// devices 1, 5 and 9 on a pseudo-terminal, the port opened, a bus search
// run, then each page the tree shows, and the traffic and trend windows
// that watched it all; then the window as --service starts it, with each
// calibration page after its reads. Saves PNGs into the folder given; with
// --least, the main windows are shown at their least size.
//
//     window_screenshots docs/ [--least]
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <string_view>

#include "page_com.h"
#include "page_config.h"
#include "page_cur_cal.h"
#include "page_ex_conf.h"
#include "page_loop_cal.h"
#include "page_sample_cal.h"
#include "tool_windows.h"
#include "traffic_window.h"
#include "trend_window.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

bool leastSize = false;

void showMain(CRezuzModbusConfigDlg& window) {
    window.show();
    if (leastSize) {
        window.resize(window.minimumSize());
    }
}

bool save(QWidget& widget, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

void select(CRezuzModbusConfigDlg& window, const QString& text) {
    auto* tree = control<QTreeWidget>(&window, CRezuzModbusConfigDlg::kTree);
    tree->setCurrentItem(tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).first());
    QTest::qWait(200);
}

void click(PageWidget* page, int button) {
    page->controlAs<QPushButton>(button)->click();
    QTest::qWait(600);
}

// The service window on the same bus, device 1: each calibration page
// with what its reads show.
bool serviceShots(const std::string& link, const QDir& folder) {
    WindowOptions options = testWindowOptions();
    options.serviceMode = true;
    CRezuzModbusConfigDlg window(options);
    showMain(window);
    if (!openPort(window, link)) {
        std::fprintf(stderr, "the simulated port did not open again\n");
        return false;
    }
    select(window, "АЦП");
    click(window.sampleCalPage(), CPageSampleCal::kRead);
    bool ok = save(window, folder, "window-service-adc.png");
    select(window, "Возбуждение и ХС");
    click(window.curCalPage(), CPageCurCal::kReadResistance);
    click(window.curCalPage(), CPageCurCal::kReadColdJunction);
    ok = save(window, folder, "window-service-excitation.png") && ok;
    select(window, "Токовый выход");
    window.loopCalPage()->controlAs<QLineEdit>(CPageLoopCal::kActualCurrent)->setText("4.012");
    ok = save(window, folder, "window-service-output.png") && ok;
    window.close();
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("rezuz-config");
    leastSize = argc == 3 && std::string_view(argv[2]) == "--least";
    if (argc != 2 && !leastSize) {
        std::fprintf(stderr, "usage: window_screenshots FOLDER [--least]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    BoxRecorder boxes;
    // A short name, as a real adapter's would be.
    SimulatedBus bus({1, 5, 9}, /*locked=*/true, "/tmp/bus485");
    if (!bus.ok()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    CRezuzModbusConfigDlg window(testWindowOptions());
    showMain(window);
    if (!openPort(window, bus.link())) {
        std::fprintf(stderr, "the simulated port did not open\n");
        return 1;
    }
    TrafficWindow* traffic = showTrafficWindow(window);
    TrendWindow* trend = showTrendWindow(window);
    window.activateWindow();
    window.raise();
    window.modbusPage()->controlAs<QPushButton>(CPageCOM::kSearch)->click();
    QTest::qWait(1500);
    bool ok = save(window, folder, "window-searching.png");
    if (!boxes.waitFor("Найдено: 3 устр.", 120s)) {
        std::fprintf(stderr, "the search did not end\n");
        return 1;
    }
    QComboBox* address = window.modbusPage()->controlAs<QComboBox>(CPageCOM::kCurrentAddress);
    address->setCurrentIndex(1);
    QTest::qWait(300);
    ok = save(window, folder, "window-found.png") && ok;
    // Service frames reach every device, so the status check runs with one
    // device on the line, as the page's help text asks.
    select(window, "Настр.измерения");
    auto& config = *window.configPage();
    const sim::FaultId quiet5 = bus.sim().addFault({.kind = sim::FaultKind::Mute, .device = 5});
    const sim::FaultId quiet9 = bus.sim().addFault({.kind = sim::FaultKind::Mute, .device = 9});
    config.controlAs<QPushButton>(CPageConfig::kReadSettings)->click();
    config.controlAs<QPushButton>(CPageConfig::kStatusStart)->click();
    const auto filled = [&config] {
        return !config.controlAs<QLineEdit>(CPageConfig::kProcessValue)->text().isEmpty() &&
               !config.controlAs<QLineEdit>(CPageConfig::kColdJunction)->text().isEmpty();
    };
    const bool measured = QTest::qWaitFor(filled, 10000);
    ok = save(window, folder, "window-measurement.png") && measured && ok;
    QTest::qWait(6000);  // a few more samples for the trend
    config.controlAs<QPushButton>(CPageConfig::kStatusStop)->click();
    bus.sim().removeFault(quiet5);
    bus.sim().removeFault(quiet9);

    select(window, "Опрос шины");
    QTableWidget* list = window.pollingPage()->controlAs<QTableWidget>(CPageExConf::kPollList);
    const auto polled = [list] {
        for (int column : {2, 4, 6}) {
            if (list->item(0, column) == nullptr || list->item(0, column)->text().isEmpty()) {
                return false;
            }
        }
        return true;
    };
    const bool shown = QTest::qWaitFor(polled, 10000);
    ok = save(window, folder, "window-polling.png") && shown && ok;
    // A few cycles with noise ahead of some of device 5's replies, for the
    // traffic window to show what it makes of them.
    bus.sim().addFault({.kind = sim::FaultKind::Noise, .device = 5, .share = 0.5, .noiseBytes = 5});
    QTest::qWait(8000);
    traffic->collect();
    ok = save(*traffic, folder, "traffic.png") && ok;
    ok = save(*trend, folder, "trend.png") && ok;
    window.close();
    ok = serviceShots(bus.link(), folder) && ok;
    return ok ? 0 : 1;
}
