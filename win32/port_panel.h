// The port panel of the Win32 window: the list of serial ports, built
// afresh each time the port combo drops down, and "Открыть", which opens
// the chosen port and sets its baud rate and parity. It says why a port
// failed or went away where the system tells.
//
// Window thread only.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

namespace rezuz {

class CnComm;
class Form;

class PortPanel {
  public:
    static constexpr int kPortCombo = 1006;
    static constexpr int kBaudCombo = 1011;
    static constexpr int kParityCombo = 1010;
    static constexpr int kOpenButton = 1008;

    // form: the main window's controls; window: the owner of its boxes.
    PortPanel(Form& form, HWND window, CnComm& port);
    PortPanel(const PortPanel&) = delete;
    PortPanel& operator=(const PortPanel&) = delete;

    // The baud rates and parities, 9600 and "Нет" selected.
    void fillCombos();
    // The port combo is about to drop down: probes the ports the system knows.
    void refreshPortList();
    // "Открыть".
    void openClicked();
    // The line of the open port went away: close it and say so.
    void lineLost(int portNumber);

    // Port number behind each entry of the port combo.
    const std::vector<int>& portTable() const { return portTable_; }

  private:
    void applyLineSettings();
    void showPortBox(std::string_view text, std::string_view reason = {});

    Form& form_;
    HWND window_;
    CnComm& port_;
    std::vector<int> portTable_;
};

}  // namespace rezuz
