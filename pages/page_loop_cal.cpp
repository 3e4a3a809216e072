/*
 * Forces the output current of the device at currentAddress: 4 or 20 mA for calibration, a preset
 * or typed current for testing, or the end of forcing. showTestGroup enables one of two control
 * groups and disables the other. exchange moves the choice of test current between
 * testCurrentIndex_ and the preset buttons, reading them when fromControls is true and writing
 * them otherwise. Each forcing clears loopCalPoint_ and records addressChanges; pointConfirmed
 * sets the point only while that count is unchanged, and calibrate sends the typed current for
 * that point.
 */
#include "page_loop_cal.h"

#include <array>

#include "frames.h"
#include "registers.h"
#include "request_codes.h"

namespace rezuz {

namespace {

constexpr char kNoPointForced[] = "Не 4/20 мА!";
// Forcing values in microamps, the unit of kPresetMicroamps: 4000 is 4 mA.
constexpr std::uint16_t k4mA = 4000;
constexpr std::uint16_t k20mA = 20000;
// The only point values calibrate accepts from loopCalPoint; 0 means no confirmed point.
constexpr std::uint8_t kPoint4 = 4;
constexpr std::uint8_t kPoint20 = 20;
// The preset test currents in uA, by testCurrentIndex.
constexpr std::array<std::uint16_t, CPageLoopCal::kPresetCount> kPresetMicroamps = {
    3900, 4000, 8000, 12000, 16000, 20000, 20800};

// The calibration group and the test group, by resource id; "Сброс тока"
// belongs to neither.
constexpr std::array<int, 5> kCalibrationControls = {
    CPageLoopCal::kForce4mA, CPageLoopCal::kForce20mA, CPageLoopCal::kActualCurrent,
    CPageLoopCal::kCalibrate, CPageLoopCal::kToTest};
constexpr std::array<int, 10> kTestControls = {
    CPageLoopCal::kToCalibration, 1038, 1039, 1040, 1041, 1042, 1043, 1044, CPageLoopCal::kTest,
    CPageLoopCal::kCustomCurrent};

}  // namespace

CPageLoopCal::CPageLoopCal(PageHost& host, Form& form)
    : CPage(host, form, 0 /* no refresh message */) {
    onClick(kForce4mA, [this] { force(k4mA, toByte(RequestCode::Force4mA)); });
    onClick(kForce20mA, [this] { force(k20mA, toByte(RequestCode::Force20mA)); });
    onClick(kCalibrate, [this] { calibrate(); });
    onClick(kTest, [this] { test(); });
    onClick(kEndCurrent, [this] { endCurrent(); });
    onClick(kToTest, [this] { showTestGroup(true); });
    onClick(kToCalibration, [this] { showTestGroup(false); });
    form_.on(kCustomCurrent, UserAction::FocusIn, [this] { customCurrentFocused(); });
    // The start: "3.9 mA" checked, while the test group is still disabled.
    showTestGroup(false);
    exchange(false);
}

std::uint8_t CPageLoopCal::loopCalPoint() const {
    // A point confirmed before the current address changed reads as 0: forced at count 5 with the
    // count now 6, calibrate refuses with kNoPointForced.
    return state_.addressChanges.load() == forcedAtAddressChange_ ? loopCalPoint_ : 0;
}

// A confirmation counts only for the address the forcing went to.
void CPageLoopCal::pointConfirmed(std::uint8_t point) {
    if (state_.addressChanges.load() == forcedAtAddressChange_) {
        loopCalPoint_ = point;
    }
}

void CPageLoopCal::customCurrentFocused() {
    // Focusing the typed current chooses it, and the preset buttons are rewritten to match.
    testCurrentIndex_ = kCustomIndex;
    exchange(false);
}

void CPageLoopCal::exchange(bool fromControls) {
    if (fromControls) {
        // Reading starts from the custom choice and each checked preset overrides it, so with none
        // checked the typed current is used and with several the last one wins.
        testCurrentIndex_ = kCustomIndex;
        for (int i = 0; i < kPresetCount; ++i) {
            if (form_.checked(kFirstPreset + i)) {
                testCurrentIndex_ = i;
            }
        }
        return;
    }
    for (int i = 0; i < kPresetCount; ++i) {
        form_.setChecked(kFirstPreset + i, i == testCurrentIndex_);
    }
}

void CPageLoopCal::showTestGroup(bool test) {
    for (int id : kCalibrationControls) {
        form_.enable(id, !test);
    }
    for (int id : kTestControls) {
        form_.enable(id, test);
    }
}

void CPageLoopCal::force(std::uint16_t microamps, std::uint8_t code) {
    if (refused() || addressRefused()) {
        return;
    }
    // Keeps testCurrentIndex_ in step with the buttons; the forced value does not depend on it.
    exchange(true);
    sendForcing(microamps, code);
}

// Every forcing clears the confirmed point until the device confirms the
// new one: a measurement must never go to a point whose forcing was lost.
void CPageLoopCal::sendForcing(std::uint16_t microamps, std::uint8_t code) {
    host_.send(forceCurrentRequest(state_.currentAddress.load(), microamps));
    state_.pendingRequest.store(code);
    loopCalPoint_ = 0;
    forcedAtAddressChange_ = state_.addressChanges.load();
}

void CPageLoopCal::endCurrent() {
    // Ending goes through force, so it is refused like any forcing and also clears the confirmed
    // point.
    force(kEndForcedCurrent, toByte(RequestCode::EndForcedCurrent));
}

void CPageLoopCal::calibrate() {
    if (refused() || addressRefused()) {
        return;
    }
    const std::uint8_t point = loopCalPoint();
    if (point != kPoint4 && point != kPoint20) {
        tell(kNoPointForced);
        return;
    }
    exchange(true);
    const Typed<std::uint16_t> measured = typedMicroamps(form_.text(kActualCurrent));
    if (typedRefused(measured.check)) {
        return;
    }
    // Point 4 writes reg::kOutputCal4mA and point 20 writes reg::kOutputCal20mA, each with the
    // typed current in microamps.
    const std::uint16_t pointRegister = point == kPoint4 ? reg::kOutputCal4mA : reg::kOutputCal20mA;
    host_.send(
        outputCalibrationRequest(state_.currentAddress.load(), pointRegister, measured.value));
    state_.pendingRequest.store(toByte(RequestCode::CalibrateOutput));
}

void CPageLoopCal::test() {
    if (refused() || addressRefused()) {
        return;
    }
    exchange(true);
    std::uint16_t microamps = 0;
    if (testCurrentIndex_ == kCustomIndex) {
        const Typed<std::uint16_t> typed = typedMicroamps(form_.text(kCustomCurrent));
        if (typedRefused(typed.check)) {
            return;
        }
        microamps = typed.value;
    } else {
        // Preset index 6 forces 20800 uA. A test forcing clears the confirmed point, so
        // calibrating afterwards needs 4 or 20 mA forced again.
        microamps = kPresetMicroamps[static_cast<std::size_t>(testCurrentIndex_)];
    }
    sendForcing(microamps, toByte(RequestCode::TestCurrent));
}

}  // namespace rezuz
