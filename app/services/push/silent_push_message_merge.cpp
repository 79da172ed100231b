/*
 * Walks the incoming list before the current one, and a set of the trimmed ids already taken
 * decides which items stay.
 */
#include "app/services/push/silent_push_message_merge.h"

#include <QtCore/QSet>

namespace nolk {

QList<MessageCenterItem> mergeSilentPushMessageItems(const QList<MessageCenterItem> &current,
                                                     const QList<MessageCenterItem> &incoming)
{
    QList<MessageCenterItem> merged;
    merged.reserve(incoming.size() + current.size());
    QSet<QString> taken;
    for (const QList<MessageCenterItem> *list : {&incoming, &current}) {
        for (const MessageCenterItem &item : *list) {
            // "7" and " 7 " are one id here, though the item keeps its own text.
            const QString id = item.messageId.trimmed();
            if (id.isEmpty() || taken.contains(id))
                continue;
            taken.insert(id);
            merged.append(item);
        }
    }
    return merged;
}

} // namespace nolk
