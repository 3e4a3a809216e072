// The port panel: the list of serial ports, built afresh each time it drops
// down, and "Открыть", which opens the chosen port and sets its baud rate and
// parity. It says why a port failed or is missing where the system tells:
// no such device, permission denied, held by another program, unplugged.
// The same for every host: the panel's controls are the main window's Form,
// and the host shows its boxes and hears its news.
//
// Window thread only.
#pragma once

#include <string_view>
#include <vector>

#include "port_choices.h"

namespace rezuz {

class CnComm;
class Form;

class PortPanelHost {
  public:
    virtual ~PortPanelHost() = default;
    // A box owned by the main window, OK only; reason is an informative
    // line under the text, or empty.
    virtual void showPortBox(std::string_view caption, std::string_view text,
                             std::string_view reason) = 0;
    // The port list was just filled from choices (for what a host shows
    // beside the entries: tool tips of stable names and of ports left out).
    virtual void portListShown(const PortChoices&) {}
    // The port was opened, before its "COM OK!" box; its line settings
    // follow once the box is closed.
    virtual void portOpened() = 0;
    // "Открыть" is done with an open port: the line has the settings it
    // will keep.
    virtual void lineSettled() = 0;
    // The port was closed: a failed open, or its line went away.
    virtual void portClosed() = 0;
};

class PortPanel {
  public:
    static constexpr int kPortCombo = 1006;
    static constexpr int kBaudCombo = 1011;
    static constexpr int kParityCombo = 1010;
    static constexpr int kOpenButton = 1008;

    // form holds the panel's controls; all three outlive the panel.
    PortPanel(Form& form, CnComm& port, PortPanelHost& host);

    // The baud rates and parities, 9600 and "Нет" selected.
    void fillCombos();
    // The port combo is about to drop down: probes the ports the system knows.
    void refreshPortList();
    // The line of the open port went away: close it and say so.
    void lineLost(int portNumber);

    // Port number behind each entry of the port combo.
    const std::vector<int>& portTable() const { return portTable_; }

  private:
    // "Открыть".
    void openClicked();
    void applyLineSettings();

    Form& form_;
    CnComm& port_;
    PortPanelHost& host_;
    std::vector<int> portTable_;
};

}  // namespace rezuz
