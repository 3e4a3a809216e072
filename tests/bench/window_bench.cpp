// Figures of the real window against the simulator on a pseudo-terminal:
//   window_bench startup            process start and main() to a shown window
//   window_bench reply [COUNT]      last reply byte written to the value shown,
//                                   for a line-settings read
//   window_bench status [COUNT]     the same for the status check's PV
//   window_bench idle [SECONDS]     CPU of an idle window with the port open
//   window_bench idle-status [S]    the same with the status check running
//   window_bench polling SECONDS [search]
//                                   bus polling of three devices with 1 % of
//                                   the replies corrupted and 1 % dropped
//                                   (after a full search with "search"):
//                                   polls, cells updated, the longest wait
//                                   of a cell, memory at start and end
// Prints figures. Only `polling` judges: it exits 1 when a device's cell
// went a minute without an update (the link got stuck).
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page_com.h"
#include "page_config.h"
#include "page_ex_conf.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;
using Clock = std::chrono::system_clock;

namespace {

const auto mainEntered = std::chrono::steady_clock::now();

// Seconds from this process's start (exec) to now, at the kernel's clock
// tick resolution.
double secondsSinceExec() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name, which is in parentheses.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    const double started = std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

// The event loop the window runs in: QTest::qWait would wake every 10 ms and
// add its own cost to the figures.
void runFor(int seconds) {
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

int startup() {
    CRezuzModbusConfigDlg window{WindowOptions{}};
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not exposed\n");
        return 1;
    }
    const double fromMain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - mainEntered).count();
    std::printf(
        "start-up: %.1f ms from main() to a shown window, %.0f ms from exec "
        "(10 ms ticks); resident %ld kB\n",
        fromMain * 1e3, secondsSinceExec() * 1e3, residentKilobytes());
    return 0;
}

// One simulated device that notes when it wrote the last byte of a reply,
// and the window with its port open on it.
struct TimedBus {
    bool open() {
        sim::SimulatorOptions options;
        options.addresses = {1};
        options.responseDelay = std::chrono::microseconds(0);
        options.observer = [this](const sim::TrafficEvent& event) {
            if (event.kind == sim::TrafficEvent::Kind::Sent) {
                lastSent = Clock::now().time_since_epoch().count();
            }
        };
        std::string error;
        simulator = sim::Simulator::start(options, &error);
        if (!simulator) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            return false;
        }
        const std::string link = "/tmp/rezuz-bench-" + std::to_string(::getpid());
        std::filesystem::remove(link);
        std::filesystem::create_symlink(simulator->devicePath(), link);
        window.show();
        const bool opened = openPort(window, link);
        std::filesystem::remove(link);
        if (!opened) {
            std::fprintf(stderr, "the simulated port did not open\n");
        }
        return opened;
    }
    Clock::time_point lastReplyWritten() const {
        return Clock::time_point{Clock::duration(lastSent.load())};
    }

    std::atomic<Clock::rep> lastSent{0};
    std::unique_ptr<sim::Simulator> simulator;
    CRezuzModbusConfigDlg window{WindowOptions{}};
};

// Reads the line settings `count` times. The parity combo is set to "Неч"
// before each read and the device reports "Нет", so each reply changes it.
int reply(int count) {
    BoxRecorder boxes;
    TimedBus bus;
    if (!bus.open()) {
        return 1;
    }
    CRezuzModbusConfigDlg& window = bus.window;
    QComboBox* parity = window.modbusPage()->controlAs<QComboBox>(CPageCOM::kParity);
    QPushButton* read = window.modbusPage()->controlAs<QPushButton>(CPageCOM::kReadLine);
    Clock::time_point shown;
    QObject::connect(parity, &QComboBox::currentIndexChanged, [&](int index) {
        if (index == 0) {
            shown = Clock::now();
        }
    });
    std::vector<double> totals;
    for (int i = 0; i < count; ++i) {
        parity->setCurrentIndex(1);
        shown = {};
        read->click();
        QElapsedTimer clock;
        clock.start();
        while (shown == Clock::time_point{} && clock.elapsed() < 2000) {
            QTest::qWait(1);
        }
        if (shown == Clock::time_point{}) {
            std::fprintf(stderr, "read %d: no reply shown\n", i);
            continue;
        }
        const Clock::time_point sent = bus.lastReplyWritten();
        totals.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
        QTest::qWait(20);
    }
    if (totals.empty()) {
        return 1;
    }
    // The port reports a reply after 100 ms of silence on the line, and the
    // worker looks every 10 ms: what remains is what our layers add.
    std::vector<double> added;
    for (double total : totals) {
        added.push_back(total - 100.0);
    }
    std::printf(
        "reply on screen (line-settings read, %zu replies): last byte to value "
        "median %.2f ms, p99 %.2f ms; beyond the 100 ms receive interval median "
        "%.2f ms, p99 %.2f ms (of which up to 10 ms is the worker's pass)\n",
        totals.size(), percentile(totals, 0.5), percentile(totals, 0.99), percentile(added, 0.5),
        percentile(added, 0.99));
    return 0;
}

