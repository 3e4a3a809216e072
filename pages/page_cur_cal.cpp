#include "page_cur_cal.h"

#include <QLineEdit>
#include <QPushButton>

#include "frames.h"
#include "registers.h"
#include "request_codes.h"
#include "ui_page_cur_cal.h"

namespace rezuz {

namespace {

constexpr char kReferenceTaken[] = "100.000";

}  // namespace

CPageCurCal::CPageCurCal(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::CurCalPage), parent),
      ui_(std::make_unique<Ui::PageCurCalForm>()) {
    ui_->setupUi(this);
    resistance_ = controlAs<QLineEdit>(kResistance);
    coldJunction_ = controlAs<QLineEdit>(kColdJunction);
    connect(controlAs<QPushButton>(kReadResistance), &QPushButton::clicked, this,
            &CPageCurCal::readExcitation);
    connect(controlAs<QPushButton>(kReadColdJunction), &QPushButton::clicked, this,
            &CPageCurCal::readColdJunction);
    connect(controlAs<QPushButton>(kCalibrate), &QPushButton::clicked, this,
            &CPageCurCal::calibrate);
    connect(controlAs<QPushButton>(kCorrect), &QPushButton::clicked, this, &CPageCurCal::correct);
}

CPageCurCal::~CPageCurCal() = default;

// Both reads empty the ring after the request went out, so bytes of an
// earlier reply still arriving cannot be taken for this one.
void CPageCurCal::readExcitation() {
    if (refused() || addressRefused()) {
        return;
    }
    host_.send(readExcitationRequest(state_.currentAddress.load()));
    state_.pendingRequest.store(toByte(RequestCode::ReadExcitation));
    host_.resetRing();
}

void CPageCurCal::readColdJunction() {
    if (refused() || addressRefused()) {
        return;
    }
    host_.send(readColdJunctionRequest(state_.currentAddress.load()));
    state_.pendingRequest.store(toByte(RequestCode::ReadColdJunction));
    host_.resetRing();
}

// Always the nominal 100 ohms, whatever the edit shows: the reference
// resistor is what the device is told is connected.
void CPageCurCal::calibrate() {
    if (refused() || addressRefused()) {
        return;
    }
    host_.send(calibrateExcitationRequest(state_.currentAddress.load()));
    state_.pendingRequest.store(toByte(RequestCode::CalibrateExcitation));
}

// The actual temperature is typed into the edit that "Читать" fills.
void CPageCurCal::correct() {
    if (refused() || addressRefused()) {
        return;
    }
    const Typed<float> degrees = typedSingle(coldJunction_->text().toStdString());
    if (typedRefused(degrees.check)) {
        return;
    }
    host_.send(correctColdJunctionRequest(state_.currentAddress.load(), degrees.value));
    state_.pendingRequest.store(toByte(RequestCode::CorrectColdJunction));
}

void CPageCurCal::showExcitation(ReplyBytes reply) {
    if (const auto read = parseReadReply(reply)) {
        resistance_->setText(QString::asprintf("%.4f", static_cast<double>(read->f32(0))));
    }
}

void CPageCurCal::showColdJunction(ReplyBytes reply) {
    if (const auto read = parseReadReply(reply)) {
        coldJunction_->setText(QString::asprintf("%.1f", static_cast<double>(read->f32(0))));
    }
}

void CPageCurCal::showExcitationCalibrated() {
    resistance_->setText(kReferenceTaken);
}

}  // namespace rezuz
