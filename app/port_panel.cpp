/*
 * Lets the user pick a serial port and open it, then sets the port's baud rate and parity from the
 * other two combos, and reports each step to the host. refreshPortList fills the port combo and
 * portTable_ side by side, so combo entry i opens port portTable_[i] when openClicked runs. On
 * success the host hears portOpened, then the "COM OK!" box is shown, then the line settings are
 * applied, then lineSettled. On a failed open it hears portClosed and then gets the failure box.
 * lineLost closes the port only when the news is about the port that is open now.
 */
#include "port_panel.h"

#include <string>

#include "cn_comm.h"
#include "form.h"
#include "page.h"
#include "registers.h"

namespace rezuz {

namespace {

constexpr char kPortCaption[] = "RS485 уст";
constexpr char kPortOk[] = "COM OK!";
constexpr char kPortFailed[] = "Ош.COM!";
constexpr char kLineLostReason[] = "Устройство отключено (адаптер вынут или линия закрыта).";
constexpr char kNoPortChosen[] = "Порт не выбран: раскройте список портов.";

}  // namespace

PortPanel::PortPanel(Form& form, CnComm& port, PortPanelHost& host)
    : form_(form), port_(port), host_(host) {
    // Every click of the open button runs openClicked on this panel.
    form_.on(kOpenButton, UserAction::Clicked, [this] { openClicked(); });
}

void PortPanel::fillCombos() {
    fillBaudRates(form_, kBaudCombo);
    fillParities(form_, kParityCombo);
}

void PortPanel::refreshPortList() {
    // The combo and portTable_ are emptied together so that their indexes stay aligned.
    form_.clearEntries(kPortCombo);
    portTable_.clear();
    const PortChoices choices = probePortChoices();
    for (const PortChoice& choice : choices.ports) {
        portTable_.push_back(choice.number);
        form_.appendEntry(kPortCombo, choice.displayName);
    }
    // The last entry is preselected: with three ports offered, index 2.
    if (!portTable_.empty()) {
        form_.setCurrentEntry(kPortCombo, static_cast<int>(portTable_.size()) - 1);
    } else {
        // As before: with nothing to offer the list stays disabled.
        form_.enable(kPortCombo, false);
    }
    // The host gets every choice, with stable names and the left-out text, even when no port was
    // offered.
    host_.portListShown(choices);
}

void PortPanel::openClicked() {
    // No selection (-1) or an index past the table gives number 0, and a failed open of 0 shows
    // kNoPortChosen instead of the system's reason.
    const int index = form_.currentEntry(kPortCombo);
    const int number =
        index >= 0 && index < static_cast<int>(portTable_.size()) ? portTable_[index] : 0;
    // Closing puts back the settings the port had before it was opened; the
    // port opened again keeps those it ran at instead.
    LineState running;
    // Reopening is true only when this same port is already open and its running line state could
    // be read before OpenPort replaces it.
    const bool reopening =
        port_.IsOpen() && port_.portNumber.load() == number && port_.GetLineState(running);
    if (!port_.OpenPort(number)) {
        host_.portClosed();
        host_.showPortBox(kPortCaption, kPortFailed,
                          number == 0 ? kNoPortChosen : portFailureReason(port_.LastError()));
        return;
    }
    if (reopening) {
        port_.SetLineState(running);
    }
    // portOpened comes before the OK box, and the line settings only after the box.
    host_.portOpened();
    host_.showPortBox(kPortCaption, kPortOk, {});
    applyLineSettings();
    // lineSettled is reported only if the port is still open at this point.
    if (port_.IsOpen()) {
        host_.lineSettled();
    }
}

void PortPanel::applyLineSettings() {
    LineState state;
    // Does nothing when the port is closed or its current state cannot be read, because the
    // framing is written into that state.
    if (!port_.IsOpen() || !port_.GetLineState(state)) {
        return;
    }
    const int baud = form_.currentEntry(kBaudCombo);
    const int parity = form_.currentEntry(kParityCombo);
    // A combo with no entry chosen gives -1.
    if (baud < 0 || parity < 0) {
        host_.showPortBox(kProgramName, kNothingSelected, {});
        return;
    }
    // The baud entry's index selects from kBaudRates, and the parity entry's index is passed on as
    // the parity byte.
    state.SetToolFraming(kBaudRates[baud], static_cast<std::uint8_t>(parity));
    if (port_.SetLineState(state)) {
        return;
    }
    // The text lists the values that were asked for, then the port's last error, in the form
    // "SetState(baud, parity, byteSize, stopBits), Fail. Code:N".
    const std::string failure =
        "SetState(" + std::to_string(state.BaudRate) + ", " + std::to_string(state.Parity) + ", " +
        std::to_string(state.ByteSize) + ", " + std::to_string(state.StopBits) +
        "), Fail. Code:" + std::to_string(port_.LastError());
    host_.showPortBox(kProgramName, failure, {});
}

void PortPanel::lineLost(int portNumber) {
    // News about another port, or about a port already closed, is ignored, so a late notice cannot
    // close a port that was opened since.
    if (portNumber != port_.portNumber.load() || !port_.IsOpen()) {
        return;
    }
    port_.ClosePort(0);
    host_.portClosed();
    host_.showPortBox(kPortCaption, kPortFailed, kLineLostReason);
}

}  // namespace rezuz