void select(CRezuzModbusConfigDlg& window, const QString& text) {
    auto* tree = control<QTreeWidget>(&window, CRezuzModbusConfigDlg::kTree);
    tree->setCurrentItem(tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).first());
}

int idle(int seconds, bool withStatus) {
    BoxRecorder boxes;
    SimulatedBus bus({1, 5, 9});
    if (!bus.ok()) {
        return 1;
    }
    CRezuzModbusConfigDlg window{WindowOptions{}};
    window.show();
    if (!openPort(window, bus.link())) {
        std::fprintf(stderr, "the simulated port did not open\n");
        return 1;
    }
    if (withStatus) {
        select(window, "Настр.измерения");
        window.configPage()->controlAs<QPushButton>(CPageConfig::kStatusStart)->click();
    }
    QTest::qWait(1000);
    const double before = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    runFor(seconds);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = cpuSeconds() - before;
    std::printf(
        "%s: %.3f s CPU in %.0f s, %.3f %% of one core (the simulator's thread "
        "included); resident %ld kB\n",
        withStatus ? "status check running" : "idle with the port open", used, wall,
        100.0 * used / wall, residentKilobytes());
    return 0;
}

// The status check shows the PV every two seconds (codes 7 and 24 in turn,
// a second apart); the device's temperature alternates between two held
// values after each one shown, so every PV reply changes the field.
int status(int count) {
    BoxRecorder boxes;
    TimedBus bus;
    if (!bus.open()) {
        return 1;
    }
    CRezuzModbusConfigDlg& window = bus.window;
    select(window, "Настр.измерения");
    auto* pv = window.configPage()->controlAs<QLineEdit>(CPageConfig::kProcessValue);
    Clock::time_point shown;
    QObject::connect(pv, &QLineEdit::textChanged, [&] { shown = Clock::now(); });
    int turn = 0;
    auto hold = [&] {
        const double degrees = ++turn % 2 ? 30.0 : 31.0;
        bus.simulator->withDevice(
            1, [degrees](sim::Transmitter& t) { t.holdProcessTemperature(degrees); });
    };
    hold();
    window.configPage()->controlAs<QPushButton>(CPageConfig::kStatusStart)->click();
    std::vector<double> totals;
    for (int i = 0; i < count; ++i) {
        shown = {};
        QElapsedTimer clock;
        clock.start();
        while (shown == Clock::time_point{} && clock.elapsed() < 5000) {
            QTest::qWait(1);
        }
        if (shown == Clock::time_point{}) {
            std::fprintf(stderr, "status %d: no PV shown\n", i);
            continue;
        }
        const Clock::time_point sent = bus.lastReplyWritten();
        totals.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
        hold();
    }
    if (totals.empty()) {
        return 1;
    }
    std::vector<double> added;
    for (double total : totals) {
        added.push_back(total - 100.0);
    }
    std::printf(
        "reply on screen (status PV, %zu replies): last byte to value median %.2f ms, "
        "p99 %.2f ms; beyond the 100 ms receive interval median %.2f ms, p99 %.2f ms\n",
        totals.size(), percentile(totals, 0.5), percentile(totals, 0.99), percentile(added, 0.5),
        percentile(added, 0.99));
    return 0;
}

