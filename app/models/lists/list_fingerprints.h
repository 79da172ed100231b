#pragma once

#include "app/models/chat/conversation.h"
#include "app/models/meeting/meeting_list_item.h"
#include "app/models/message_center_item.h"
#include "app/models/shared_model_json.h"

#include <QtCore/QJsonValue>
#include <QtCore/QList>

#include <optional>

namespace nolk {

// What counts as a visible change of each kind of cached data: only what the
// screens show is compared; texts exactly, absent equals only absent.

bool conversationListFingerprintEquals(const QList<Conversation> &a, const QList<Conversation> &b);
// `userId` and `summary` are not compared.
bool meetingListFingerprintEquals(const QList<MeetingListItem> &a, const QList<MeetingListItem> &b);
// `relatedTitle` is not compared.
bool messageCenterListFingerprintEquals(const QList<MessageCenterItem> &a, const QList<MessageCenterItem> &b);
// Whether something changed between two polls of the meetings being processed
// (by id: the set of ids, `status` or `summaryStatus`); false without a previous poll.
bool processingQueueFingerprintChanged(const std::optional<QList<MeetingListItem>> &previous,
                                       const QList<MeetingListItem> &next);

} // namespace nolk
