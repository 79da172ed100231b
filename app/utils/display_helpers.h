#pragma once

#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace nolk {

class S;

// Why a calendar draft may not be sent.
enum class CalendarEntryValidationError { titleRequired, startTimeRequired, invalidRange };

// "1小时1分钟", "1分钟1秒", "0秒": seconds drop out once there are hours.
QString formatArchiveDuration(const S &s, std::chrono::microseconds duration);
QString formatArchiveDurationSec(const S &s, qint64 seconds);
QString formatArchiveDurationMs(const S &s, qint64 milliseconds);

// The title as it is unless empty (not trimmed), else the untitled text.
QString calendarScheduleDisplayTitle(const S &s, const QString &title);
// The trimmed title unless blank, else the untitled text.
QString meetingDisplayTitle(const S &s, const QString &title);
std::optional<QString> calendarEntryValidationMessage(const S &s, std::optional<CalendarEntryValidationError> error);

// A pushed title, else the existing one, else the untitled text (each trimmed).
QString resolveSilentConversationTitle(const std::optional<QString> &title, const QString &untitled,
                                       const QString &existingTitle = QString());

} // namespace nolk
