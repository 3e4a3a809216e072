// The port panel: the list of serial ports, built afresh on each drop-down,
// and "Открыть", which opens the chosen port and sets its baud rate and
// parity. It says why a port failed or is missing where the system tells:
// no such device, permission denied, held by another program, unplugged.
//
// Window thread only.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QPushButton;
class QWidget;

namespace rezuz {

class CnComm;
class DropDownComboBox;
class Form;

class PortPanel : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPortCombo = 1006;
    static constexpr int kBaudCombo = 1011;
    static constexpr int kParityCombo = 1010;
    static constexpr int kOpenButton = 1008;

    // window: the main window, which holds the panel's controls and owns
    // its boxes; form: its controls by resource id.
    PortPanel(QWidget* window, Form& form, CnComm& port);

    // The baud rates and parities, 9600 and "Нет" selected.
    void fillCombos();
    // CBN_DROPDOWN of the port combo: probes ports 1..20.
    void refreshPortList();
    // "Открыть".
    void openClicked();
    // The line of the open port went away: close it and say so.
    void lineLost(int portNumber);

    // Port number behind each item of the port combo.
    const std::vector<int>& portTable() const { return portTable_; }

  signals:
    // The port was opened, before its "COM OK!" box; its line settings
    // follow once the box is closed.
    void portOpened();
    // "Открыть" is done with an open port: the line has the settings it
    // will keep.
    void lineSettled();
    // The port was closed: a failed open, or its line went away.
    void portClosed();

  private:
    void applyLineSettings();
    void showPortBox(const QString& text, const QString& reason = {});

    QWidget* window_;
    Form& form_;
    CnComm& port_;
    DropDownComboBox* portCombo_;
    std::vector<int> portTable_;
};

}  // namespace rezuz
