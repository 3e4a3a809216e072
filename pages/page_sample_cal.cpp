#include "page_sample_cal.h"

#include <QLineEdit>
#include <QPushButton>

#include "frames.h"
#include "registers.h"
#include "request_codes.h"
#include "ui_page_sample_cal.h"

namespace rezuz {

CPageSampleCal::CPageSampleCal(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::SampleCalPage), parent),
      ui_(std::make_unique<Ui::PageSampleCalForm>()) {
    ui_->setupUi(this);
    inputValue_ = controlAs<QLineEdit>(kInputValue);
    connect(controlAs<QPushButton>(kRead), &QPushButton::clicked, this, &CPageSampleCal::read);
    connect(controlAs<QPushButton>(kZero), &QPushButton::clicked, this,
            [this] { declarePoint(kAdcZeroMicrovolts, toByte(RequestCode::AdcZero)); });
    connect(controlAs<QPushButton>(kSpan), &QPushButton::clicked, this,
            [this] { declarePoint(kAdcSpanMicrovolts, toByte(RequestCode::AdcSpan)); });
}

CPageSampleCal::~CPageSampleCal() = default;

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
        inputValue_->setText(QString::number(read->i32(0)));
    }
}

void CPageSampleCal::showZeroConfirmed() {
    inputValue_->setText(QString::number(kAdcZeroMicrovolts));
}

void CPageSampleCal::showSpanConfirmed() {
    inputValue_->setText(QString::number(kAdcSpanMicrovolts));
}

}  // namespace rezuz
