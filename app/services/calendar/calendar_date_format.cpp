#include "app/services/calendar/calendar_date_format.h"

#include "app/network/chain/accept_language.h"
#include "app/utils/date_skeleton_format.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>
#include <QtCore/QTimeZone>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr std::array<const char16_t *, 30> kLunarDayNames {
    u"初一", u"初二", u"初三", u"初四", u"初五", u"初六", u"初七", u"初八", u"初九", u"初十",
    u"十一", u"十二", u"十三", u"十四", u"十五", u"十六", u"十七", u"十八", u"十九", u"二十",
    u"廿一", u"廿二", u"廿三", u"廿四", u"廿五", u"廿六", u"廿七", u"廿八", u"廿九", u"三十"};
constexpr std::array<const char16_t *, 12> kLunarMonthNames {u"正", u"二", u"三", u"四", u"五", u"六",
                                                             u"七", u"八", u"九", u"十", u"冬", u"腊"};

// 19 to 25 July 2026 run from a Sunday to a Saturday; noon UTC keeps each
// on its day in every zone the formatter is told to use (UTC).
QDateTime weekdaySample(int offset)
{
    return QDateTime(QDate(2026, 7, 19 + offset), QTime(12, 0), QTimeZone::utc());
}

// ICU keeps the zone it found first, Qt follows the process's: the local
// wall-clock fields are handed over as a UTC instant and formatted in UTC.
QString formatLocal(const QDateTime &time, const char16_t *skeleton, const QString &tag)
{
    const QDateTime local = time.toLocalTime();
    return formatIcuDateSkeleton(QDateTime(local.date(), local.time(), QTimeZone::utc()), skeleton, tag, true);
}

} // namespace

const QStringList &calendarIntlLocaleTags()
{
    static const QStringList tags {u"en_US"_s, u"ja_JP"_s,  u"ko_KR"_s, u"zh_CN"_s, u"zh_HK"_s, u"th_TH"_s,
                                   u"vi_VN"_s, u"fil_PH"_s, u"id_ID"_s, u"es_MX"_s, u"ar_AE"_s};
    return tags;
}

QString calendarIntlLocaleTag(const UiLocale &locale)
{
    QString tag = AcceptLanguage::uiTagFromToolkitLocale(locale);
    tag.replace(u'-', u'_');
    return calendarIntlLocaleTags().contains(tag) ? tag : u"en_US"_s;
}

QCoro::Task<bool> calendarDateFormattingEnsureInitialized()
{
    // ICU's locale data ship with it and open at a locale's first format:
    // nothing to install. Opening all eleven here cost the start some 5 MB of
    // ICU pages and tables that a first frame never shows; the views' own
    // locale opens after it (warmUpCalendarDateFormatting).
    co_return true;
}

void warmUpCalendarDateFormatting()
{
    const QLocale locale;
    UiLocale ui;
    ui.languageCode = QLocale::languageToCode(locale.language());
    ui.countryCode = QLocale::territoryToCode(locale.territory());
    // Formats are kept per thread, ICU's locale data for the process: the
    // worker's first format leaves the UI thread's cheap.
    QThreadPool::globalInstance()->start(
        [tag = calendarIntlLocaleTag(ui)] { formatIcuDateSkeleton(weekdaySample(0), u"yMMMMEEEEd", tag, true); });
}

bool calendarLocaleSupportsLunarDisplay(const UiLocale &locale)
{
    return locale.languageCode == u"zh";
}

bool calendarLocaleTagSupportsLunarDisplay(const QString &tag)
{
    return calendarLocaleSupportsLunarDisplay(AcceptLanguage::resolveUiLocale(tag));
}

QString calendarLunarLabel(const QDateTime &date)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> lunar(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale("zh_CN@calendar=chinese"), status));
    if (U_FAILURE(status) || !lunar)
        return QString();
    // The local calendar day, as noon of that day in the calendar's own zone.
    const QDateTime day(date.toLocalTime().date(), QTime(12, 0), QTimeZone::utc());
    lunar->setTime(UDate(day.toMSecsSinceEpoch()), status);
    const int dayOfMonth = lunar->get(UCAL_DATE, status);
    const int month = lunar->get(UCAL_MONTH, status) + 1;
    const bool leap = lunar->get(UCAL_IS_LEAP_MONTH, status) != 0;
    if (U_FAILURE(status) || dayOfMonth < 1 || dayOfMonth > 30 || month < 1 || month > 12)
        return QString();
    if (dayOfMonth > 1)
        return QString::fromUtf16(kLunarDayNames[size_t(dayOfMonth - 1)]);
    return (leap ? u"闰"_s : QString()) + QString::fromUtf16(kLunarMonthNames[size_t(month - 1)]) + u"月"_s;
}

