// The real Win32 window through a full search, for scripts/bench-win-window
// (not a test): COM5 opened from the port panel, "Поиск" run over every
// address until its box says what it found, then the window held open for
// the seconds given while the script reads the process's resident memory
// from /proc. Boxes are recorded, never drawn.
//   window_search_bench [HOLD_SECONDS]
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link_ports.h"
#include "main_window.h"
#include "message_box.h"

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
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    return true;
}

void click(HWND dialog, int id) {
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

int run(int holdSeconds) {
    std::string outcome;
    setBoxPresenter([&outcome](const BoxRequest& box) {
        if (box.caption == kWorkerCaption) {
            outcome = box.text;
        }
    });
    Win32MainWindow window(GetModuleHandleW(nullptr));

    HWND main = window.window();
    Win32Form& form = window.mainForm();
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(PortPanel::kPortCombo, CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, PortPanel::kPortCombo)));
    for (int index = 0; index < form.entryCount(PortPanel::kPortCombo); ++index) {
        if (form.entryText(PortPanel::kPortCombo, index) == "COM5") {
            form.setCurrentEntry(PortPanel::kPortCombo, index);
        }
    }
    click(main, PortPanel::kOpenButton);
    if (!window.port().IsOpen()) {
        std::fputs("COM5 did not open\n", stderr);
        return 1;
    }

    const auto start = Clock::now();
    click(window.pageForm(PageIndex::Modbus).window(), CPageCOM::kSearch);
    if (!pumpUntil(
            window, [&] { return !outcome.empty(); }, 300s)) {
        std::fputs("the search did not end\n", stderr);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("searched: \"%s\" after %.1f s\n", outcome.c_str(), seconds);
    std::fflush(stdout);
    pumpUntil(
        window, [] { return false; }, std::chrono::seconds(holdSeconds));
    window.close();
    return 0;
}

}  // namespace
}  // namespace rezuz

int main(int argc, char* argv[]) {
    const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    return rezuz::run(argc > 1 ? std::atoi(argv[1]) : 5);
}
