#pragma once

// Pure steps of the message list: merging pushed messages in, the day a
// message is shown under, its time of day, and the day groups.

#include "app/models/message_center_item.h"
#include "app/services/push/silent_push_message_merge.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;
struct SilentPushEvent;

int messageCenterUnreadIn(const QList<MessageCenterItem> &items);

enum class MessageCenterDayKind { today, yesterday, thisYear, otherYear, earlier };

// The day a message is listed under; `date` is null for `earlier`.
struct MessageCenterDay {
    MessageCenterDayKind kind = MessageCenterDayKind::earlier;
    QDate date;

    friend bool operator==(const MessageCenterDay &, const MessageCenterDay &) = default;
};

// Against the local calendar date `today`; yesterday is the calendar day
// before it, whatever the clock change of the night between.
MessageCenterDay messageCenterDayOf(const MessageCenterItem &item, QDate today);
QString messageCenterDayLabel(const MessageCenterDay &day, const S &texts);
// Local HH:mm of the creation time; empty when it does not parse.
QString messageCenterTimeLabel(const MessageCenterItem &item);

// One day's messages, as positions in the list they came from.
struct MessageCenterGroup {
    MessageCenterDay day;
    QList<qsizetype> rows;
};

// Groups in the order their days first occur; list order inside a group.
QList<MessageCenterGroup> messageCenterGroups(const QList<MessageCenterItem> &items, QDate today);

// The message a "message" push carries, with the user's unread total when it has one.
struct MessageCenterPushedMessage {
    MessageCenterItem item;
    std::optional<int> totalUnread;
};

// None unless the event is a "message" push whose item has an id.
std::optional<MessageCenterPushedMessage> messageCenterPushedMessage(const SilentPushEvent &event);

} // namespace nolk
