#pragma once

// Readers of meeting silent pushes for the recordings list. Pure.

#include "app/models/meeting_list_item.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

namespace nolk {

struct SilentPushEvent;

// Kind "meeting"; or kind "message" whose type ("type" parameter) is
// "meeting" or whose landing page leads to a meeting.
bool isMeetingRelatedSilentPush(const SilentPushEvent &event);
// summaryStatus 1, or pipelineStatus "completed" in any letter case.
bool isMeetingSilentPipelineCompleted(const QString &pipelineStatus, std::optional<qint64> summaryStatus);
// An integer, a number cut to one, or a text that parses as one.
std::optional<qint64> meetingSilentInteger(const QJsonValue &value);
// A meeting built from the push's parameters; what they lack comes from `existing`.
MeetingListItem meetingListItemFromSilentParams(const QJsonObject &params,
                                                const std::optional<MeetingListItem> &existing = std::nullopt);

} // namespace nolk
