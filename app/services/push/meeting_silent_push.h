#pragma once

// Readers of meeting silent pushes for the recordings list. Pure.

#include "app/models/meeting/meeting_list_item.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

namespace nolk {

struct SilentPushEvent;

// Kind "meeting"; or kind "message" whose item is of type "meeting" or whose
// landing page (else the item's) leads to a meeting.
bool isMeetingRelatedSilentPush(const SilentPushEvent &event);
// summaryStatus 1, or pipelineStatus "completed" in any letter case.
bool isMeetingSilentPipelineCompleted(const QString &pipelineStatus, std::optional<qint64> summaryStatus);
// A meeting built from the push's parameters; what they lack comes from `existing`.
MeetingListItem meetingListItemFromSilentParams(const QJsonObject &params,
                                                const std::optional<MeetingListItem> &existing = std::nullopt);

} // namespace nolk
