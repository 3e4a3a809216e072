// The measurement settings page: input type and range, offset, lock, and
// the status check of the measured value and the cold junction.
#pragma once

#include "page.h"

class QComboBox;

namespace Ui {
class PageConfigForm;
}

namespace rezuz {

class CPageConfig : public CPage {
    Q_OBJECT
  public:
    enum Id {
        kInputType = 1013,
        kLow = 1028,
        kHigh = 1029,
        kReadSettings = 1018,
        kWriteSettings = 1025,
        kSlaveAddress = 1026,
        kProcessValue = 1020,
        kColdJunction = 1022,
        kStatusStart = 1023,
        kStatusStop = 1024,
        kUnlock = 1032,
        kLock = 1031,
        kOffset = 1021,
        kWriteOffset = 1027,
    };

    CPageConfig(PageHost& host, QWidget* parent);
    ~CPageConfig() override;

    // The eleven input types with none selected, and the slave address "1".
    void fillCombos();
    QComboBox* slaveAddressCombo() const { return slaveAddress_; }
    // The worker's write: an address the search found.
    void insertFoundAddress(int position, const QString& text);

  private:
    Ui::PageConfigForm* ui_;
    QComboBox* slaveAddress_;
};

}  // namespace rezuz
