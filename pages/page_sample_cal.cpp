#include "page_sample_cal.h"

#include "ui_page_sample_cal.h"

namespace rezuz {

CPageSampleCal::CPageSampleCal(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::SampleCalPage), parent),
      ui_(new Ui::PageSampleCalForm) {
    ui_->setupUi(this);
}

CPageSampleCal::~CPageSampleCal() {
    delete ui_;
}

}  // namespace rezuz
