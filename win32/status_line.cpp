/*
 * Keeps two status controls in step with the text model text_: each event updates the model, and
 * render copies the port and outcome texts to the form. A one-second port timer, started here,
 * refreshes the port view. A deadline timer is armed when a request expects a reply. stopTimers
 * ends both.
 */
#include "status_line.h"

#include "cn_comm.h"
#include "form.h"
#include "rezuz_rc.h"

namespace rezuz {

namespace {

constexpr UINT kPortRefreshMs = 1000;

}  // namespace

StatusLine::StatusLine(Form& form, HWND window, CnComm& port)
    : form_(form), window_(window), port_(port) {
    SetTimer(window_, kPortTimer, kPortRefreshMs, nullptr);
    text_.showPort(viewOf(port_));
    render();
}

void StatusLine::render() {
    for (const auto& [id, text] : {std::pair{IDC_STATUS_PORT, &text_.portText()},
                                   std::pair{IDC_STATUS_OUTCOME, &text_.outcomeText()}}) {
        // Only changed texts are set, so the once-a-second refresh leaves unchanged controls
        // alone.
        if (form_.text(id) != *text) {
            form_.setText(id, *text);
        }
    }
    // Once no reply is awaited, a pending deadline can no longer tick.
    if (!text_.awaitingReply()) {
        KillTimer(window_, kDeadlineTimer);
    }
}

void StatusLine::requestSent(std::span<const std::uint8_t> request) {
    const auto wait = text_.requestSent(request, viewOf(port_), std::chrono::steady_clock::now());
    if (wait) {
        SetTimer(window_, kDeadlineTimer, static_cast<UINT>(wait->count()), nullptr);
    }
    render();
}

void StatusLine::replySeen(std::chrono::steady_clock::time_point at, std::string_view box) {
    text_.replySeen(at, box);
    render();
}

void StatusLine::portOpened() {
    text_.portOpened(viewOf(port_));
    render();
}

void StatusLine::lineSettled() {
    text_.lineSettled(viewOf(port_));
    render();
}

void StatusLine::portClosed() {
    text_.portClosed(viewOf(port_));
    render();
}

bool StatusLine::timerTicked(UINT_PTR timer) {
    if (timer == kDeadlineTimer) {
        // Win32 timers repeat, so the deadline is killed on its first tick.
        KillTimer(window_, kDeadlineTimer);  // once
        text_.deadlinePassed();
    } else if (timer == kPortTimer) {
        text_.showPort(viewOf(port_));
    } else {
        // Not one of this line's timers: false lets the caller handle it.
        return false;
    }
    render();
    return true;
}

void StatusLine::stopTimers() {
    KillTimer(window_, kDeadlineTimer);
    KillTimer(window_, kPortTimer);
}

}  // namespace rezuz
