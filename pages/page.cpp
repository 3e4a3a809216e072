/*
 * Steps common to the pages: checks that refuse an action and explain why in a box through the
 * host, click binding, routing of the refresh message, and helpers that format numbers and fill
 * the baud-rate and parity combos.
 */
#include "page.h"

#include <cstdio>
#include <string>

#include "registers.h"

namespace rezuz {

CPage::CPage(PageHost& host, Form& form, std::uint32_t refresh)
    : host_(host), state_(host.linkState()), form_(form), refreshMessage_(refresh) {}

// A running search is checked first, so when both run only the search's message shows.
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
    // Treats a value outside the three enumerators as refused, without a box.
    return true;
}

void CPage::tell(std::string_view text) {
    host_.showBox(this, kProgramName, text);
}

void CPage::onClick(int id, Form::Handler handler) {
    form_.on(id, UserAction::Clicked, std::move(handler));
}

void CPage::receive(std::uint32_t message, std::uintptr_t wParam) {
    // A refresh message of 0 means the page has none, so message 0 never triggers a refresh; a
    // nonzero wParam becomes true.
    if (refreshMessage_ != 0 && message == refreshMessage_) {
        refresh(wParam != 0);
    }
}

std::string fixedText(double value, int decimals) {
    char text[64];
    // The precision comes from decimals: 2.345 with 1 gives "2.3".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void fillBaudRates(Form& form, int combo) {
    for (std::uint32_t rate : kBaudRates) {
        form.appendEntry(combo, std::to_string(rate));
    }
    // Selects the factory rate by its index, so the order of kBaudRates must match
    // kFactoryBaudIndex.
    form.setCurrentEntry(combo, kFactoryBaudIndex);
}

void fillParities(Form& form, int combo) {
    for (std::string_view name : kParityNames) {
        form.appendEntry(combo, name);
    }
    // The entry index is the enum value of Parity::None, so kParityNames must be in enum order.
    form.setCurrentEntry(combo, static_cast<int>(Parity::None));
}

}  // namespace rezuz
