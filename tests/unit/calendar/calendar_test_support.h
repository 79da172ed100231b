#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <time.h>

namespace nolk::test {

// Berlin's zone as a POSIX rule: summer time from the last Sunday of March
// (02:00 → 03:00, a 23-hour day) to the last Sunday of October (a 25-hour day).
inline constexpr char kCalendarTestZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets the process time zone for one test.
class ScopedCalendarZone final {
public:
    explicit ScopedCalendarZone(const char *tz = kCalendarTestZone)
        : m_previous(qgetenv("TZ"))
        , m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        ::tzset();
    }
    ~ScopedCalendarZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    ScopedCalendarZone(const ScopedCalendarZone &) = delete;
    ScopedCalendarZone &operator=(const ScopedCalendarZone &) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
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