QString formatCalendarPeriodLabel(const QString &tag, const QDateTime &date, bool yearView)
{
    return formatLocal(date, yearView ? u"y" : u"yMMMM", tag);
}

QString formatCalendarYearLabel(const QString &tag, int year)
{
    return formatLocal(QDateTime(QDate(year, 1, 1), QTime(0, 0)), u"y", tag);
}

QString formatCalendarMonthLabel(const QString &tag, int month)
{
    // West of UTC a local midnight of the 1st would name the month before.
    return formatIcuDateSkeleton(QDateTime(QDate(2000, month, 1), QTime(0, 0), QTimeZone::utc()), u"MMM", tag, true);
}

QString formatCalendarMonthDayLabel(const QString &tag, const QDateTime &date)
{
    return formatLocal(date, u"MMMMd", tag);
}

QString formatCalendarFullDate(const QString &tag, const QDateTime &date)
{
    return formatLocal(date, tag.startsWith(u"en") ? u"yMMMd" : u"yMMMMd", tag);
}

QString formatCalendarAccessibilityDateLabel(const QString &tag, const QDateTime &date)
{
    return formatLocal(date, u"yMMMMEEEEd", tag);
}

QString formatCalendarComposerDateOption(const QString &tag, const QDateTime &date, const QDateTime &today)
{
    const bool isToday = date.toLocalTime().date() == today.toLocalTime().date();
    return formatCalendarMonthDayLabel(tag, date) + u" · "_s
        + (isToday ? S::current().calendarToday() : formatCalendarWeekdayShort(tag, date));
}

namespace {

QString weekdayShort(const QString &tag, const QDateTime &date, bool inUtc)
{
    if (tag.startsWith(u"ar")) {
        const S texts = S::current();
        switch ((inUtc ? date.toUTC() : date.toLocalTime()).date().dayOfWeek()) {
        case 1: return texts.calendarWeekdayMonShort();
        case 2: return texts.calendarWeekdayTueShort();
        case 3: return texts.calendarWeekdayWedShort();
        case 4: return texts.calendarWeekdayThuShort();
        case 5: return texts.calendarWeekdayFriShort();
        case 6: return texts.calendarWeekdaySatShort();
        default: return texts.calendarWeekdaySunShort();
        }
    }
    const QString name = inUtc ? formatIcuDateSkeleton(date, u"EEE", tag, true) : formatLocal(date, u"EEE", tag);
    return normalizeCalendarWeekdayShort(name, tag);
}

} // namespace

QString formatCalendarWeekdayShort(const QString &tag, const QDateTime &date)
{
    return weekdayShort(tag, date, false);
}

QString normalizeCalendarWeekdayShort(const QString &text, const QString &tag)
{
    if (!tag.startsWith(u"vi"))
        return text;
    static const QRegularExpression numbered(u"^Th (\\d+)$"_s);
    const QRegularExpressionMatch match = numbered.match(text.trimmed());
    return match.hasMatch() ? u"Thứ "_s + match.captured(1) : text;
}

QStringList calendarWeekdayShortLabelsSundayFirst(const QString &tag)
{
    QStringList labels;
    for (int offset = 0; offset < 7; ++offset)
        labels.append(weekdayShort(tag, weekdaySample(offset), true));
    return labels;
}

QStringList calendarWeekdayHeaderLabels(const QString &tag, int firstWeekday)
{
    QStringList labels = calendarWeekdayShortLabelsSundayFirst(tag);
    if (firstWeekday != 7)
        labels.append(labels.takeFirst());
    return labels;
}

QString calendarPickerDateKey(const QDateTime &date)
{
    const QDate day = date.toLocalTime().date();
    return QString::number(day.year()) + u'-'
        + u"%1-%2"_s.arg(day.month(), 2, 10, QLatin1Char('0')).arg(day.day(), 2, 10, QLatin1Char('0'));
}

} // namespace nolk
