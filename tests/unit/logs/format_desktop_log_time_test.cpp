/*
 * Checks how log time stamps are written: local time to the second with a numeric offset, a
 * variant for file names, and the prefixing of lines that carry no stamp yet. The cases set a time
 * zone through a scoped object and compare fixed instants with literal text, so the machine's own
 * zone does not matter. Where the code under test reads the current time, a fake clock fixes that
 * too.
 */
#include "app/services/core/format_desktop_log_time.h"

#include "tests/support/fake_clock.h"
#include "tests/support/scoped_time_zone.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::ScopedTimeZone;

// `tz` is a POSIX zone string, whose sign runs opposite to the printed offset: "CST-8" is eight
// hours ahead of UTC and prints +08:00.
struct OffsetCase {
    const char *tz;
    qint64 epochSeconds;
    const char16_t *expected;
};

TEST(FormatDesktopLogTimeTest, FormatsLocalTimeWithItsOffset)
{
    // The instants fall just after 01:05 UTC on 1 March, so -03:30 also moves the date back to 28
    // February. The last case needs the year padded to four digits.
    const OffsetCase cases[] = {
        {"CST-8", 1740791107, u"2025-03-01T09:05:07+08:00"},
        {"UTC0", 1740791108, u"2025-03-01T01:05:08+00:00"},
        {"NST+3:30", 1740791109, u"2025-02-28T21:35:09-03:30"},
        {"XXX-5:45", 1740791110, u"2025-03-01T06:50:10+05:45"},
        {"UTC0", -62135596800 + 5, u"0001-01-01T00:00:05+00:00"},
    };
    for (const OffsetCase &c : cases) {
        const ScopedTimeZone zone(c.tz);
        // Passed in UTC, so the conversion to local time has to happen in the formatter.
        const QDateTime time = QDateTime::fromSecsSinceEpoch(c.epochSeconds, QTimeZone::utc());
        EXPECT_EQ(FormatDesktopLogTime::formatLocalIso8601(time), QString::fromUtf16(c.expected)) << c.tz;
    }
}

struct InstantCase {
    const char *tz;
    qint64 msecs;
    const char16_t *expected;
};

TEST(FormatDesktopLogTimeTest, FormatsAnInstantAcrossChangesOfOffset)
{
    // Summer time runs from the last Sunday in March to the last in October, changing back at
    // 03:00. The zone below uses the second Sunday in March and the first in November, with a
    // half-hour offset.
    constexpr const char *kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
    constexpr const char *kNewfoundland = "NST+3:30NDT,M3.2.0,M11.1.0";
    // In order, as a log writes them: the offset changes between two lines.
    const InstantCase cases[] = {
        {kCentralEurope, 1743296399000, u"2025-03-30T01:59:59+01:00"},
        {kCentralEurope, 1743296399999, u"2025-03-30T01:59:59+01:00"},
        {kCentralEurope, 1743296400000, u"2025-03-30T03:00:00+02:00"},
        {kCentralEurope, 1743296459999, u"2025-03-30T03:00:59+02:00"},
        {kCentralEurope, 1761440399500, u"2025-10-26T02:59:59+02:00"},
        {kCentralEurope, 1761440400000, u"2025-10-26T02:00:00+01:00"},
        {kCentralEurope, 1735689599000, u"2025-01-01T00:59:59+01:00"},
        {kCentralEurope, -1, u"1970-01-01T00:59:59+01:00"},
        {kNewfoundland, 1741498199000, u"2025-03-09T01:59:59-03:30"},
        {kNewfoundland, 1741498200000, u"2025-03-09T03:00:00-02:30"},
        {kNewfoundland, 1762057799000, u"2025-11-02T01:59:59-02:30"},
        {kNewfoundland, 1762057800000, u"2025-11-02T01:00:00-03:30"},
    };
    // Each pair around a change is one second or less apart. In October 02:59:59+02:00 is followed
    // by 02:00:00+01:00, so an offset kept from the line before would be wrong. Milliseconds round
    // down, also below zero: -1 is 00:59:59, where cutting towards zero would give 01:00:00.
    for (const InstantCase &c : cases) {
        const ScopedTimeZone zone(c.tz);
        const QString stamp = FormatDesktopLogTime::formatLocalIso8601(c.msecs);
        EXPECT_EQ(stamp, QString::fromUtf16(c.expected)) << c.tz << ' ' << c.msecs;
        // The overload taking a QDateTime must agree with the one taking milliseconds.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(c.msecs, QTimeZone::utc());
        EXPECT_EQ(stamp, FormatDesktopLogTime::formatLocalIso8601(time)) << c.tz << ' ' << c.msecs;
    }
}

TEST(FormatDesktopLogTimeTest, FileNameStampUsesDashesAndTheClock)
{
    const ScopedTimeZone zone("CST-8");
    test::ScopedFakeClock clock(QDateTime::fromSecsSinceEpoch(1740791107, QTimeZone::utc()));
    EXPECT_EQ(FormatDesktopLogTime::linePrefix(), u"2025-03-01T09:05:07+08:00"_s);
    // The colons of the time and of the offset become dashes; the plus sign stays.
    EXPECT_EQ(FormatDesktopLogTime::fileNameStamp(), u"2025-03-01T09-05-07+08-00"_s);
}

TEST(FormatDesktopLogTimeTest, StampsOnlyLinesWithoutALineStamp)
{
    const ScopedTimeZone zone("UTC0");
    test::ScopedFakeClock clock(QDateTime::fromSecsSinceEpoch(1740791111, QTimeZone::utc()));
    struct Case {
        const char16_t *line;
        const char16_t *expected;
    };
    const Case cases[] = {
        {u"", u""},
        {u"[Tag] hello", u"2025-03-01T01:05:11+00:00 [Tag] hello"},
        {u"2025-03-01T09:05:07+08:00 already", u"2025-03-01T09:05:07+08:00 already"},
        {u"2025-03-01T09:05:07-03:30", u"2025-03-01T09:05:07-03:30"},
        {u"2025-03-01T09:05:07+08:00\tTab", u"2025-03-01T09:05:07+08:00\tTab"},
        // The file-name form is not a line stamp.
        {u"2025-03-01T09-05-07+08-00 x", u"2025-03-01T01:05:11+00:00 2025-03-01T09-05-07+08-00 x"},
        // A stamp glued to text, a missing offset sign or non-ASCII digits are not stamps.
        {u"2025-03-01T09:05:07+08:00x", u"2025-03-01T01:05:11+00:00 2025-03-01T09:05:07+08:00x"},
        {u"2025-03-01T09:05:07 08:00 y", u"2025-03-01T01:05:11+00:00 2025-03-01T09:05:07 08:00 y"},
        {u"\u0662025-03-01T09:05:07+08:00 z", u"2025-03-01T01:05:11+00:00 \u0662025-03-01T09:05:07+08:00 z"},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromUtf16(c.line);
        EXPECT_EQ(FormatDesktopLogTime::stampLogLine(line), QString::fromUtf16(c.expected)) << line.toStdString();
    }
}

} // namespace
} // namespace nolk
