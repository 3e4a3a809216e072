// A combo box that says when its list is about to drop down, so the port
// list can be built afresh each time the engineer opens it.
#pragma once

#include <QComboBox>

namespace rezuz {

class DropDownComboBox : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;

    void showPopup() override {
        emit aboutToDropDown();
        QComboBox::showPopup();
    }

  signals:
    void aboutToDropDown();
};

}  // namespace rezuz
