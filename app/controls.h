// Controls of a form found by their resource id, the integer property
// "resourceId" that each form gives its controls. Pages, the main window and
// the tests reach controls this way, by page and number, as the device's
// documentation names them.
#pragma once

#include <QWidget>

class QComboBox;

namespace rezuz {

inline constexpr char kResourceIdProperty[] = "resourceId";

// The descendant of root carrying resourceId id, or nullptr.
QWidget* findControl(const QWidget* root, int id);

// The selected entry of a combo box as a Windows combo reports it: -1 when
// nothing is selected or the text was typed over the selection.
int comboSelection(const QComboBox* combo);

// The control with resourceId id as T; nullptr when it is missing or of
// another kind.
template <class T>
T* control(const QWidget* root, int id) {
    return qobject_cast<T*>(findControl(root, id));
}

}  // namespace rezuz
