/*
 * Drives the main window's status labels from a StatusText and takes the main dialog's messages it
 * needs through a window subclass. Each event first updates the StatusText from the port's view
 * and then calls render. render writes only the labels whose text changed, and it stops the
 * deadline timer once no reply is awaited. requestSent arms that timer for the wait StatusText
 * returns, the port timer rereads the port every second, and translate routes keyboard messages
 * for Ctrl+L and the tool windows.
 */
#include "win32_status_line.h"

#include <commctrl.h>

#include "cn_comm.h"
#include "rezuz_rc.h"
#include "traffic_tap.h"
#include "utf16.h"
#include "win32_traffic_window.h"
#include "win32_trend_window.h"

namespace rezuz {

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kPortRefreshMs = 1000;
constexpr UINT_PTR kSubclassId = 0x5A00;

void setIfChanged(HWND dialog, int id, const std::string& utf8) {
    const std::wstring text = toUtf16(utf8);
    HWND control = GetDlgItem(dialog, id);
    std::wstring shown(GetWindowTextLengthW(control) + 1, L'\0');
    shown.resize(GetWindowTextW(control, shown.data(), static_cast<int>(shown.size())));
    // Unchanged labels are left alone, so the once-a-second refresh writes nothing while the port
    // stays as it is.
    if (shown != text) {
        SetWindowTextW(control, text.c_str());
    }
}

// Milliseconds for SetTimer, at least one.
UINT timerMs(Clock::duration wait) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    // ceil rounds up, so a wait of 1.2 ms becomes 2 ms; a zero or negative wait still gets 1 ms.
    return static_cast<UINT>(std::max<long long>(ms, 1));
}

}  // namespace

Win32StatusLine::Win32StatusLine(HWND dialog, CnComm& port, TrafficTap& tap,
                                 const TrendSeries& trend)
    : dialog_(dialog), comm_(port), tap_(tap), trend_(trend) {
    SetWindowSubclass(dialog_, subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    SetTimer(dialog_, kPortTimer, kPortRefreshMs, nullptr);
    // Fills the port label at once instead of after the first tick.
    refreshPort();
}

Win32StatusLine::~Win32StatusLine() {
    KillTimer(dialog_, kDeadlineTimer);
    KillTimer(dialog_, kPortTimer);
    // The timers and the subclass go first, so no message reaches the object after it is gone.
    RemoveWindowSubclass(dialog_, subclass, kSubclassId);
}

LRESULT CALLBACK Win32StatusLine::subclass(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR self) {
    if (reinterpret_cast<Win32StatusLine*>(self)->handled(message, wParam)) {
        // A message handled here never reaches the dialog procedure.
        return 0;
    }
    return DefSubclassProc(dialog, message, wParam, lParam);
}

bool Win32StatusLine::handled(UINT message, WPARAM wParam) {
    if (message == WM_TIMER && wParam == kDeadlineTimer) {
        deadlineTimerFired();
        return true;
    }
    if (message == WM_TIMER && wParam == kPortTimer) {
        refreshPort();
        return true;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDC_STATUS_TRAFFIC) {
            showTrafficWindow(dialog_, tap_);
            return true;
        }
        if (LOWORD(wParam) == IDC_STATUS_TREND) {
            showTrendWindow(dialog_, trend_);
            return true;
        }
    }
    return false;
}

bool Win32StatusLine::translate(MSG& message) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    // A tool window is its own root and is owned by the main dialog; windows of any other root
    // fall through untouched.
    const bool ownWindow = root == dialog_ || GetWindow(root, GW_OWNER) == dialog_;
    if (!ownWindow) {
        return false;
    }
    // GetKeyState is negative while Control is held down.
    if (message.message == WM_KEYDOWN && message.wParam == 'L' && GetKeyState(VK_CONTROL) < 0) {
        showTrafficWindow(dialog_, tap_);
        return true;
    }
    // The main dialog's own keyboard handling is left to the main window's IsDialogMessage.
    return root != dialog_ && IsDialogMessageW(root, &message);
}

void Win32StatusLine::render() {
    setIfChanged(dialog_, IDC_STATUS_PORT, text_.portText());
    setIfChanged(dialog_, IDC_STATUS_OUTCOME, text_.outcomeText());
    if (!text_.awaitingReply()) {
        KillTimer(dialog_, kDeadlineTimer);
    }
}

void Win32StatusLine::refreshPort() {
    text_.showPort(viewOf(comm_));
    render();
}

void Win32StatusLine::portOpened() {
    text_.portOpened(viewOf(comm_));
    tap_.recordPortOpened();
    render();
}

void Win32StatusLine::lineSettled() {
    text_.lineSettled(viewOf(comm_));
    render();
}

void Win32StatusLine::portClosed() {
    text_.portClosed(viewOf(comm_));
    render();
}

void Win32StatusLine::requestSent(std::span<const std::uint8_t> request) {
    const Clock::time_point now = Clock::now();
    if (const auto wait = text_.requestSent(request, viewOf(comm_), now)) {
        deadline_ = now + *wait;
        SetTimer(dialog_, kDeadlineTimer, timerMs(*wait), nullptr);
    }
    render();
}

void Win32StatusLine::replySeen(Clock::time_point at, std::string_view box) {
    text_.replySeen(at, box);
    render();
}

// A Windows timer may come a little early; "нет ответа" never does.
void Win32StatusLine::deadlineTimerFired() {
    const Clock::time_point now = Clock::now();
    // SetTimer with the same id replaces the running timer, so this rearms it for the time still
    // left.
    if (now < deadline_) {
        SetTimer(dialog_, kDeadlineTimer, timerMs(deadline_ - now), nullptr);
        return;
    }
    KillTimer(dialog_, kDeadlineTimer);
    text_.deadlinePassed();
    render();
}

}  // namespace rezuz
