#include "page_com.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "address_text.h"
#include "frames.h"
#include "registers.h"
#include "request_codes.h"
#include "ui_page_com.h"
#include "utf8_text.h"

namespace rezuz {

namespace {

constexpr char kSearchIdle[] = "Поиск";
constexpr char kSearchScanning[] = "Пауза";
constexpr char kSearchPaused[] = "Продолжить";
}  // namespace

CPageCOM::CPageCOM(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::ModbusPage), parent),
      ui_(std::make_unique<Ui::PageComForm>()) {
    ui_->setupUi(this);
    currentAddress_ = controlAs<QComboBox>(kCurrentAddress);
    newAddress_ = controlAs<QLineEdit>(kNewAddress);
    searchButton_ = controlAs<QPushButton>(kSearch);
    parity_ = controlAs<QComboBox>(kParity);
    baud_ = controlAs<QComboBox>(kBaud);
    progress_ = controlAs<QProgressBar>(kProgress);
    connectControls();
}

CPageCOM::~CPageCOM() = default;

void CPageCOM::connectControls() {
    connect(controlAs<QPushButton>(kReadLine), &QPushButton::clicked, this, &CPageCOM::readLine);
    connect(controlAs<QPushButton>(kWriteLine), &QPushButton::clicked, this, &CPageCOM::writeLine);
    connect(controlAs<QPushButton>(kChangeAddress), &QPushButton::clicked, this,
            &CPageCOM::changeAddress);
    connect(searchButton_, &QPushButton::clicked, this, &CPageCOM::searchClicked);
    connect(controlAs<QPushButton>(kStop), &QPushButton::clicked, this, &CPageCOM::stopClicked);
    // A choice from the list and typing in the field; neither sends anything.
    connect(currentAddress_, &QComboBox::textActivated, this, &CPageCOM::takeTypedAddress);
    connect(currentAddress_->lineEdit(), &QLineEdit::textEdited, this, &CPageCOM::takeTypedAddress);
}

void CPageCOM::fillCombos() {
    fillBaudRates(baud_);
    fillParities(parity_);
    currentAddress_->addItem("1");
    currentAddress_->setCurrentIndex(0);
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
    const int parity = comboSelection(parity_);
    const int baud = comboSelection(baud_);
    if (parity < 0 || baud < 0) {
        tell(kNothingSelected);
        return;
    }
    sendRequest(writeLineRequest(state_.currentAddress.load(), static_cast<std::uint8_t>(parity),
                                 static_cast<std::uint8_t>(baud)),
                toByte(RequestCode::WriteLine));
}

// Both addresses are checked before anything changes: a new address out of
// range could never be found again, and an old one out of range (0, the
// broadcast address) would readdress every device on the bus.
void CPageCOM::changeAddress() {
    const QString typed = newAddress_->text();
    const auto newAddress = parseSlaveAddress(typed.toStdString());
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
void CPageCOM::addAddressEntry(const QString& entry) {
    int position = 0;
    while (position < currentAddress_->count() &&
           QString::compare(currentAddress_->itemText(position), entry, Qt::CaseInsensitive) <= 0) {
        ++position;
    }
    currentAddress_->insertItem(position, entry);
    currentAddress_->setCurrentIndex(position);
}

// Text that names no address makes the current address 0, which every
// Modbus request then refuses.
void CPageCOM::takeTypedAddress(const QString& typed) {
    state_.setCurrentAddress(parseSlaveAddress(typed.toStdString()).value_or(0));
}

void CPageCOM::searchClicked() {
    switch (static_cast<SearchState>(state_.searchState.load())) {
        case SearchState::Idle:
            searchButton_->setText(kSearchScanning);
            state_.searchState.store(toByte(SearchState::Scanning));
            state_.searchBusy.store(1);
            host_.clearFoundAddressLists();
            state_.foundCount.store(0);
            host_.send(readTemperatureRequest(kMinAddress));
            break;
        case SearchState::Scanning:
            searchButton_->setText(kSearchPaused);
            state_.searchState.store(toByte(SearchState::Paused));
            state_.searchBusy.store(0);
            break;
        case SearchState::Paused:
            searchButton_->setText(kSearchScanning);
            state_.searchState.store(toByte(SearchState::Scanning));
            state_.searchBusy.store(1);
            break;
    }
}

void CPageCOM::stopClicked() {
    if (state_.searchState.load() == toByte(SearchState::Idle)) {
        return;
    }
    searchButton_->setText(kSearchIdle);
    state_.searchState.store(toByte(SearchState::Idle));
    state_.searchBusy.store(0);
    host_.post(*this, static_cast<std::uint32_t>(RefreshMessage::ModbusPage), 0);
    host_.showBox(host_.mainWindow(), fromUtf8(kWorkerCaption),
                  QStringLiteral("Найдено: %1 устр.").arg(state_.foundCount.load()));
}

void CPageCOM::insertFoundAddress(int position, const QString& entry) {
    // After a search the list has no selection until the engineer chooses.
    const bool hadSelection = currentAddress_->currentIndex() >= 0;
    currentAddress_->insertItem(position, entry);
    if (!hadSelection) {
        currentAddress_->setCurrentIndex(-1);
        showCurrentAddress();
    }
}

void CPageCOM::showCurrentAddress() {
    if (currentAddress_->currentIndex() >= 0) {
        return;
    }
    const std::uint8_t address = state_.currentAddress.load();
    currentAddress_->setEditText(address == 0 ? QString() : QString::number(address));
}

void CPageCOM::setSearchProgress(int position) {
    progress_->setValue(position);
}

void CPageCOM::setSearchButtonText(const QString& caption) {
    searchButton_->setText(caption);
}

void CPageCOM::showLineParameters(ReplyBytes reply) {
    parity_->setCurrentIndex(reply[4]);
    baud_->setCurrentIndex(reply[8]);
}

}  // namespace rezuz
