// Figures of the real window against the simulator on a pseudo-terminal:
//   window_bench startup          process start and main() to a shown window
//   window_bench reply [COUNT]    last reply byte written to the value shown
//   window_bench idle [SECONDS]   CPU of an idle window with the port open
// Prints figures; asserts nothing.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page_com.h"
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

// Reads the line settings `count` times. The parity combo is set to "Неч"
// before each read and the device reports "Нет", so each reply changes it.
int reply(int count) {
    BoxRecorder boxes;
    std::atomic<Clock::rep> lastSent{0};
    sim::SimulatorOptions options;
    options.addresses = {1};
    options.responseDelay = std::chrono::microseconds(0);
    options.observer = [&](const sim::TrafficEvent& event) {
        if (event.kind == sim::TrafficEvent::Kind::Sent) {
            lastSent = Clock::now().time_since_epoch().count();
        }
    };
    std::string error;
    auto simulator = sim::Simulator::start(options, &error);
    if (!simulator) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    const std::string link = "/tmp/rezuz-bench-" + std::to_string(::getpid());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(simulator->devicePath(), link);
    CRezuzModbusConfigDlg window{WindowOptions{}};
    window.show();
    const bool opened = openPort(window, link);
    std::filesystem::remove(link);
    if (!opened) {
        std::fprintf(stderr, "the simulated port did not open\n");
        return 1;
    }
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
        const Clock::time_point sent{Clock::duration(lastSent.load())};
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

int idle(int seconds) {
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
    QTest::qWait(1000);
    const double before = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    QTest::qWait(seconds * 1000);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = cpuSeconds() - before;
    std::printf(
        "idle with the port open: %.3f s CPU in %.0f s, %.3f %% of one core "
        "(the simulator's idle thread included); resident %ld kB\n",
        used, wall, 100.0 * used / wall, residentKilobytes());
    return 0;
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
    if (mode == "idle") {
        return idle(amount > 0 ? amount : 60);
    }
    std::fprintf(stderr, "usage: window_bench startup | reply [COUNT] | idle [SECONDS]\n");
    return 2;
}
