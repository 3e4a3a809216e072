#include "port_panel.h"

#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <cstring>

#include "cn_comm.h"
#include "controls.h"
#include "drop_down_combo.h"
#include "message_box.h"
#include "page.h"
#include "page_host.h"
#include "port_directory.h"
#include "registers.h"
#include "serial/line.h"

namespace rezuz {

namespace {

constexpr char kPortCaption[] = "RS485 уст";
constexpr char kPortOk[] = "COM OK!";
constexpr char kPortFailed[] = "Ош.COM!";
constexpr char kLineLostReason[] = "Устройство отключено (адаптер вынут или линия закрыта).";
constexpr char kNoPortChosen[] = "Порт не выбран: раскройте список портов.";
}  // namespace

PortPanel::PortPanel(QWidget* window, CnComm& port)
    : QObject(window),
      window_(window),
      port_(port),
      portCombo_(control<DropDownComboBox>(window, kPortCombo)),
      baudCombo_(control<QComboBox>(window, kBaudCombo)),
      parityCombo_(control<QComboBox>(window, kParityCombo)) {
    connect(portCombo_, &DropDownComboBox::aboutToDropDown, this, &PortPanel::refreshPortList);
    connect(control<QPushButton>(window, kOpenButton), &QPushButton::clicked, this,
            &PortPanel::openClicked);
}

void PortPanel::fillCombos() {
    fillBaudRates(baudCombo_);
    fillParities(parityCombo_);
}

void PortPanel::refreshPortList() {
    portCombo_->clear();
    portTable_.clear();
    const ProbeResult probe = PortDirectory::instance().ProbeWithSkipped();
    for (const PortListItem& item : probe.items) {
        portTable_.push_back(item.number);
        portCombo_->addItem(QString::fromStdString(item.displayName));
        if (!item.byIdName.empty()) {
            portCombo_->setItemData(portCombo_->count() - 1, QString::fromStdString(item.byIdName),
                                    Qt::ToolTipRole);
        }
    }
    QStringList skipped;
    for (const SkippedPort& port : probe.skipped) {
        skipped << QStringLiteral("%1: %2").arg(QString::fromStdString(port.displayName),
                                                failureReason(port.error));
    }
    portCombo_->setToolTip(
        skipped.isEmpty() ? QString() : QStringLiteral("Не показаны:\n") + skipped.join('\n'));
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
                    number == 0 ? QString(kNoPortChosen) : failureReason(port_.LastError()));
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
    const int baud = comboSelection(baudCombo_);
    const int parity = comboSelection(parityCombo_);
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

QString PortPanel::failureReason(int error) {
    switch (line::KindOf(error)) {
        case line::ErrorKind::None:
            return {};
        case line::ErrorKind::Missing:
            return QStringLiteral("Устройство не найдено.");
        case line::ErrorKind::Permission:
            return QStringLiteral(
                "Нет доступа к порту. Пользователь должен входить в группу, которой "
                "принадлежит порт (dialout в Debian), и войти в систему заново.");
        case line::ErrorKind::Busy:
            return QStringLiteral("Порт занят другой программой.");
        case line::ErrorKind::Other:
            break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace rezuz
