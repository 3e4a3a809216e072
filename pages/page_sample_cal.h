// The ADC sampling calibration page: reads the converter input and declares the 0 mV and 50 mV
// points.
#pragma once

#include "page.h"

namespace Ui {
class PageSampleCalForm;
}

namespace rezuz {

class CPageSampleCal : public CPage {
    Q_OBJECT
  public:
    CPageSampleCal(PageHost& host, QWidget* parent);
    ~CPageSampleCal() override;

  private:
    Ui::PageSampleCalForm* ui_;
};

}  // namespace rezuz
