#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <chrono>

namespace nolk {

class S;

// "mm:ss" below an hour, else "hh:mm:ss" (the hours may have more digits).
QString formatMeetingPlaybackDuration(std::chrono::milliseconds duration);
// Chinese, English, Japanese and Korean show a meeting's month, day and time.
bool meetingDetailUsesMonthDayTimeTemplate(const QString &localeName);
// The month and day (two digits each) with the 24-hour time, or the
// recordings list's date in the other locales.
QString formatMeetingCreatedAt(const S &s, const QDateTime &dateTime, const QString &localeName);

} // namespace nolk
