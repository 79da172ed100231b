#pragma once

#include "app/models/message_center_item.h"

#include <QtCore/QList>

namespace nolk {

// Pushed messages over the shown list: the incoming ones first, then the
// current ones; of two items with one id the first met stays, and items
// with a blank id are dropped. Pure.
QList<MessageCenterItem> mergeSilentPushMessageItems(const QList<MessageCenterItem> &current,
                                                     const QList<MessageCenterItem> &incoming);

} // namespace nolk
