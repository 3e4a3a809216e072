#include "page_sample_cal.h"

#include <string>

#include "frames.h"
#include "registers.h"
#include "request_codes.h"

namespace rezuz {

CPageSampleCal::CPageSampleCal(PageHost& host, Form& form)
    : CPage(host, form, static_cast<std::uint32_t>(RefreshMessage::SampleCalPage)) {
    onClick(kRead, [this] { read(); });
    onClick(kZero, [this] { declarePoint(kAdcZeroMicrovolts, toByte(RequestCode::AdcZero)); });
    onClick(kSpan, [this] { declarePoint(kAdcSpanMicrovolts, toByte(RequestCode::AdcSpan)); });
}

// The ring is emptied after the request went out, so bytes of an earlier
// reply still arriving cannot be taken for this one; no reply to it can be
// appended before, since the window thread appends received bytes too.
void CPageSampleCal::read() {
    if (refused() || addressRefused()) {
        return;
    }
    host_.send(readAdcRequest(state_.currentAddress.load()));
    state_.pendingRequest.store(toByte(RequestCode::ReadAdc));
    host_.resetRing();
}

void CPageSampleCal::declarePoint(std::int32_t microvolts, std::uint8_t code) {
    if (refused() || addressRefused()) {
        return;
    }
    host_.send(adcPointRequest(state_.currentAddress.load(), microvolts));
    state_.pendingRequest.store(code);
}

void CPageSampleCal::showSample(ReplyBytes reply) {
    if (const auto read = parseReadReply(reply)) {
        form_.setText(kInputValue, std::to_string(read->i32(0)));
    }
}

void CPageSampleCal::showZeroConfirmed() {
    form_.setText(kInputValue, std::to_string(kAdcZeroMicrovolts));
}

void CPageSampleCal::showSpanConfirmed() {
    form_.setText(kInputValue, std::to_string(kAdcSpanMicrovolts));
}

}  // namespace rezuz
