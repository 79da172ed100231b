#pragma once

#include "app/generated/l10n/l10n.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

namespace nolk {

// The eleven locales calendar dates are formatted in, in this order.
const QStringList &calendarIntlLocaleTags();
// The calendar's locale of a UI locale: one of calendarIntlLocaleTags(), en_US for any other.
QString calendarIntlLocaleTag(const UiLocale &locale);

// Makes the locale data of every calendar locale ready; once per process.
[[nodiscard]] QCoro::Task<bool> calendarDateFormattingEnsureInitialized();
// Opens the date data of the calendar locale of the default QLocale (the UI's)
// on a worker, so that the first date label does not wait for them; a window
// calls it after its first frame.
void warmUpCalendarDateFormatting();

// Lunar labels show only for a Chinese UI.
bool calendarLocaleSupportsLunarDisplay(const UiLocale &locale);
bool calendarLocaleTagSupportsLunarDisplay(const QString &tag);
// The Chinese calendar's day name of the date's local day ("十五"), or on the
// first day of a lunar month its month ("正月", "闰四月").
QString calendarLunarLabel(const QDateTime &date);

// Date labels from locale-data skeletons, in the local zone unless said.
// "y" for the year view, else "yMMMM": 2026 / July 2026.
QString formatCalendarPeriodLabel(const QString &tag, const QDateTime &date, bool yearView);
QString formatCalendarYearLabel(const QString &tag, int year);
// "MMM" of the month in the year 2000, in UTC: Jul.
QString formatCalendarMonthLabel(const QString &tag, int month);
QString formatCalendarMonthDayLabel(const QString &tag, const QDateTime &date);
// The abbreviated month in English, the full one elsewhere: Jul 19, 2026.
QString formatCalendarFullDate(const QString &tag, const QDateTime &date);
QString formatCalendarAccessibilityDateLabel(const QString &tag, const QDateTime &date);
// July 19 · Sun, or July 19 · Today on today's date.
QString formatCalendarComposerDateOption(const QString &tag, const QDateTime &date, const QDateTime &today);
// Arabic names from the catalogue; Vietnamese "Th 2" reads "Thứ 2".
QString formatCalendarWeekdayShort(const QString &tag, const QDateTime &date);
QString normalizeCalendarWeekdayShort(const QString &text, const QString &tag);
// Sunday to Saturday, picked in UTC so that no zone shifts a name.
QStringList calendarWeekdayShortLabelsSundayFirst(const QString &tag);
// Sunday first for 7, else Monday first.
QStringList calendarWeekdayHeaderLabels(const QString &tag, int firstWeekday);
// 2026-03-05: the date key that view controls append to their automation keys.
QString calendarPickerDateKey(const QDateTime &date);

} // namespace nolk
