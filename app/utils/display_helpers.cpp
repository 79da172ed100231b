/*
 * Turns durations, titles and validation errors into the text shown to the user, with the wording
 * taken from the localisation object. The duration functions all end in the millisecond one, so
 * rounding and the choice of units are decided there alone.
 */
#include "app/utils/display_helpers.h"

#include "app/generated/l10n/l10n.h"

#include <algorithm>

namespace nolk {

QString formatArchiveDuration(const S &s, std::chrono::microseconds duration)
{
    return formatArchiveDurationMs(s, duration.count() / 1000);
}

QString formatArchiveDurationSec(const S &s, qint64 seconds)
{
    return formatArchiveDurationMs(s, seconds * 1000);
}

QString formatArchiveDurationMs(const S &s, qint64 milliseconds)
{
    // Part seconds are dropped, not rounded: 59,999 ms counts as 59 s. A negative duration shows
    // as zero.
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    // 3,661,000 ms is 3661 s, or 1 h 1 min 1 s, shown as 1 h 1 min; 7,200,000 ms shows as 2 h
    // alone.
    if (hours > 0)
        return minutes > 0 ? s.archiveDurationHoursMinutes(hours, minutes) : s.archiveDurationHours(hours);
    // Covers zero as well, so the text is never empty of a unit.
    if (minutes == 0)
        return s.archiveDurationSeconds(rest);
    return rest > 0 ? s.archiveDurationMinutesSeconds(minutes, rest) : s.archiveDurationMinutes(minutes);
}

QString calendarScheduleDisplayTitle(const S &s, const QString &title)
{
    return title.isEmpty() ? s.calendarUntitledSchedule() : title;
}

QString meetingDisplayTitle(const S &s, const QString &title)
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? s.calendarUntitledMeeting() : trimmed;
}

std::optional<QString> calendarEntryValidationMessage(const S &s, std::optional<CalendarEntryValidationError> error)
{
    if (!error)
        return std::nullopt;
    switch (*error) {
    case CalendarEntryValidationError::titleRequired: return s.calendarTitleRequired();
    case CalendarEntryValidationError::startTimeRequired: return s.calendarStartTimeRequired();
    case CalendarEntryValidationError::invalidRange: return s.calendarInvalidRange();
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

QString resolveSilentConversationTitle(const std::optional<QString> &title, const QString &untitled,
                                       const QString &existingTitle)
{
    // A missing title and a blank one are treated alike: pushed "  " with existing " Plan " gives
    // "Plan".
    const QString pushed = title.value_or(QString()).trimmed();
    if (!pushed.isEmpty())
        return pushed;
    const QString existing = existingTitle.trimmed();
    return existing.isEmpty() ? untitled : existing;
}

} // namespace nolk
