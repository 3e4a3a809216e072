/*
 * Turns the measurement settings buttons into request frames and shows the replies the worker
 * hands back. Each send goes through sendRequest, which bumps configRequests, writes the frame and
 * then stores its request code in pendingRequest. Buttons first pass the refusal rule, those aimed
 * at currentAddress also the address check, and typed numbers pass typedRegister. statusStep
 * alternates the two status requests on each timer tick while statusPolling is 1 and searchBusy is
 * 0; showSeveralDevices stops it by clearing statusPolling.
 */
#include "page_config.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "frames.h"
#include "registers.h"
#include "request_codes.h"
#include "typed_number.h"
#include "unlock_code.h"

namespace rezuz {

namespace {

// Range ends and temperatures as "%.1f" writes them: 12.34 shows as "12.3".
std::string oneDecimal(double value) {
    return fixedText(value, 1);
}

}  // namespace

CPageConfig::CPageConfig(PageHost& host, Form& form)
    : CPage(host, form, static_cast<std::uint32_t>(RefreshMessage::ConfigPage)) {
    connectControls();
}

void CPageConfig::connectControls() {
    onClick(kReadSettings, [this] { readSettings(); });
    onClick(kWriteSettings, [this] { writeSettings(); });
    onClick(kWriteOffset, [this] { writeOffset(); });
    onClick(kLock, [this] { lock(); });
    onClick(kUnlock, [this] { unlock(); });
    // Starting and stopping the check sends nothing, so neither is refused.
    onClick(kStatusStart, [this] { state_.statusPolling.store(1); });
    onClick(kStatusStop, [this] { state_.statusPolling.store(0); });
}

void CPageConfig::fillCombos() {
    for (std::string_view name : kInputTypeNames) {
        form_.appendEntry(kInputType, name);
    }
    // -1 leaves no type selected, so writeSettings refuses with kNothingSelected until the
    // engineer picks one or a settings reply selects one.
    form_.setCurrentEntry(kInputType, -1);
    form_.appendEntry(kSlaveAddress, "1");
    form_.setCurrentEntry(kSlaveAddress, 0);
}

void CPageConfig::clearFoundAddresses() {
    form_.clearEntries(kSlaveAddress);
}

void CPageConfig::sendRequest(std::span<const std::uint8_t> frame, std::uint8_t code) {
    // Counted before the send, status steps included, so configRequests counts every frame this
    // page writes.
    state_.configRequests.fetch_add(1);
    host_.send(frame);
    state_.pendingRequest.store(code);
}

bool CPageConfig::typedRegister(int edit, int decimals, std::int16_t* value) {
    // The bounds are the int16 limits, so a typed value whose scaled form lies outside
    // -32768..32767 is refused and value is left untouched; with decimals 1, "12.5" becomes 125,
    // while "3300" would need 33000 and is refused.
    const Typed<std::int32_t> number =
        typedScaled(form_.text(edit), decimals, std::numeric_limits<std::int16_t>::min(),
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
    const int type = form_.currentEntry(kInputType);
    if (type < 0) {
        tell(kNothingSelected);
        return;
    }
    std::int16_t low = 0;
    std::int16_t high = 0;
    // The low field is checked first; when it fails, its box is shown and the high field is not
    // read. Both ends are whole numbers, with no scaling.
    if (!typedRegister(kLow, 0, &low) || !typedRegister(kHigh, 0, &high)) {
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
    if (!typedRegister(kOffset, 1, &tenths)) {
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
    // std::getenv returns null when the setting is unset; that pointer goes to
    // unlockCodeFromSetting as it is, and an empty result sends nothing.
    const auto code = unlockCodeFromSetting(std::getenv(kUnlockCodeSetting));
    if (!code) {
        tell(kBadUnlockCode);
        return;
    }
    sendRequest(unlockRequest(state_.currentAddress.load(), *code), toByte(RequestCode::Unlock));
}

void CPageConfig::statusStep() {
    // Only the value 1 runs the check. A skipped tick leaves statusToggle_ as it was, so the next
    // tick that sends asks for the same value.
    if (state_.statusPolling.load() != 1 || state_.searchBusy.load() != 0) {
        return;
    }
    if (statusToggle_ == 0) {
        sendRequest(processValueRequest(), toByte(RequestCode::StatusValue));
    } else {
        sendRequest(coldJunctionStatusRequest(), toByte(RequestCode::StatusColdJunction));
    }
    // Alternates 0 and 1: measured value, cold junction, measured value, and so on.
    statusToggle_ = statusToggle_ == 0 ? 1 : 0;
}

void CPageConfig::insertFoundAddress(int position, std::string_view text) {
    const bool hadSelection = form_.currentEntry(kSlaveAddress) >= 0;
    form_.insertEntry(kSlaveAddress, position, text);
    // With no selection before, the list is set back to none after the insert, so a found address
    // is never selected on its own.
    if (!hadSelection) {
        form_.setCurrentEntry(kSlaveAddress, -1);
    }
}

void CPageConfig::showSettings(ReplyBytes reply) {
    const auto frame = parseServiceFrame(reply);
    // A reply that is no service frame, or no settings frame, leaves the fields as they were.
    if (!frame) {
        return;
    }
    const auto settings = parseSettings(*frame);
    if (!settings) {
        return;
    }
    form_.setCurrentEntry(kInputType,
                          settings->inputType <= kMaxInputType ? settings->inputType : -1);
    form_.setText(kLow, oneDecimal(settings->low));
    form_.setText(kHigh, oneDecimal(settings->high));
}

// The values shown, or the write confirmed, came from one of several
// devices, and a write reached them all. A running status check stops, or
// it would say so again at every step.
void CPageConfig::showSeveralDevices() {
    state_.statusPolling.store(0);
    tell(kSeveralDevices);
}

void CPageConfig::showProcessValue(ReplyBytes reply) {
    showTemperature(kProcessValue, TrendSource::ProcessValue, reply);
}

void CPageConfig::showColdJunction(ReplyBytes reply) {
    showTemperature(kColdJunction, TrendSource::ColdJunction, reply);
}

void CPageConfig::showTemperature(int field, TrendSource source, ReplyBytes reply) {
    if (const auto frame = parseServiceFrame(reply)) {
        // The float at offset 0 of the frame goes to the field and to the trend with address 0, as
        // service frames name no device.
        form_.setText(field, oneDecimal(frame->f32(0)));
        host_.temperatureShown(source, 0, frame->f32(0));
    }
}

}  // namespace rezuz
