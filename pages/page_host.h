// What a page needs of the main window, and nothing more: the link state,
// the port to write its requests to, the ring reset and the box function.
// Pages never reach the main window through their parents.
//
// Everything here runs on the window thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "link_state.h"

namespace rezuz {

class CPage;

// Caption of the boxes the window thread shows without one of its own: the
// program's name.
inline constexpr char kProgramName[] = "rezuz-config";

// Which temperature a page showed, for the trend.
enum class TrendSource : std::uint8_t {
    ProcessValue,  // status check, measured value
    ColdJunction,  // status check, cold junction
    Polled,        // bus polling, one device
};

class PageHost {
  public:
    virtual ~PageHost() = default;
    // A page has just shown a temperature; address names the polled device
    // (0 for the status check, whose frames name none). Does nothing unless
    // the host keeps a trend.
    virtual void temperatureShown(TrendSource, std::uint8_t /*address*/, double /*degrees*/) {}
    virtual LinkState& linkState() = 0;
    // True while the open line is a serial device server's raw TCP line,
    // whose speed and parity are set on the server, not by the tool.
    virtual bool lineSetByServer() const { return false; }
    // Queues a message for page (its refresh message, say); it arrives at
    // CPage::receive later on this thread and is never waited for.
    virtual void post(CPage& page, std::uint32_t message, std::uintptr_t wParam) = 0;
    // Writes one request frame to the open port; a closed port sends nothing.
    virtual void send(std::span<const std::uint8_t> frame) = 0;
    // Discards every received byte and a frame not yet taken by the worker.
    virtual void resetRing() = 0;
    // A modal box with an OK button only, owned by page, or by the main
    // window for none; returns when it is closed.
    virtual void showBox(CPage* page, std::string_view caption, std::string_view text) = 0;
    // Empties the lists of found addresses: the current address combo of
    // the Modbus settings page and the slave address combo of the
    // measurement settings page.
    virtual void clearFoundAddressLists() = 0;
};

}  // namespace rezuz
