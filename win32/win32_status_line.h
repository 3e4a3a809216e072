// The status line of the main window on Windows: the port and its settings
// and the outcome of the last request a page sent (status_text.h says what
// it shows and when) in the template's status controls, and the buttons
// "Обмен…" and "Тренд…" that open the traffic and trend windows. It only
// looks: pendingRequest, the pages and the boxes stay as they are.
//
// It takes the main dialog's messages before the dialog does (a window
// subclass): the two buttons' clicks and its own timers (the wait for a
// reply, and a look at the port every second, since a pulled adapter closes
// the port without news from the port panel). The main window tells it:
//
//   requestSent(frame)       a page wrote a request (not the search's probes)
//   replySeen(at, box)       the worker had a reply handled; posted to the
//                            window thread
//   portOpened()             the port panel opened the port (marked in the
//                            traffic too), lineSettled(), portClosed()
//   translate(message)       every message of the thread's loop, before
//                            IsDialogMessage of the main window: Ctrl+L in
//                            the main window or a tool window opens the
//                            traffic window, and the tool windows get their
//                            keyboard (Tab, Escape closes)
//
// Window thread only.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "status_text.h"

namespace rezuz {

class CnComm;
class TrafficTap;
class TrendSeries;

class Win32StatusLine {
  public:
    // Timer ids on the main dialog, apart from the main window's own.
    static constexpr UINT_PTR kDeadlineTimer = 0x5A01;
    static constexpr UINT_PTR kPortTimer = 0x5A02;

    Win32StatusLine(HWND dialog, CnComm& port, TrafficTap& tap, const TrendSeries& trend);
    ~Win32StatusLine();
    Win32StatusLine(const Win32StatusLine&) = delete;
    Win32StatusLine& operator=(const Win32StatusLine&) = delete;

    void requestSent(std::span<const std::uint8_t> request);
    void replySeen(std::chrono::steady_clock::time_point at, std::string_view box);
    // Reads the port again: "COM5 9600 8N1", or "порт закрыт".
    void refreshPort();
    void portOpened();
    void lineSettled();
    void portClosed();

    // True when the message was handled here and is not to be dispatched.
    bool translate(MSG& message);

    const StatusText& text() const { return text_; }

  private:
    static LRESULT CALLBACK subclass(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    bool handled(UINT message, WPARAM wParam);
    void deadlineTimerFired();
    void render();

    HWND dialog_;
    CnComm& comm_;
    TrafficTap& tap_;
    const TrendSeries& trend_;
    StatusText text_;
    // When the wait for the current reply ends.
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace rezuz
