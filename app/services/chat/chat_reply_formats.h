#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

class QJsonValue;

namespace nolk {

class S;

// A thought's "startTime" or "endTime": an integer as it is, another number
// truncated toward zero, a text of a decimal integer (trimmed); else none.
std::optional<qint64> readThoughtTimestampMs(const QJsonValue &value);
// "0s", "1.5s", "60s", "1min 5s"; an absent start counts as the end.
QString formatThoughtDurationMs(std::optional<qint64> startMs, qint64 endMs);

// "1023 B", "1.0 KB", "1024.0 MB", "1.0 GB" of an integer or a decimal text
// (a text that is no number counts as 0); empty for any other value.
QString formatFileSize(const QJsonValue &value);
// "mm:ss" of a duration in ms (integer or decimal text); empty for none or 0.
QString formatAudioDurationLabel(const QJsonValue &value);

// The addresses of an image block's extra map: the trimmed "url" / "thumbUrl"
// unless blank, and what the preview opens and the thumbnail shows.
std::optional<QString> imageBlockOriginalUrl(const std::optional<QJsonObject> &extra);
std::optional<QString> imageBlockThumbUrl(const std::optional<QJsonObject> &extra);
std::optional<QString> imagePreviewNetworkUrl(const std::optional<QJsonObject> &extra);
std::optional<QString> imageThumbNetworkUrl(const std::optional<QJsonObject> &extra);

// A markdown image source that is not http(s) names an application asset:
// the Qt resource ":/assets/..." of it (one leading "/" dropped), or none when
// it leaves that folder or has an empty, "." or ".." segment. Never a disk path.
std::optional<QString> resolveChatMarkdownAssetResource(const QString &source);

// The time header above a chat message.
struct ChatMessageTimeInfo {
    bool show = false;
    QString text;

    friend bool operator==(const ChatMessageTimeInfo &, const ChatMessageTimeInfo &) = default;
};

// The header of a message: "今天 14:05", "昨天 09:30", a weekday of this week
// ("周二 18:00"), the month and day of this year, else the full date, in the
// catalogue's patterns for `localeName` ("zh_CN"). Unless forced (the list's
// first message) it shows only more than five whole minutes away from the
// message before. Now is the runtime clock's.
ChatMessageTimeInfo formatChatMessageTime(const S &texts, const QDateTime &time, bool force, const QString &localeName,
                                          const std::optional<QDateTime> &previousTime);

// A schedule entry's span: the day word (today, tomorrow, yesterday) or the
// locale's short weekday and date, then the 24-hour clock; an end on the same
// day adds its clock only ("Today 14:00 - 15:30"). Empty without a start.
// The locale tag is hyphenated ("zh-CN"); today is the runtime clock's.
QString formatScheduleTimeRange(const S &texts, const std::optional<QDateTime> &start,
                                const std::optional<QDateTime> &end, const QString &localeTag);

} // namespace nolk
