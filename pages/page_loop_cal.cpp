#include "page_loop_cal.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "frames.h"
#include "registers.h"
#include "request_codes.h"
#include "ui_page_loop_cal.h"

namespace rezuz {

namespace {

constexpr char kNoPointForced[] = "Не 4/20 мА!";
constexpr std::uint16_t k4mA = 4000;
constexpr std::uint16_t k20mA = 20000;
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

CPageLoopCal::CPageLoopCal(PageHost& host, QWidget* parent)
    : CPage(host, 0 /* no refresh message */, parent),
      ui_(std::make_unique<Ui::PageLoopCalForm>()) {
    ui_->setupUi(this);
    actualCurrent_ = controlAs<QLineEdit>(kActualCurrent);
    customCurrent_ = controlAs<QLineEdit>(kCustomCurrent);
    for (int i = 0; i < kPresetCount; ++i) {
        presets_[static_cast<std::size_t>(i)] = controlAs<QRadioButton>(kFirstPreset + i);
    }
    connect(controlAs<QPushButton>(kForce4mA), &QPushButton::clicked, this,
            [this] { force(k4mA, toByte(RequestCode::Force4mA)); });
    connect(controlAs<QPushButton>(kForce20mA), &QPushButton::clicked, this,
            [this] { force(k20mA, toByte(RequestCode::Force20mA)); });
    connect(controlAs<QPushButton>(kCalibrate), &QPushButton::clicked, this,
            &CPageLoopCal::calibrate);
    connect(controlAs<QPushButton>(kTest), &QPushButton::clicked, this, &CPageLoopCal::test);
    connect(controlAs<QPushButton>(kEndCurrent), &QPushButton::clicked, this,
            &CPageLoopCal::endCurrent);
    connect(controlAs<QPushButton>(kToTest), &QPushButton::clicked, this,
            [this] { showTestGroup(true); });
    connect(controlAs<QPushButton>(kToCalibration), &QPushButton::clicked, this,
            [this] { showTestGroup(false); });
    customCurrent_->installEventFilter(this);
    // The start: "3.9 mA" checked, while the test group is still disabled.
    showTestGroup(false);
    exchange(false);
}

CPageLoopCal::~CPageLoopCal() = default;

std::uint8_t CPageLoopCal::loopCalPoint() const {
    return state_.addressChanges.load() == forcedAtAddressChange_ ? loopCalPoint_ : 0;
}

// A confirmation counts only for the address the forcing went to.
void CPageLoopCal::pointConfirmed(std::uint8_t point) {
    if (state_.addressChanges.load() == forcedAtAddressChange_) {
        loopCalPoint_ = point;
    }
}

// Clicking into the custom current selects it: no preset stays checked.
bool CPageLoopCal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == customCurrent_ && event->type() == QEvent::FocusIn) {
        testCurrentIndex_ = kCustomIndex;
        exchange(false);
    }
    return CPage::eventFilter(watched, event);
}

void CPageLoopCal::exchange(bool fromControls) {
    if (fromControls) {
        testCurrentIndex_ = kCustomIndex;
        for (int i = 0; i < kPresetCount; ++i) {
            if (presets_[static_cast<std::size_t>(i)]->isChecked()) {
                testCurrentIndex_ = i;
            }
        }
        return;
    }
    for (int i = 0; i < kPresetCount; ++i) {
        QRadioButton* preset = presets_[static_cast<std::size_t>(i)];
        // Auto-exclusive buttons cannot be unchecked one by one.
        preset->setAutoExclusive(false);
        preset->setChecked(i == testCurrentIndex_);
        preset->setAutoExclusive(true);
    }
}

void CPageLoopCal::showTestGroup(bool test) {
    for (int id : kCalibrationControls) {
        controlById(id)->setEnabled(!test);
    }
    for (int id : kTestControls) {
        controlById(id)->setEnabled(test);
    }
}

void CPageLoopCal::force(std::uint16_t microamps, std::uint8_t code) {
    if (refused() || addressRefused()) {
        return;
    }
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
    const Typed<std::uint16_t> measured = typedMicroamps(actualCurrent_->text().toStdString());
    if (typedRefused(measured.check)) {
        return;
    }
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
        const Typed<std::uint16_t> typed = typedMicroamps(customCurrent_->text().toStdString());
        if (typedRefused(typed.check)) {
            return;
        }
        microamps = typed.value;
    } else {
        microamps = kPresetMicroamps[static_cast<std::size_t>(testCurrentIndex_)];
    }
    sendForcing(microamps, toByte(RequestCode::TestCurrent));
}

}  // namespace rezuz
