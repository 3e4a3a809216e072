/*
 * Registers the event type that every PostedMessage carries, once, at static initialisation.
 */
#include "posted_message.h"

namespace rezuz {

const QEvent::Type PostedMessage::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace rezuz
