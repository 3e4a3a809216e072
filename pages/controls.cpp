/*
 * Finds a widget among root's descendants by its resource-id property.
 */
#include "controls.h"

namespace rezuz {

QWidget* findControl(const QWidget* root, int id) {
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* child : children) {
        bool ok = false;
        // ok rejects widgets whose property is missing or not a number, for which toInt gives 0.
        if (child->property(kResourceIdProperty).toInt(&ok) == id && ok) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace rezuz
