#include "posted_message.h"

#include <QMetaObject>

#include "page_widget.h"

namespace rezuz {

const QEvent::Type PostedMessage::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

void postToPage(PageWidget& page, std::uint32_t message, std::uintptr_t wParam) {
    QMetaObject::invokeMethod(
        &page, [target = &page, message, wParam] { target->logic().receive(message, wParam); },
        Qt::QueuedConnection);
}

}  // namespace rezuz
