// The window that hears about line events. The port never knows what kind of
// window it is: the application implements this interface on its main window
// (posting becomes a queued event there), tests implement it with a recorder.
//
// The port's own threads call IsAlive and Post; Send only when a notification
// is delivered synchronously (none of the port's hooks do). An implementation
// must therefore be callable from any thread.
#pragma once

#include <cstdint>

namespace rezuz {

inline constexpr std::uint32_t kWmUser = 0x0400;

// Notification numbers; wParam is always the port number.
inline constexpr std::uint32_t kCommReceive = kWmUser + 618;   // bytes arrived, lParam 0
inline constexpr std::uint32_t kCommCts = kWmUser + 619;       // lParam 1 when CTS is on
inline constexpr std::uint32_t kCommDsr = kWmUser + 620;       // lParam 1 when DSR is on
inline constexpr std::uint32_t kCommRing = kWmUser + 621;      // lParam 1 when ring is on
inline constexpr std::uint32_t kCommCarrier = kWmUser + 622;   // lParam 1 when carrier is on
inline constexpr std::uint32_t kCommBreak = kWmUser + 623;     // lParam 0
inline constexpr std::uint32_t kCommTxEmpty = kWmUser + 624;   // lParam 0
inline constexpr std::uint32_t kCommError = kWmUser + 625;     // lParam: the CE_* error bits
inline constexpr std::uint32_t kCommFlagChar = kWmUser + 626;  // lParam 0
// The line went away (a pulled adapter, a closed pty), lParam 0. Posted once
// an open, from the port's thread that saw it go; the port stays open until
// the owner closes it on its own thread.
inline constexpr std::uint32_t kCommLineLost = kWmUser + 627;
// Four spare notifications that no line event raises.
inline constexpr std::uint32_t kCommSpare2 = kWmUser + 628;
inline constexpr std::uint32_t kCommSpare3 = kWmUser + 629;
inline constexpr std::uint32_t kCommSpare4 = kWmUser + 630;
inline constexpr std::uint32_t kCommSpare5 = kWmUser + 631;

class CommOwner {
  public:
    virtual ~CommOwner() = default;
    // False once the window is gone; notifications to it are then dropped.
    virtual bool IsAlive() = 0;
    // Queues the notification for the window's own thread and returns.
    virtual void Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Delivers the notification and returns once the window has handled it.
    virtual void Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

}  // namespace rezuz
