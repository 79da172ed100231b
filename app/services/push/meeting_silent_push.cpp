/*
 * Decides whether a silent push concerns a meeting, whether that meeting's processing is done, and
 * what its list row should hold. A row starts from the known item, if there is one, and takes over
 * just the parameters that can be read, so a partial push does not wipe earlier values. The
 * functions share no state and can be called in any order.
 */
#include "app/services/push/meeting_silent_push.h"

#include "app/services/push/push_landing.h"
#include "app/services/push/silent_push_bus.h"
#include "app/services/push/silent_push_params.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// An epoch in milliseconds becomes local ISO-8601 text; any other value its trimmed text.
std::optional<QString> meetingSilentCreatedAt(const QJsonValue &value)
{
    // A number below 1, such as 0, is not taken as an epoch and falls through to the text reader.
    if (value.isDouble() && value.toDouble() >= 1) {
        if (const std::optional<QDateTime> time = silentPushLocalTime(value))
            return time->toString(Qt::ISODateWithMs);
        return std::nullopt;
    }
    return silentPushText(value);
}

} // namespace

bool isMeetingRelatedSilentPush(const SilentPushEvent &event)
{
    if (event.kind == u"meeting"_s)
        return true;
    if (event.kind != u"message"_s)
        return false;
    if (event.item && event.item->type.trimmed().toLower() == u"meeting"_s)
        return true;
    // The event's own landing page wins; the item's is tried only when that is empty. With
    // neither, the parser gets none.
    std::optional<QString> landing;
    if (!event.landingPage.isEmpty())
        landing = event.landingPage;
    else if (event.item)
        landing = event.item->landingPage;
    const std::optional<PushLandingTarget> target = PushLandingParser::tryParse(landing);
    return target && target->meetingId && !target->meetingId->isEmpty();
}

bool isMeetingSilentPipelineCompleted(const QString &pipelineStatus, std::optional<qint64> summaryStatus)
{
    // Either sign is enough: status 1 with an empty pipelineStatus counts, and so does " Completed
    // " with no summaryStatus.
    return summaryStatus == 1 || pipelineStatus.trimmed().toLower() == u"completed"_s;
}

MeetingListItem meetingListItemFromSilentParams(const QJsonObject &params,
                                                const std::optional<MeetingListItem> &existing)
{
    MeetingListItem item = existing.value_or(MeetingListItem {});
    if (const std::optional<QString> id = silentPushText(params.value(u"meetingId"_s)))
        item.meetingId = *id;
    if (const std::optional<QString> user = silentPushText(params.value(u"userId"_s)))
        item.userId = *user;
    if (const std::optional<QString> title = silentPushText(params.value(u"title"_s)))
        item.title = *title;
    // pipelineStatus lands in the field named status. durationSec below is scaled, so 90 becomes
    // 90000.
    if (const std::optional<QString> status = silentPushText(params.value(u"pipelineStatus"_s)))
        item.status = *status;
    // The list shows durations in milliseconds; the push counts seconds.
    if (const std::optional<qint64> seconds = silentPushInteger(params.value(u"durationSec"_s)))
        item.totalDuration = *seconds * 1000;
    if (const std::optional<qint64> summary = silentPushInteger(params.value(u"summaryStatus"_s)))
        item.summaryStatus = *summary;
    if (const std::optional<QString> created = meetingSilentCreatedAt(params.value(u"createdAt"_s)))
        item.createdAt = *created;
    return item;
}

} // namespace nolk
