#include "page_cur_cal.h"

#include "frames.h"
#include "registers.h"
#include "request_codes.h"

namespace rezuz {

namespace {

constexpr char kReferenceTaken[] = "100.000";

}  // namespace

CPageCurCal::CPageCurCal(PageHost& host, Form& form)
    : CPage(host, form, static_cast<std::uint32_t>(RefreshMessage::CurCalPage)) {
    onClick(kReadResistance, [this] { readExcitation(); });
    onClick(kReadColdJunction, [this] { readColdJunction(); });
    onClick(kCalibrate, [this] { calibrate(); });
    onClick(kCorrect, [this] { correct(); });
}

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
    const Typed<float> degrees = typedSingle(form_.text(kColdJunction));
    if (typedRefused(degrees.check)) {
        return;
    }
    host_.send(correctColdJunctionRequest(state_.currentAddress.load(), degrees.value));
    state_.pendingRequest.store(toByte(RequestCode::CorrectColdJunction));
}

void CPageCurCal::showExcitation(ReplyBytes reply) {
    if (const auto read = parseReadReply(reply)) {
        form_.setText(kResistance, fixedText(read->f32(0), 4));
    }
}

void CPageCurCal::showColdJunction(ReplyBytes reply) {
    if (const auto read = parseReadReply(reply)) {
        form_.setText(kColdJunction, fixedText(read->f32(0), 1));
    }
}

void CPageCurCal::showExcitationCalibrated() {
    form_.setText(kResistance, kReferenceTaken);
}

}  // namespace rezuz
