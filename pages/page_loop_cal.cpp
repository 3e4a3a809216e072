#include "page_loop_cal.h"

#include "ui_page_loop_cal.h"

namespace rezuz {

CPageLoopCal::CPageLoopCal(PageHost& host, QWidget* parent)
    : CPage(host, 0 /* no refresh message */, parent), ui_(new Ui::PageLoopCalForm) {
    ui_->setupUi(this);
}

CPageLoopCal::~CPageLoopCal() {
    delete ui_;
}

}  // namespace rezuz
