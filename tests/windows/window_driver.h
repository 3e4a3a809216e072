// Driving the real Win32 main window from a program with no user, as the
// window's tests, benchmarks and picture runs do: its messages run until
// something holds, buttons pressed, and a port opened from the port panel
// as a user picks it.
#pragma once

#include <windows.h>

#include <chrono>
#include <string_view>

#include "main_window.h"

namespace rezuz::testing {

using WindowClock = std::chrono::steady_clock;

// Runs the window's messages until done() holds or the time is up; whether
// it held. done() is looked at after every message.
template <typename Done>
bool pumpUntil(Win32MainWindow& window, Done done, WindowClock::duration time,
               DWORD idleWaitMs = 10) {
    const auto end = WindowClock::now() + time;
    while (!done()) {
        if (WindowClock::now() > end) {
            return false;
        }
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            window.dispatch(message);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, idleWaitMs, QS_ALLINPUT);
        }
    }
    return true;
}

inline void pumpFor(Win32MainWindow& window, WindowClock::duration time) {
    const auto end = WindowClock::now() + time;
    pumpUntil(
        window, [end] { return WindowClock::now() > end; }, time + std::chrono::seconds(1));
}

inline void click(HWND dialog, int id) {
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// The user picks entry index from a combo's list.
inline void pickEntry(const Win32Form& form, int id, int index) {
    HWND combo = GetDlgItem(form.window(), id);
    SendMessageW(combo, CB_SETCURSEL, index, 0);
    SendMessageW(form.window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

// The user drops the port list down, picks the port by name and presses
// "Открыть"; whether the port is open then.
inline bool openPortFromPanel(Win32MainWindow& window, std::string_view name) {
    HWND main = window.window();
    Win32Form& form = window.mainForm();
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(PortPanel::kPortCombo, CBN_DROPDOWN),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, PortPanel::kPortCombo)));
    for (int index = 0; index < form.entryCount(PortPanel::kPortCombo); ++index) {
        if (form.entryText(PortPanel::kPortCombo, index) == name) {
            pickEntry(form, PortPanel::kPortCombo, index);
        }
    }
    click(main, PortPanel::kOpenButton);
    return window.port().IsOpen();
}

}  // namespace rezuz::testing
