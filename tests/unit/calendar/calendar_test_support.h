#pragma once

#include "tests/support/scoped_time_zone.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

namespace nolk::test {

// Berlin's zone as a POSIX rule: summer time from the last Sunday of March
// (02:00 → 03:00, a 23-hour day) to the last Sunday of October (a 25-hour day).
inline constexpr char kCalendarTestZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The test's process in that zone.
class ScopedCalendarZone final {
public:
    ScopedCalendarZone()
        : m_zone(kCalendarTestZone)
    {
    }

private:
    ScopedTimeZone m_zone;
};

// One JSON value as the parser reads it from `text` (so 15 and 15.9 keep their kinds).
inline QJsonValue calendarJson(const QString &text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]")).array().at(0);
}

inline QDateTime calendarLocal(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

} // namespace nolk::test
