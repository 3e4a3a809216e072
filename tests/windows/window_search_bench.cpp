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
#include "window_driver.h"

namespace rezuz {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int run(int holdSeconds) {
    std::string outcome;
    setBoxPresenter([&outcome](const BoxRequest& box) {
        if (box.caption == kWorkerCaption) {
            outcome = box.text;
        }
    });
    Win32MainWindow window(GetModuleHandleW(nullptr));

    if (!testing::openPortFromPanel(window, "COM5")) {
        std::fputs("COM5 did not open\n", stderr);
        return 1;
    }

    const auto start = Clock::now();
    testing::click(window.pageForm(PageIndex::Modbus).window(), CPageCOM::kSearch);
    if (!testing::pumpUntil(
            window, [&] { return !outcome.empty(); }, 300s)) {
        std::fputs("the search did not end\n", stderr);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("searched: \"%s\" after %.1f s\n", outcome.c_str(), seconds);
    std::fflush(stdout);
    testing::pumpFor(window, std::chrono::seconds(holdSeconds));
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
