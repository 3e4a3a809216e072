/*
 * Drives the serial port from the main window's port panel. refreshPortList refills the port combo
 * and portTable_ together, so entry i names port portTable_[i]. openClicked opens the chosen
 * number, then applyLineSettings puts the baud and parity choices on the line. Failures go to
 * boxes over window_, and lineLost closes the port when its line goes away.
 */
#include "port_panel.h"

#include <string>

#include "cn_comm.h"
#include "form.h"
#include "message_box.h"
#include "page.h"
#include "page_host.h"
#include "port_choices.h"
#include "registers.h"

namespace rezuz {

namespace {

constexpr char kPortCaption[] = "RS485 уст";
constexpr char kPortOk[] = "COM OK!";
constexpr char kPortFailed[] = "Ош.COM!";
constexpr char kLineLostReason[] = "Устройство отключено (адаптер вынут или линия закрыта).";
constexpr char kNoPortChosen[] = "Порт не выбран: раскройте список портов.";

}  // namespace

PortPanel::PortPanel(Form& form, HWND window, CnComm& port)
    : form_(form), window_(window), port_(port) {
    form_.on(kOpenButton, UserAction::Clicked, [this] { openClicked(); });
}

void PortPanel::fillCombos() {
    fillBaudRates(form_, kBaudCombo);
    fillParities(form_, kParityCombo);
}

void PortPanel::refreshPortList() {
    form_.clearEntries(kPortCombo);
    portTable_.clear();
    for (const PortChoice& choice : probePortChoices().ports) {
        portTable_.push_back(choice.number);
        form_.appendEntry(kPortCombo, choice.displayName);
    }
    if (portTable_.empty()) {
        // With nothing to offer the list stays disabled.
        form_.enable(kPortCombo, false);
    } else {
        // The last port probed is selected: with three ports, entry 2.
        form_.setCurrentEntry(kPortCombo, static_cast<int>(portTable_.size()) - 1);
    }
}

void PortPanel::openClicked() {
    const int index = form_.currentEntry(kPortCombo);
    // An empty or out-of-range selection becomes port 0, which the failure box then explains as no
    // port chosen.
    const int number =
        index >= 0 && index < static_cast<int>(portTable_.size()) ? portTable_[index] : 0;
    // Closing puts back the settings the port had before it was opened; the
    // port opened again keeps those it ran at instead.
    LineState running;
    // Read before OpenPort, so the state the port ran at survives reopening the same number.
    const bool reopening =
        port_.IsOpen() && port_.portNumber.load() == number && port_.GetLineState(running);
    if (!port_.OpenPort(number)) {
        showPortBox(kPortFailed,
                    number == 0 ? kNoPortChosen : portFailureReason(port_.LastError()));
        return;
    }
    if (reopening) {
        port_.SetLineState(running);
    }
    showPortBox(kPortOk);
    applyLineSettings();
}

void PortPanel::applyLineSettings() {
    LineState state;
    if (!port_.IsOpen() || !port_.GetLineState(state)) {
        return;
    }
    const int baud = form_.currentEntry(kBaudCombo);
    const int parity = form_.currentEntry(kParityCombo);
    if (baud < 0 || parity < 0) {
        showBox(window_, kProgramName, kNothingSelected);
        return;
    }
    // The baud position indexes kBaudRates and the parity position is passed as the parity value
    // itself. The other fields keep what GetLineState read.
    state.SetToolFraming(kBaudRates[baud], static_cast<std::uint8_t>(parity));
    if (port_.SetLineState(state)) {
        return;
    }
    showBox(window_, kProgramName,
            "SetState(" + std::to_string(state.BaudRate) + ", " + std::to_string(state.Parity) +
                ", " + std::to_string(state.ByteSize) + ", " + std::to_string(state.StopBits) +
                "), Fail. Code:" + std::to_string(port_.LastError()));
}

void PortPanel::lineLost(int portNumber) {
    // A notification for another port number, or for a port already closed, is ignored, so a stale
    // one cannot close a port opened since.
    if (portNumber != port_.portNumber.load() || !port_.IsOpen()) {
        return;
    }
    port_.ClosePort(0);
    showPortBox(kPortFailed, kLineLostReason);
}

void PortPanel::showPortBox(std::string_view text, std::string_view reason) {
    showBox(window_, kPortCaption, text, reason);
}

}  // namespace rezuz
