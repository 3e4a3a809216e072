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

namespace rezuz {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs the window's messages until done() holds or time is up; whether it held.
template <typename Done>
bool pumpUntil(Win32MainWindow& window, Done done, Clock::duration time) {
    const auto end = Clock::now() + time;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            window.dispatch(message);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
    }
    return true;
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

bool openCom5(Win32MainWindow& window) {
    HWND main = window.window();
    Win32Form& form = window.mainForm();
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(PortPanel::kPortCombo, CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, PortPanel::kPortCombo)));
    for (int index = 0; index < form.entryCount(PortPanel::kPortCombo); ++index) {
        if (form.entryText(PortPanel::kPortCombo, index) == "COM5") {
            form.setCurrentEntry(PortPanel::kPortCombo, index);
        }
    }
    SendMessageW(GetDlgItem(main, PortPanel::kOpenButton), BM_CLICK, 0, 0);
    return window.port().IsOpen();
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
    if (!openCom5(window)) {
        std::fputs("COM5 did not open\n", stderr);
        return 1;
    }
    // The parity is set to "Неч" before each read and the device reports
    // "Нет", so each reply changes it.
    Win32Form& page = window.pageForm(PageIndex::Modbus);
    std::vector<double> totals;
    for (int i = 0; i < count; ++i) {
        page.setCurrentEntry(CPageCOM::kParity, 1);
        SendMessageW(GetDlgItem(page.window(), CPageCOM::kReadLine), BM_CLICK, 0, 0);
        if (!pumpUntil(
                window, [&] { return page.currentEntry(CPageCOM::kParity) == 0; }, 2s)) {
            std::fprintf(stderr, "read %d: no reply shown\n", i);
            continue;
        }
        const Clock::time_point shown = Clock::now();
        const Clock::time_point sent{Clock::duration(lastSent.load())};
        totals.push_back(std::chrono::duration<double, std::milli>(shown - sent).count());
        pumpUntil(
            window, [] { return false; }, 20ms);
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
