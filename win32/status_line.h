// The status line at the bottom of the Win32 main window: the port and its
// settings and the outcome of the last request a page sent, as the plain
// model says (status_text.h), in the template's two labels. It runs the
// model's reply deadline and rereads the port every second (a pulled
// adapter closes it without news) with timers of the main window, which
// passes their ticks on.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <chrono>
#include <span>
#include <string_view>

#include "status_text.h"

namespace rezuz {

class CnComm;
class Form;

class StatusLine {
  public:
    // The timers this line sets on window; its others keep their own ids.
    static constexpr UINT_PTR kDeadlineTimer = 3;
    static constexpr UINT_PTR kPortTimer = 4;

    // form: the main window's controls; window: the owner of the timers.
    StatusLine(Form& form, HWND window, CnComm& port);

    void requestSent(std::span<const std::uint8_t> request);
    void replySeen(std::chrono::steady_clock::time_point at, std::string_view box);
    // The port panel's news.
    void portOpened();
    void lineSettled();
    void portClosed();
    // A tick of one of its timers; false for another timer.
    bool timerTicked(UINT_PTR timer);
    void stopTimers();

  private:
    void render();

    Form& form_;
    HWND window_;
    CnComm& port_;
    StatusText text_;
};

}  // namespace rezuz
