/*
 * Reads the free-form due text of a task in two ways: as the moment a picker opens on, and as a
 * localized date for display. Both ways look for an ISO prefix by regular expression and build the
 * day through carriedDate, so "2024-05-06 or later" still counts as a date.
 */
#include "app/services/meeting/minutes/meeting_minutes_task_due_at.h"

#include "app/utils/date_skeleton_format.h"
#include "runtime/clock/clock.h"

#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QRegularExpression &isoDatePrefix()
{
    static const QRegularExpression pattern(u"^(\\d{4})-(\\d{2})-(\\d{2})"_s);
    return pattern;
}

const QRegularExpression &isoDateTimePrefix()
{
    static const QRegularExpression pattern(u"^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2})"_s);
    return pattern;
}

// Month and day are not checked: they carry over as calendar arithmetic does.
QDate carriedDate(const QRegularExpressionMatch &match)
{
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    // Starting from 1 January lets out-of-range parts roll forward instead of giving an invalid
    // date: "2024-13-32" adds 12 months to reach 2025-01-01, then 31 days to reach 2025-02-01.
    return QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
}

} // namespace

QDateTime MeetingMinutesTaskDueAt::parseInitial(const QString &text)
{
    const QRegularExpressionMatch match = isoDatePrefix().match(text.trimmed());
    if (!match.hasMatch())
        return Clock::current().now().toLocalTime();
    return QDateTime(carriedDate(match), QTime(0, 0));
}

QString MeetingMinutesTaskDueAt::formatDetailDisplay(const QString &text, const QString &localeTag)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QDate date;
    if (const QRegularExpressionMatch match = isoDateTimePrefix().match(trimmed); match.hasMatch())
        date = carriedDate(match);
    else if (isoDatePrefix().match(trimmed).hasMatch())
        date = parseInitial(trimmed).date();
    else
        return trimmed;
    // Noon leaves twelve hours on either side, so a shift of a few hours while formatting would
    // not change the day shown.
    return formatIcuDateSkeleton(QDateTime(date, QTime(12, 0)), u"yMMMd", localeTag);
}

} // namespace nolk
