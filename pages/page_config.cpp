#include "page_config.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <limits>

#include "frames.h"
#include "registers.h"
#include "request_codes.h"
#include "typed_number.h"
#include "ui_page_config.h"
#include "unlock_code.h"
#include "utf8_text.h"

namespace rezuz {

namespace {

QString oneDecimal(double value) {
    return QString::asprintf("%.1f", value);
}

}  // namespace

CPageConfig::CPageConfig(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::ConfigPage), parent),
      ui_(std::make_unique<Ui::PageConfigForm>()) {
    ui_->setupUi(this);
    inputType_ = controlAs<QComboBox>(kInputType);
    slaveAddress_ = controlAs<QComboBox>(kSlaveAddress);
    low_ = controlAs<QLineEdit>(kLow);
    high_ = controlAs<QLineEdit>(kHigh);
    offset_ = controlAs<QLineEdit>(kOffset);
    processValue_ = controlAs<QLineEdit>(kProcessValue);
    coldJunction_ = controlAs<QLineEdit>(kColdJunction);
    connectControls();
}

CPageConfig::~CPageConfig() = default;

void CPageConfig::connectControls() {
    const auto onClick = [this](int id, void (CPageConfig::*handler)()) {
        connect(controlAs<QPushButton>(id), &QPushButton::clicked, this, handler);
    };
    onClick(kReadSettings, &CPageConfig::readSettings);
    onClick(kWriteSettings, &CPageConfig::writeSettings);
    onClick(kWriteOffset, &CPageConfig::writeOffset);
    onClick(kLock, &CPageConfig::lock);
    onClick(kUnlock, &CPageConfig::unlock);
    // Starting and stopping the check sends nothing, so neither is refused.
    connect(controlAs<QPushButton>(kStatusStart), &QPushButton::clicked, this,
            [this] { state_.statusPolling.store(1); });
    connect(controlAs<QPushButton>(kStatusStop), &QPushButton::clicked, this,
            [this] { state_.statusPolling.store(0); });
}

void CPageConfig::fillCombos() {
    for (std::string_view name : kInputTypeNames) {
        inputType_->addItem(fromUtf8(name));
    }
    inputType_->setCurrentIndex(-1);
    slaveAddress_->addItem("1");
    slaveAddress_->setCurrentIndex(0);
}

void CPageConfig::sendRequest(std::span<const std::uint8_t> frame, std::uint8_t code) {
    state_.configRequests.fetch_add(1);
    host_.send(frame);
    state_.pendingRequest.store(code);
}

bool CPageConfig::typedRegister(const QLineEdit* edit, int decimals, std::int16_t* value) {
    const Typed<std::int32_t> number =
        typedScaled(edit->text().toStdString(), decimals, std::numeric_limits<std::int16_t>::min(),
                    std::numeric_limits<std::int16_t>::max());
    if (typedRefused(number.check)) {
        return false;
    }
    *value = static_cast<std::int16_t>(number.value);
    return true;
}

void CPageConfig::readSettings() {
    if (refused()) {
        return;
    }
    sendRequest(readSettingsRequest(), toByte(RequestCode::ReadSettings));
}

// Service frames carry no address: the write goes to every device on the
// line, which is why the page asks for one device only.
void CPageConfig::writeSettings() {
    if (refused()) {
        return;
    }
    const int type = comboSelection(inputType_);
    if (type < 0) {
        tell(kNothingSelected);
        return;
    }
    std::int16_t low = 0;
    std::int16_t high = 0;
    if (!typedRegister(low_, 0, &low) || !typedRegister(high_, 0, &high)) {
        return;
    }
    sendRequest(
        writeSettingsRequest(static_cast<std::uint8_t>(type), static_cast<std::uint16_t>(low),
                             static_cast<std::uint16_t>(high)),
        toByte(RequestCode::WriteSettings));
}

void CPageConfig::writeOffset() {
    if (refused()) {
        return;
    }
    std::int16_t tenths = 0;
    if (!typedRegister(offset_, 1, &tenths)) {
        return;
    }
    sendRequest(writeOffsetRequest(static_cast<std::uint16_t>(tenths)),
                toByte(RequestCode::WriteOffset));
}

void CPageConfig::lock() {
    if (refused() || addressRefused()) {
        return;
    }
    sendRequest(lockRequest(state_.currentAddress.load()), toByte(RequestCode::Lock));
}

// The code is read from its setting at every press, so a corrected setting
// needs no restart; a wrong one sends nothing rather than a code nobody
// asked for.
void CPageConfig::unlock() {
    if (refused() || addressRefused()) {
        return;
    }
    const auto code = unlockCodeFromSetting(std::getenv(kUnlockCodeSetting));
    if (!code) {
        tell(kBadUnlockCode);
        return;
    }
    sendRequest(unlockRequest(state_.currentAddress.load(), *code), toByte(RequestCode::Unlock));
}

void CPageConfig::statusStep() {
    if (state_.statusPolling.load() != 1 || state_.searchBusy.load() != 0) {
        return;
    }
    if (statusToggle_ == 0) {
        sendRequest(processValueRequest(), toByte(RequestCode::StatusValue));
    } else {
        sendRequest(coldJunctionStatusRequest(), toByte(RequestCode::StatusColdJunction));
    }
    statusToggle_ = statusToggle_ == 0 ? 1 : 0;
}

void CPageConfig::insertFoundAddress(int position, const QString& text) {
    const bool hadSelection = slaveAddress_->currentIndex() >= 0;
    slaveAddress_->insertItem(position, text);
    if (!hadSelection) {
        slaveAddress_->setCurrentIndex(-1);
    }
}

void CPageConfig::showSettings(ReplyBytes reply) {
    const auto frame = parseServiceFrame(reply);
    if (!frame) {
        return;
    }
    const auto settings = parseSettings(*frame);
    if (!settings) {
        return;
    }
    inputType_->setCurrentIndex(settings->inputType <= kMaxInputType ? settings->inputType : -1);
    low_->setText(oneDecimal(settings->low));
    high_->setText(oneDecimal(settings->high));
}

// The values shown, or the write confirmed, came from one of several
// devices, and a write reached them all. A running status check stops, or
// it would say so again at every step.
void CPageConfig::showSeveralDevices() {
    state_.statusPolling.store(0);
    tell(kSeveralDevices);
}

void CPageConfig::showProcessValue(ReplyBytes reply) {
    if (const auto frame = parseServiceFrame(reply)) {
        processValue_->setText(oneDecimal(frame->f32(0)));
        host_.temperatureShown(TrendSource::ProcessValue, 0, frame->f32(0));
    }
}

void CPageConfig::showColdJunction(ReplyBytes reply) {
    if (const auto frame = parseServiceFrame(reply)) {
        coldJunction_->setText(oneDecimal(frame->f32(0)));
        host_.temperatureShown(TrendSource::ColdJunction, 0, frame->f32(0));
    }
}

}  // namespace rezuz
