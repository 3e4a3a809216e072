#include "page.h"

#include <QComboBox>

#include "controls.h"
#include "registers.h"
#include "utf8_text.h"

namespace rezuz {

CPage::CPage(PageHost& host, std::uint32_t refresh, QWidget* parent)
    : QWidget(parent), host_(host), state_(host.linkState()), refreshMessage_(refresh) {}

QWidget* CPage::controlById(int id) const {
    return findControl(this, id);
}

bool CPage::refused() {
    if (state_.searchBusy.load() != 0) {
        tell(kSearchRunning);
        return true;
    }
    if (state_.statusPolling.load() != 0) {
        tell(kStatusRunning);
        return true;
    }
    return false;
}

bool CPage::addressRefused() {
    const std::uint8_t address = state_.currentAddress.load();
    if (address < kMinAddress || address > kMaxAddress) {
        tell(kAddressOutOfRange);
        return true;
    }
    return false;
}

bool CPage::typedRefused(TypedCheck check) {
    switch (check) {
        case TypedCheck::Ok:
            return false;
        case TypedCheck::NotANumber:
            tell(kNotANumber);
            return true;
        case TypedCheck::OutOfRange:
            tell(kOutOfRange);
            return true;
    }
    return true;
}

void CPage::tell(const QString& text) {
    host_.showBox(this, kProgramName, text);
}

void CPage::receive(std::uint32_t message, std::uintptr_t wParam) {
    if (refreshMessage_ != 0 && message == refreshMessage_) {
        refresh(wParam != 0);
    }
}

int comboSelection(const QComboBox* combo) {
    const int index = combo->currentIndex();
    if (index < 0 || (combo->isEditable() && combo->currentText() != combo->itemText(index))) {
        return -1;
    }
    return index;
}

void fillBaudRates(QComboBox* combo) {
    for (std::uint32_t rate : kBaudRates) {
        combo->addItem(QString::number(rate));
    }
    combo->setCurrentIndex(kFactoryBaudIndex);
}

void fillParities(QComboBox* combo) {
    for (std::string_view name : kParityNames) {
        combo->addItem(fromUtf8(name));
    }
    combo->setCurrentIndex(static_cast<int>(Parity::None));
}

}  // namespace rezuz
