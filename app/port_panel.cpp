#include "port_panel.h"

#include <QPushButton>
#include <QWidget>

#include "cn_comm.h"
#include "controls.h"
#include "drop_down_combo.h"
#include "message_box.h"
#include "page.h"
#include "page_host.h"
#include "port_choices.h"
#include "registers.h"
#include "utf8_text.h"

namespace rezuz {

namespace {

constexpr char kPortCaption[] = "RS485 уст";
constexpr char kPortOk[] = "COM OK!";
constexpr char kPortFailed[] = "Ош.COM!";
constexpr char kLineLostReason[] = "Устройство отключено (адаптер вынут или линия закрыта).";
constexpr char kNoPortChosen[] = "Порт не выбран: раскройте список портов.";
}  // namespace

PortPanel::PortPanel(QWidget* window, Form& form, CnComm& port)
    : QObject(window),
      window_(window),
      form_(form),
      port_(port),
      portCombo_(control<DropDownComboBox>(window, kPortCombo)) {
    connect(portCombo_, &DropDownComboBox::aboutToDropDown, this, &PortPanel::refreshPortList);
    connect(control<QPushButton>(window, kOpenButton), &QPushButton::clicked, this,
            &PortPanel::openClicked);
}

void PortPanel::fillCombos() {
    fillBaudRates(form_, kBaudCombo);
    fillParities(form_, kParityCombo);
}

void PortPanel::refreshPortList() {
    portCombo_->clear();
    portTable_.clear();
    const PortChoices choices = probePortChoices();
    for (const PortChoice& choice : choices.ports) {
        portTable_.push_back(choice.number);
        portCombo_->addItem(fromUtf8(choice.displayName));
        if (!choice.byIdName.empty()) {
            portCombo_->setItemData(portCombo_->count() - 1, fromUtf8(choice.byIdName),
                                    Qt::ToolTipRole);
        }
    }
    portCombo_->setToolTip(fromUtf8(choices.leftOut));
    if (portCombo_->count() > 0) {
        portCombo_->setCurrentIndex(portCombo_->count() - 1);
    } else {
        // As before: with nothing to offer the list stays disabled.
        portCombo_->setEnabled(false);
    }
}

void PortPanel::openClicked() {
    const int index = comboSelection(portCombo_);
    const int number =
        index >= 0 && index < static_cast<int>(portTable_.size()) ? portTable_[index] : 0;
    // Closing puts back the settings the port had before it was opened; the
    // port opened again keeps those it ran at instead.
    LineState running;
    const bool reopening =
        port_.IsOpen() && port_.portNumber.load() == number && port_.GetLineState(running);
    if (!port_.OpenPort(number)) {
        emit portClosed();
        showPortBox(kPortFailed,
                    fromUtf8(number == 0 ? kNoPortChosen : portFailureReason(port_.LastError())));
        return;
    }
    if (reopening) {
        port_.SetLineState(running);
    }
    emit portOpened();
    showPortBox(kPortOk);
    applyLineSettings();
    if (port_.IsOpen()) {
        emit lineSettled();
    }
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
    state.SetToolFraming(kBaudRates[baud], static_cast<std::uint8_t>(parity));
    if (port_.SetLineState(state)) {
        return;
    }
    showBox(window_, kProgramName,
            QString::asprintf("SetState(%d, %d, %d, %d), Fail. Code:%d",
                              static_cast<int>(state.BaudRate), int{state.Parity},
                              int{state.ByteSize}, int{state.StopBits}, port_.LastError()));
}

void PortPanel::lineLost(int portNumber) {
    if (portNumber != port_.portNumber.load() || !port_.IsOpen()) {
        return;
    }
    port_.ClosePort(0);
    emit portClosed();
    showPortBox(kPortFailed, kLineLostReason);
}

void PortPanel::showPortBox(const QString& text, const QString& reason) {
    showBox(window_, kPortCaption, text, reason);
}

}  // namespace rezuz
