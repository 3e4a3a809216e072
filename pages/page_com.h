// The Modbus settings page: the bus search, the current address, the line
// parameters of a device and its address change.
//
// Buttons run on the window thread; the worker reaches the page only
// through the calls below the "worker's writes" mark, which the window
// layer runs on the window thread while the worker waits.
#pragma once

#include <cstdint>
#include <string_view>

#include "link_ports.h"
#include "page.h"

namespace rezuz {

// Said after a line settings write over a line whose server keeps its own.
inline constexpr char kServerKeepsLine[] =
    "Линия идёт через сервер портов (tcp://): его скорость и чётность задаются на "
    "сервере. Настройте сервер так же, иначе прибор пропадёт с линии.";

class CPageCOM : public CPage {
  public:
    // Resource ids of the page's controls.
    enum Id {
        kCurrentAddress = 1004,
        kNewAddress = 1012,
        kSearch = 1003,
        kStop = 1005,
        kChangeAddress = 1037,
        kParity = 1007,
        kBaud = 1009,
        kReadLine = 1010,
        kWriteLine = 1011,
        kProgress = 1051,
    };

    CPageCOM(PageHost& host, Form& form);

    // The entries the window puts in at start: baud 9600, parity "Нет",
    // current address "1".
    void fillCombos();

    // The worker's writes.
    void insertFoundAddress(int position, std::string_view text);
    void setSearchProgress(int position);
    void setSearchButtonText(std::string_view text);
    // An accepted line parameters reply: parity index in byte 4, baud index
    // in byte 8.
    void showLineParameters(ReplyBytes reply);

    // A new search begins: the found addresses go, and the field shows the
    // address requests still go to.
    void clearFoundAddresses();
    // With no entry selected, the field shows the address requests go to
    // (empty for 0, which they refuse).
    void showCurrentAddress();

  private:
    void connectControls();
    void readLine();
    void writeLine();
    void changeAddress();
    void takeTypedAddress();
    void addAddressEntry(const std::string& text);
    void searchClicked();
    void stopClicked();
    void sendRequest(std::span<const std::uint8_t> frame, std::uint8_t code);
};

}  // namespace rezuz
