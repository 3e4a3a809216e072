// The reply on screen under wine, the measure of the Linux window_bench's
// `reply`: the real Win32 window reads the line settings COUNT times from a
// simulated device in this process, and each time the figure is from the
// simulator writing the reply's last byte on COM6 to the parity combo on
// COM5 showing the value it carried. One clock, one process; the combo is
// looked at after every message the window handles. For
// scripts/bench-win-window (not a test), inside with-ports --pair.
//   window_reply_bench [COUNT]
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main_window.h"
#include "message_box.h"
#include "simulator.h"
#include "window_driver.h"

namespace rezuz {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

int run(int count) {
    setBoxPresenter([](const BoxRequest&) {});
    std::atomic<Clock::rep> lastSent{0};
    sim::SimulatorOptions options;
    options.serialDevice = "\\\\.\\COM6";
    options.responseDelay = 0us;
    options.observer = [&lastSent](const sim::TrafficEvent& event) {
        if (event.kind == sim::TrafficEvent::Kind::Sent) {
            lastSent = Clock::now().time_since_epoch().count();
        }
    };
    std::string error;
    const auto simulator = sim::Simulator::start(options, &error);
    if (!simulator) {
        std::fprintf(stderr, "simulator on COM6: %s\n", error.c_str());
        return 1;
    }
    Win32MainWindow window(GetModuleHandleW(nullptr));
    if (!testing::openPortFromPanel(window, "COM5")) {
        std::fputs("COM5 did not open\n", stderr);
        return 1;
    }
    // The parity is set to "Неч" before each read and the device reports
    // "Нет", so each reply changes it.
    Win32Form& page = window.pageForm(PageIndex::Modbus);
    std::vector<double> totals;
    for (int i = 0; i < count; ++i) {
        page.setCurrentEntry(CPageCOM::kParity, 1);
        testing::click(page.window(), CPageCOM::kReadLine);
        if (!testing::pumpUntil(
                window, [&] { return page.currentEntry(CPageCOM::kParity) == 0; }, 2s, 1)) {
            std::fprintf(stderr, "read %d: no reply shown\n", i);
            continue;
        }
        const Clock::time_point shown = Clock::now();
        const Clock::time_point sent{Clock::duration(lastSent.load())};
        totals.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
        testing::pumpFor(window, 20ms);
    }
    window.close();
    if (totals.empty()) {
        return 1;
    }
    std::vector<double> added;
    for (double total : totals) {
        added.push_back(total - 100.0);
    }
    std::printf(
        "reply on screen under wine (line-settings read, %zu replies): last byte to value "
        "median %.2f ms, p99 %.2f ms; beyond the 100 ms receive interval median %.2f ms, "
        "p99 %.2f ms\n",
        totals.size(), percentile(totals, 0.5), percentile(totals, 0.99), percentile(added, 0.5),
        percentile(added, 0.99));
    return 0;
}

}  // namespace
}  // namespace rezuz

int main(int argc, char* argv[]) {
    const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    return rezuz::run(argc > 1 ? std::atoi(argv[1]) : 200);
}
