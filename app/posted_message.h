// Messages posted to the window's objects, as the serial port and the
// worker post them: a number and two words, handled later on the window
// thread and never waited for.
#pragma once

#include <QEvent>
#include <cstdint>

namespace rezuz {

// The event that carries a message posted to the main window.
class PostedMessage : public QEvent {
  public:
    static const QEvent::Type kType;
    PostedMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(kType), message(message), wParam(wParam), lParam(lParam) {}
    const std::uint32_t message;
    const std::uintptr_t wParam;
    const std::intptr_t lParam;
};

}  // namespace rezuz
