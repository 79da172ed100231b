/*
 * Reads a meeting list entry from JSON, writes it back and derives a few answers from its fields.
 * fromJson and toJson share one set of keys, so a field added to one has to be added to the other
 * or it is lost in the stored copy. The status check at the end also serves the module content
 * reader of the meeting detail.
 */
#include "app/models/meeting/meeting_list_item.h"

#include "app/models/shared_model_json.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {

std::optional<MeetingListItem> MeetingListItem::fromJson(const QJsonObject &json)
{
    using namespace shared_model_json;
    // Absent tags are fine and read as an empty list; another non-array value rejects the whole
    // item, before anything else is read.
    const QJsonValue tags = json.value(u"topicTags"_s);
    if (!isAbsent(tags) && !tags.isArray())
        return std::nullopt;
    MeetingListItem item;
    item.meetingId = readText(json.value(u"meetingId"_s));
    item.userId = readText(json.value(u"userId"_s));
    item.title = readText(json.value(u"title"_s));
    item.startTime = readInteger(json.value(u"startTime"_s), 0);
    item.endTime = readInteger(json.value(u"endTime"_s), 0);
    item.totalDuration = readInteger(json.value(u"totalDuration"_s), 0);
    item.summaryStatus = readInteger(json.value(u"summaryStatus"_s), 0);
    item.createdAt = readText(json.value(u"createdAt"_s));
    item.summary = readText(json.value(u"summary"_s));
    item.status = readText(json.value(u"status"_s));
    const QJsonArray tagList = tags.toArray();
    for (const QJsonValue &tag : tagList) {
        // Tags are trimmed before the emptiness test, so " a " is kept as "a" and a blank tag
        // disappears.
        const QString text = readText(tag).trimmed();
        if (!text.isEmpty())
            item.topicTags.append(text);
    }
    item.classification = readText(json.value(u"classification"_s));
    item.recordingDeviceType = readText(json.value(u"recordingDeviceType"_s));
    item.recordingDeviceName = readText(json.value(u"recordingDeviceName"_s));
    item.recordingScene = readText(json.value(u"recordingScene"_s));
    return item;
}

QJsonObject MeetingListItem::toJson() const
{
    // Fields at their defaults are written as well, and the tags go out as an array even when
    // empty, which fromJson accepts.
    return QJsonObject {
        {u"meetingId"_s, meetingId},
        {u"userId"_s, userId},
        {u"title"_s, title},
        {u"startTime"_s, startTime},
        {u"endTime"_s, endTime},
        {u"totalDuration"_s, totalDuration},
        {u"summaryStatus"_s, summaryStatus},
        {u"createdAt"_s, createdAt},
        {u"summary"_s, summary},
        {u"status"_s, status},
        {u"topicTags"_s, QJsonArray::fromStringList(topicTags)},
        {u"classification"_s, classification},
        {u"recordingDeviceType"_s, recordingDeviceType},
        {u"recordingDeviceName"_s, recordingDeviceName},
        {u"recordingScene"_s, recordingScene},
    };
}

// An unset change keeps the present value. A change that is set wins even if it is empty or zero,
// so a title can be cleared by passing an empty string.
MeetingListItem MeetingListItem::copyWith(const MeetingListItemChanges &changes) const
{
    MeetingListItem copy = *this;
    copy.createdAt = changes.createdAt.value_or(createdAt);
    copy.meetingId = changes.meetingId.value_or(meetingId);
    copy.status = changes.status.value_or(status);
    copy.summaryStatus = changes.summaryStatus.value_or(summaryStatus);
    copy.title = changes.title.value_or(title);
    copy.totalDuration = changes.totalDuration.value_or(totalDuration);
    copy.userId = changes.userId.value_or(userId);
    return copy;
}

std::optional<QDateTime> MeetingListItem::createdDate() const
{
    // Zero stands for an unknown time and would otherwise show as a date in 1970; negative values
    // are refused with it.
    if (startTime < 1)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(startTime).toLocalTime();
}

QString MeetingListItem::normalizedRecordingDeviceType() const
{
    return recordingDeviceType.trimmed().toUpper();
}

QString MeetingListItem::_legacyDeviceType() const
{
    return recordingDeviceType.trimmed().toLower();
}

bool MeetingListItem::isDeviceRecordingDevice() const
{
    // Compared in upper case without outer blanks, so " voice_recorder " matches. An empty or
    // unlisted type gives false.
    const QString type = normalizedRecordingDeviceType();
    return type == u"HEADPHONES"_s || type == u"VOICE_RECORDER"_s || type == u"RECORDING_CARD"_s || type == u"DEVICE"_s
        || _legacyDeviceType() == u"device"_s;
}

bool isMeetingProcessingFailed(const QString &status)
{
    // moduleContentString uses this list as well: a state added here also makes a module content
    // of exactly that text read as empty.
    return status == u"Failed"_s || status == u"Error"_s || status == u"UploadFailed"_s
        || status == u"TranscriptFailed"_s || status == u"MinutesFailed"_s;
}

} // namespace nolk
