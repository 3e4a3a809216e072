#include "forms.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be expanded outside any namespace.
static void initRezuzResources() {
    Q_INIT_RESOURCE(rezuz);
}

namespace rezuz {

void initForms() {
    static const bool once = (initRezuzResources(), true);
    Q_UNUSED(once);
}

}  // namespace rezuz
