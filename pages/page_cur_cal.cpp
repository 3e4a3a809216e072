#include "page_cur_cal.h"

#include "ui_page_cur_cal.h"

namespace rezuz {

CPageCurCal::CPageCurCal(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::CurCalPage), parent),
      ui_(new Ui::PageCurCalForm) {
    ui_->setupUi(this);
}

CPageCurCal::~CPageCurCal() {
    delete ui_;
}

}  // namespace rezuz
