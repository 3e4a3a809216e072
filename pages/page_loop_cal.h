// The current-loop output page: forces output currents and sends the measured currents of the 4 mA
// and 20 mA points.
#pragma once

#include "page.h"

namespace Ui {
class PageLoopCalForm;
}

namespace rezuz {

class CPageLoopCal : public CPage {
    Q_OBJECT
  public:
    CPageLoopCal(PageHost& host, QWidget* parent);
    ~CPageLoopCal() override;

  private:
    Ui::PageLoopCalForm* ui_;
};

}  // namespace rezuz