int polling(int seconds, bool search) {
    BoxRecorder boxes;
    const std::vector<std::uint8_t> addresses{1, 5, 9};
    SimulatedBus bus(addresses);
    if (!bus.ok()) {
        return 1;
    }
    const long residentAtStart = residentKilobytes();
    CRezuzModbusConfigDlg window{WindowOptions{}};
    window.show();
    if (!openPort(window, bus.link())) {
        std::fprintf(stderr, "the simulated port did not open\n");
        return 1;
    }
    if (search) {
        window.modbusPage()->controlAs<QPushButton>(CPageCOM::kSearch)->click();
        if (!boxes.waitFor("Найдено: 3 устр.", 120s)) {
            std::fprintf(stderr, "the search did not find the three devices\n");
            return 1;
        }
    } else {
        LinkState& state = window.linkState();
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            state.foundAddresses[k] = addresses[k];
        }
        state.foundCount = static_cast<std::uint8_t>(addresses.size());
    }
    const long residentBeforePolling = residentKilobytes();
    bus.sim().addFault({.kind = sim::FaultKind::CorruptCrc, .share = 0.01});
    bus.sim().addFault({.kind = sim::FaultKind::Drop, .share = 0.01});

    // Every device's temperature moves a tenth every 100 ms, so each answered
    // poll changes its cell.
    int step = 0;
    QTimer drift;
    QObject::connect(&drift, &QTimer::timeout, [&] {
        ++step;
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            const double degrees = 20.0 + 10.0 * static_cast<double>(k) + (step % 100) * 0.1;
            bus.sim().withDevice(addresses[k], [degrees](sim::Transmitter& t) {
                t.holdProcessTemperature(degrees);
            });
        }
    });
    drift.start(100);

    QTableWidget* list = window.pollingPage()->controlAs<QTableWidget>(CPageExConf::kPollList);
    std::vector<int> updates(addresses.size(), 0);
    std::vector<int> marks(addresses.size(), 0);
    std::vector<std::chrono::steady_clock::time_point> last(addresses.size());
    std::vector<double> longestWait(addresses.size(), 0.0);
    QObject::connect(list, &QTableWidget::itemChanged, [&](QTableWidgetItem* item) {
        if (item->column() % 2 != 0 || item->column() == 0) {
            return;
        }
        const std::size_t k = static_cast<std::size_t>(item->row() * 3 + item->column() / 2 - 1);
        if (k >= addresses.size()) {
            return;
        }
        if (item->text() == "---") {
            ++marks[k];
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        longestWait[k] =
            std::max(longestWait[k], std::chrono::duration<double>(now - last[k]).count());
        last[k] = now;
        ++updates[k];
    });
    const std::uint64_t requestsBefore = bus.sim().requestsHandled();
    const auto start = std::chrono::steady_clock::now();
    std::fill(last.begin(), last.end(), start);
    select(window, "Опрос шины");
    runFor(seconds);
    const auto end = std::chrono::steady_clock::now();
    const std::uint64_t polls = bus.sim().requestsHandled() - requestsBefore;
    bool stuck = false;
    int answered = 0;
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        longestWait[k] =
            std::max(longestWait[k], std::chrono::duration<double>(end - last[k]).count());
        answered += updates[k];
        std::printf("device %d: %d cell updates, %d \"---\" marks, longest wait %.1f s\n",
                    addresses[k], updates[k], marks[k], longestWait[k]);
        stuck = stuck || updates[k] == 0 || longestWait[k] > 60.0;
    }
    std::printf(
        "polling %d s%s: %llu polls sent, %d cells updated (%.1f %%); resident %ld kB "
        "at start, %ld kB before polling, %ld kB at the end; %s\n",
        seconds, search ? " after a full search" : "", static_cast<unsigned long long>(polls),
        answered, polls ? 100.0 * answered / static_cast<double>(polls) : 0.0, residentAtStart,
        residentBeforePolling, residentKilobytes(),
        stuck ? "a cell went a minute without an update" : "never stuck");
    return stuck ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    const int amount = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "startup") {
        return startup();
    }
    if (mode == "reply") {
        return reply(amount > 0 ? amount : 200);
    }
    if (mode == "status") {
        return status(amount > 0 ? amount : 30);
    }
    if (mode == "idle" || mode == "idle-status") {
        return idle(amount > 0 ? amount : 60, mode == "idle-status");
    }
    if (mode == "polling" && amount > 0) {
        return polling(amount, argc > 3 && std::string(argv[3]) == "search");
    }
    std::fprintf(stderr,
                 "usage: window_bench startup | reply [COUNT] | status [COUNT] | "
                 "idle [SECONDS] | idle-status [SECONDS] | polling SECONDS [search]\n");
    return 2;
}
