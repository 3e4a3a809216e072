#include "page_com.h"

#include <algorithm>
#include <string>

#include "address_text.h"
#include "frames.h"
#include "registers.h"
#include "request_codes.h"

namespace rezuz {

namespace {

constexpr char kSearchIdle[] = "Поиск";
constexpr char kSearchScanning[] = "Пауза";
constexpr char kSearchPaused[] = "Продолжить";

// Text order with ASCII case ignored, as a sorted combo keeps its entries.
bool comesAfter(std::string_view entry, std::string_view other) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return std::lexicographical_compare(other.begin(), other.end(), entry.begin(), entry.end(),
                                        [&](char a, char b) { return lower(a) < lower(b); });
}

}  // namespace

CPageCOM::CPageCOM(PageHost& host, Form& form)
    : CPage(host, form, static_cast<std::uint32_t>(RefreshMessage::ModbusPage)) {
    connectControls();
}

void CPageCOM::connectControls() {
    onClick(kReadLine, [this] { readLine(); });
    onClick(kWriteLine, [this] { writeLine(); });
    onClick(kChangeAddress, [this] { changeAddress(); });
    onClick(kSearch, [this] { searchClicked(); });
    onClick(kStop, [this] { stopClicked(); });
    // A choice from the list and typing in the field; neither sends anything.
    form_.on(kCurrentAddress, UserAction::EntryChosen, [this] { takeTypedAddress(); });
    form_.on(kCurrentAddress, UserAction::TextEdited, [this] { takeTypedAddress(); });
}

void CPageCOM::fillCombos() {
    fillBaudRates(form_, kBaud);
    fillParities(form_, kParity);
    form_.appendEntry(kCurrentAddress, "1");
    form_.setCurrentEntry(kCurrentAddress, 0);
}

void CPageCOM::sendRequest(std::span<const std::uint8_t> frame, std::uint8_t code) {
    host_.send(frame);
    state_.pendingRequest.store(code);
}

void CPageCOM::readLine() {
    if (refused() || addressRefused()) {
        return;
    }
    sendRequest(readLineRequest(state_.currentAddress.load()), toByte(RequestCode::ReadLine));
}

void CPageCOM::writeLine() {
    if (refused() || addressRefused()) {
        return;
    }
    const int parity = form_.currentEntry(kParity);
    const int baud = form_.currentEntry(kBaud);
    if (parity < 0 || baud < 0) {
        tell(kNothingSelected);
        return;
    }
    sendRequest(writeLineRequest(state_.currentAddress.load(), static_cast<std::uint8_t>(parity),
                                 static_cast<std::uint8_t>(baud)),
                toByte(RequestCode::WriteLine));
    if (host_.lineSetByServer()) {
        tell(kServerKeepsLine);
    }
}

// Both addresses are checked before anything changes: a new address out of
// range could never be found again, and an old one out of range (0, the
// broadcast address) would readdress every device on the bus.
void CPageCOM::changeAddress() {
    const std::string typed = form_.text(kNewAddress);
    const auto newAddress = parseSlaveAddress(typed);
    const std::uint8_t oldAddress = state_.currentAddress.load();
    if (!newAddress || oldAddress < kMinAddress || oldAddress > kMaxAddress) {
        tell(kAddressOutOfRange);
        return;
    }
    state_.setCurrentAddress(*newAddress);
    addAddressEntry(typed);
    if (refused()) {
        return;
    }
    sendRequest(changeAddressRequest(oldAddress, *newAddress), toByte(RequestCode::ChangeAddress));
}

// The entry goes to its place in text order and is selected; the entries
// the window and the search put in keep their given places.
void CPageCOM::addAddressEntry(const std::string& entry) {
    int position = 0;
    while (position < form_.entryCount(kCurrentAddress) &&
           !comesAfter(form_.entryText(kCurrentAddress, position), entry)) {
        ++position;
    }
    form_.insertEntry(kCurrentAddress, position, entry);
    form_.setCurrentEntry(kCurrentAddress, position);
}

// Text that names no address makes the current address 0, which every
// Modbus request then refuses.
void CPageCOM::takeTypedAddress() {
    state_.setCurrentAddress(parseSlaveAddress(form_.text(kCurrentAddress)).value_or(0));
}

void CPageCOM::searchClicked() {
    switch (static_cast<SearchState>(state_.searchState.load())) {
        case SearchState::Idle:
            form_.setText(kSearch, kSearchScanning);
            state_.searchState.store(toByte(SearchState::Scanning));
            state_.searchBusy.store(1);
            host_.clearFoundAddressLists();
            state_.foundCount.store(0);
            host_.send(readTemperatureRequest(kMinAddress));
            break;
        case SearchState::Scanning:
            form_.setText(kSearch, kSearchPaused);
            state_.searchState.store(toByte(SearchState::Paused));
            state_.searchBusy.store(0);
            break;
        case SearchState::Paused:
            form_.setText(kSearch, kSearchScanning);
            state_.searchState.store(toByte(SearchState::Scanning));
            state_.searchBusy.store(1);
            break;
    }
}

void CPageCOM::stopClicked() {
    if (state_.searchState.load() == toByte(SearchState::Idle)) {
        return;
    }
    form_.setText(kSearch, kSearchIdle);
    state_.searchState.store(toByte(SearchState::Idle));
    state_.searchBusy.store(0);
    host_.post(*this, static_cast<std::uint32_t>(RefreshMessage::ModbusPage), 0);
    host_.showBox(nullptr, kWorkerCaption,
                  "Найдено: " + std::to_string(state_.foundCount.load()) + " устр.");
}

void CPageCOM::insertFoundAddress(int position, std::string_view entry) {
    // After a search the list has no selection until the engineer chooses.
    const bool hadSelection = form_.currentEntry(kCurrentAddress) >= 0;
    form_.insertEntry(kCurrentAddress, position, entry);
    if (!hadSelection) {
        form_.setCurrentEntry(kCurrentAddress, -1);
        showCurrentAddress();
    }
}

void CPageCOM::clearFoundAddresses() {
    form_.clearEntries(kCurrentAddress);
    showCurrentAddress();
}

void CPageCOM::showCurrentAddress() {
    if (form_.currentEntry(kCurrentAddress) >= 0) {
        return;
    }
    const std::uint8_t address = state_.currentAddress.load();
    form_.setText(kCurrentAddress, address == 0 ? std::string() : std::to_string(address));
}

void CPageCOM::setSearchProgress(int position) {
    form_.setProgress(kProgress, position);
}

void CPageCOM::setSearchButtonText(std::string_view caption) {
    form_.setText(kSearch, caption);
}

void CPageCOM::showLineParameters(ReplyBytes reply) {
    form_.setCurrentEntry(kParity, reply[4]);
    form_.setCurrentEntry(kBaud, reply[8]);
}

}  // namespace rezuz
