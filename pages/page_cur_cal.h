// The excitation current and cold-junction compensation page: reads and calibrates the excitation
// resistance, reads and corrects the cold-junction temperature.
#pragma once

#include "page.h"

namespace Ui {
class PageCurCalForm;
}

namespace rezuz {

class CPageCurCal : public CPage {
    Q_OBJECT
  public:
    CPageCurCal(PageHost& host, QWidget* parent);
    ~CPageCurCal() override;

  private:
    Ui::PageCurCalForm* ui_;
};

}  // namespace rezuz
