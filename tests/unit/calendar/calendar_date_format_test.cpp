/*
 * Checks calendar text formatting by passing a locale tag and a local date-time to free functions
 * and comparing the strings they return. Two of the tests repeat their table in both zones and
 * build each date-time inside the zone loop, so the wall clock belongs to the zone under test.
 * Expected labels are written out literally, except for words that come from the string catalogue,
 * which are read through S. The remaining test covers weekday spelling, locale tags, lunar support
 * and initialisation.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_date_format.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// West of UTC and east of it: a name picked at a local midnight must not slip a day.
constexpr const char *kZones[] = {"PST8PDT,M3.2.0,M11.1.0", "CST-8"};

TEST(CalendarDateFormatTest, LabelsFollowTheLocaleInEveryZone)
{
    const S s = S::current();
    struct Case {
        QString tag;
        QString period;
        QString month;
        QString monthDay;
        QString fullDate;
        QString accessible;
        QString composer; // for a day that is not today
        QString headerFirst; // Monday first
        QString headerLast;
    };
    const Case cases[] = {
        {u"en_US"_s, u"July 2026"_s, u"Jul"_s, u"July 19"_s, u"Jul 19, 2026"_s, u"Sunday, July 19, 2026"_s,
         u"July 19 · Sun"_s, u"Mon"_s, u"Sun"_s},
        {u"zh_CN"_s, u"2026年7月"_s, u"7月"_s, u"7月19日"_s, u"2026年7月19日"_s, u"2026年7月19日星期日"_s,
         u"7月19日 · 周日"_s, u"周一"_s, u"周日"_s},
        {u"ja_JP"_s, u"2026年7月"_s, u"7月"_s, u"7月19日"_s, u"2026年7月19日"_s, u"2026年7月19日日曜日"_s,
         u"7月19日 · 日"_s, u"月"_s, u"日"_s},
        // Arabic weekdays come from the catalogue.
        {u"ar_AE"_s, u"يوليو 2026"_s, u"يوليو"_s, u"19 يوليو"_s, u"19 يوليو 2026"_s, u"الأحد، 19 يوليو 2026"_s,
         u"19 يوليو · "_s + s.calendarWeekdaySunShort(), s.calendarWeekdayMonShort(), s.calendarWeekdaySunShort()},
        {u"vi_VN"_s, u"tháng 7 năm 2026"_s, u"Thg 7"_s, u"19 tháng 7"_s, u"19 tháng 7, 2026"_s,
         u"Chủ Nhật, 19 tháng 7, 2026"_s, u"19 tháng 7 · CN"_s, u"Thứ 2"_s, u"CN"_s},
    };
    for (const char *tz : kZones) {
        const ScopedTimeZone zone(tz);
        // East of UTC this is the hour that could slip: under CST-8, which in POSIX notation is
        // eight hours ahead, 00:30 on Sunday the 19th is 16:30 UTC on Saturday the 18th.
        const QDateTime sunday(QDate(2026, 7, 19), QTime(0, 30));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(tz) + " " + c.tag.toStdString());
            EXPECT_EQ(formatCalendarPeriodLabel(c.tag, sunday, false), c.period);
            EXPECT_EQ(formatCalendarMonthLabel(c.tag, 7), c.month);
            EXPECT_EQ(formatCalendarMonthDayLabel(c.tag, sunday), c.monthDay);
            EXPECT_EQ(formatCalendarFullDate(c.tag, sunday), c.fullDate);
            EXPECT_EQ(formatCalendarAccessibilityDateLabel(c.tag, sunday), c.accessible);
            EXPECT_EQ(formatCalendarComposerDateOption(c.tag, sunday, sunday.addDays(-1)), c.composer);
            // Today is decided by calendar date, not by equal times: 00:30 plus 20 hours is 20:30
            // on the same 19th, so the catalogue's word replaces the weekday. The call above
            // passes the 18th as its reference and keeps the weekday.
            EXPECT_EQ(formatCalendarComposerDateOption(c.tag, sunday, sunday.addSecs(20 * 3600)),
                      c.monthDay + u" · "_s + s.calendarToday());
            const QStringList monday = calendarWeekdayHeaderLabels(c.tag, 1);
            // Must stop the test on failure, because first() and last() need a non-empty list.
            ASSERT_EQ(monday.size(), 7);
            EXPECT_EQ(monday.first(), c.headerFirst);
            EXPECT_EQ(monday.last(), c.headerLast);
            // The start day counts from 1 for Monday to 7 for Sunday, so this header opens with
            // the label that closed the Monday one.
            EXPECT_EQ(calendarWeekdayHeaderLabels(c.tag, 7).first(), c.headerLast);
            EXPECT_EQ(formatCalendarYearLabel(c.tag, 2026), formatCalendarPeriodLabel(c.tag, sunday, true));
        }
        EXPECT_EQ(formatCalendarYearLabel(u"en_US"_s, 2026), u"2026");
        EXPECT_EQ(formatCalendarPeriodLabel(u"zh_CN"_s, sunday, true), u"2026年");
        EXPECT_EQ(calendarPickerDateKey(QDateTime(QDate(2026, 3, 5), QTime(23, 59))), u"2026-03-05");
    }
}

TEST(CalendarDateFormatTest, WeekdayNamesAndLocaleTagsFollowTheirRules)
{
    EXPECT_EQ(normalizeCalendarWeekdayShort(u" Th 7 "_s, u"vi_VN"_s), u"Thứ 7");
    // Unlike the numbered form above, CN comes back unchanged, leading blank included; under en_US
    // even Th 7 is left as it is.
    EXPECT_EQ(normalizeCalendarWeekdayShort(u" CN"_s, u"vi_VN"_s), u" CN");
    EXPECT_EQ(normalizeCalendarWeekdayShort(u"Th 7"_s, u"en_US"_s), u"Th 7");
    struct Case {
        UiLocale locale;
        QString tag;
        bool lunar;
    };
    // Chinese keeps its region in the tag and has lunar display in both regions listed. German has
    // no tag of its own here and falls back to en_US.
    const Case cases[] = {
        {{u"zh"_s, std::nullopt, u"CN"_s}, u"zh_CN"_s, true},  {{u"zh"_s, std::nullopt, u"HK"_s}, u"zh_HK"_s, true},
        {{u"ja"_s, std::nullopt, u"JP"_s}, u"ja_JP"_s, false}, {{u"es"_s, std::nullopt, u"MX"_s}, u"es_MX"_s, false},
        {{u"ar"_s, std::nullopt, u"AE"_s}, u"ar_AE"_s, false}, {{u"de"_s, std::nullopt, u"DE"_s}, u"en_US"_s, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(calendarIntlLocaleTag(c.locale), c.tag) << c.locale.languageCode.toStdString();
        EXPECT_EQ(calendarLocaleSupportsLunarDisplay(c.locale), c.lunar) << c.tag.toStdString();
    }
    EXPECT_TRUE(calendarLocaleTagSupportsLunarDisplay(u"zh-HK"_s));
    EXPECT_FALSE(calendarLocaleTagSupportsLunarDisplay(u"en-US"_s));
    EXPECT_EQ(calendarIntlLocaleTags().size(), 11);
    EXPECT_TRUE(test::waitFor(calendarDateFormattingEnsureInitialized()).value_or(false));
    EXPECT_TRUE(test::waitFor(calendarDateFormattingEnsureInitialized()).value_or(false));
}

TEST(CalendarDateFormatTest, LunarLabelsNameTheDayOrOnItsFirstTheMonth)
{
    struct Case {
        QDate date;
        QString label;
    };
    // A day shows its own name, and the first of a lunar month shows the month instead. The leap
    // month starts on 23 May, so 7 June is its sixteenth day and carries no leap mark.
    const Case cases[] = {
        {QDate(2020, 1, 24), u"三十"_s}, // the eve of the lunar new year
        {QDate(2020, 1, 25), u"正月"_s},  {QDate(2020, 2, 8), u"十五"_s},
        {QDate(2020, 4, 23), u"四月"_s},  {QDate(2020, 5, 23), u"闰四月"_s}, // 2020's leap month
        {QDate(2020, 6, 7), u"十六"_s},   {QDate(2020, 6, 21), u"五月"_s},
        {QDate(2020, 12, 15), u"冬月"_s}, {QDate(2021, 1, 13), u"腊月"_s},
    };
    for (const char *tz : kZones) {
        // West of UTC the late hour matters: 23:30 on 24 January 2020 in Pacific time is 07:30 UTC
        // on the 25th, which would give 正月 instead of 三十.
        const ScopedTimeZone zone(tz);
        for (const Case &c : cases) {
            // Late in the local day: the label is the local day's, whatever the zone.
            EXPECT_EQ(calendarLunarLabel(QDateTime(c.date, QTime(23, 30))), c.label)
                << tz << " " << c.date.toString(Qt::ISODate).toStdString();
        }
    }
}

} // namespace
} // namespace nolk::test
