#include "app/services/push/meeting_silent_push.h"

#include "app/services/push/push_landing.h"
#include "app/services/push/silent_push_bus.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>

using namespace Qt::StringLiterals;

namespace nolk {

bool isMeetingRelatedSilentPush(const SilentPushEvent &event)
{
    if (event.kind == u"meeting"_s)
        return true;
    if (event.kind != u"message"_s)
        return false;
    if (event.params.value(u"type"_s).toString().trimmed().toLower() == u"meeting"_s)
        return true;
    QString landing = event.landingPage;
    if (landing.trimmed().isEmpty())
        landing = event.params.value(u"landingPage"_s).toString();
    const std::optional<PushLandingTarget> target = PushLandingParser::tryParse(landing);
    return target && target->meetingId && !target->meetingId->isEmpty();
}

bool isMeetingSilentPipelineCompleted(const QString &pipelineStatus, std::optional<qint64> summaryStatus)
{
    return summaryStatus == 1 || pipelineStatus.trimmed().toLower() == u"completed"_s;
}

std::optional<qint64> meetingSilentInteger(const QJsonValue &value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

MeetingListItem meetingListItemFromSilentParams(const QJsonObject &params,
                                                const std::optional<MeetingListItem> &existing)
{
    MeetingListItem item = existing.value_or(MeetingListItem {});
    if (!existing)
        item.topicTags.clear();
    const auto text = [&params](const QString &key) -> std::optional<QString> {
        const QJsonValue value = params.value(key);
        if (!value.isString() || value.toString().trimmed().isEmpty())
            return std::nullopt;
        return value.toString();
    };
    if (const std::optional<QString> id = text(u"meetingId"_s))
        item.meetingId = id->trimmed();
    if (const std::optional<QString> user = text(u"userId"_s))
        item.userId = *user;
    if (const std::optional<QString> title = text(u"title"_s))
        item.title = *title;
    if (const std::optional<QString> status = text(u"pipelineStatus"_s))
        item.status = *status;
    // The list shows durations in milliseconds; the push counts seconds.
    if (const std::optional<qint64> seconds = meetingSilentInteger(params.value(u"durationSec"_s)))
        item.totalDuration = *seconds * 1000;
    if (const std::optional<qint64> summary = meetingSilentInteger(params.value(u"summaryStatus"_s)))
        item.summaryStatus = *summary;
    const QJsonValue created = params.value(u"createdAt"_s);
    if (created.isDouble() && created.toDouble() > 0)
        item.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(created.toDouble())).toLocalTime().toString(Qt::ISODate);
    else if (const std::optional<QString> createdText = text(u"createdAt"_s))
        item.createdAt = *createdText;
    return item;
}

} // namespace nolk
