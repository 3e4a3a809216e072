/*
 * Finds a form's controls by their integer resourceId property, and reads a combo box's selection
 * the way a Windows combo reports it.
 */
#include "controls.h"

#include <QComboBox>

namespace rezuz {

QWidget* findControl(const QWidget* root, int id) {
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        bool ok = false;
        // ok stops a control without a numeric resourceId, which converts to 0, from matching id
        // 0.
        if (child->property(kResourceIdProperty).toInt(&ok) == id && ok) {
            return child;
        }
    }
    return nullptr;
}

int comboSelection(const QComboBox* combo) {
    const int index = combo->currentIndex();
    if (index < 0 || (combo->isEditable() && combo->currentText() != combo->itemText(index))) {
        return -1;
    }
    return index;
}

}  // namespace rezuz
