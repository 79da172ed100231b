/*
 * Turns times into the 25-character stamps of the log and recognises them at the start of a line.
 * Both overloads of formatLocalIso8601() end in formatStamp(), which fills the characters in
 * place; linePrefix() passes the current time to one of them, and fileNameStamp() and
 * stampLogLine() build on linePrefix(). The caches are thread_local, so calls from several threads
 * need no lock.
 */
#include "app/services/core/format_desktop_log_time.h"

#include "runtime/clock/clock.h"

#include <QtCore/QDateTime>

#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qsizetype kStampLength = 25; // 2025-03-01T09:05:07+08:00

// Writes from the right and pads with zeros: 9 in width 2 gives 09. Digits beyond the width are
// dropped, so a year past 9999 keeps its last four.
void putDigits(QChar *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
}

QString formatStamp(QDate date, QTime time, int offset, QChar timeSeparator)
{
    // Sign and size are written apart: -12600 gives a minus and 12600, thus 03 hours and 30
    // minutes, while the negative value would hand putDigits() negative digits.
    const int absOffset = std::abs(offset);

    QString out(kStampLength, Qt::Uninitialized);
    QChar *p = out.data();
    putDigits(p, date.year(), 4);
    p[4] = u'-';
    putDigits(p + 5, date.month(), 2);
    p[7] = u'-';
    putDigits(p + 8, date.day(), 2);
    p[10] = u'T';
    putDigits(p + 11, time.hour(), 2);
    p[13] = timeSeparator;
    putDigits(p + 14, time.minute(), 2);
    p[16] = timeSeparator;
    putDigits(p + 17, time.second(), 2);
    p[19] = offset < 0 ? u'-' : u'+';
    putDigits(p + 20, absOffset / 3600, 2);
    p[22] = timeSeparator;
    putDigits(p + 23, (absOffset % 3600) / 60, 2);
    return out;
}

QString formatStamp(const QDateTime &local, QChar timeSeparator)
{
    return formatStamp(local.date(), local.time(), local.offsetFromUtc(), timeSeparator);
}

// The offset of a local time costs microseconds to find; every line of one
// local second shares it. Keyed by the local fields, so a change of zone
// (which changes them) is seen at once.
struct StampCache {
    QDate date;
    int second = -1;
    QString stamp;
};

// Offsets change on whole minutes in every zone in use, so one lookup per
// minute follows a change to or from summer time to the second.
struct OffsetCache {
    qint64 minute = std::numeric_limits<qint64>::min();
    int offset = 0;
};

struct InstantStampCache {
    qint64 second = std::numeric_limits<qint64>::min();
    QString stamp;
};

constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01

// Rounds down below zero too, as instants before 1970 need: -1 ms over 1000 is second -1, where
// plain division gives 0. The divisor must be positive.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString FormatDesktopLogTime::formatLocalIso8601(const QDateTime &time)
{
    if (time.timeSpec() != Qt::LocalTime)
        return formatStamp(time.toLocalTime(), u':');
    const QDate date = time.date();
    const int second = time.time().msecsSinceStartOfDay() / 1000;
    thread_local StampCache cache;
    // The date is compared too, as the same second of the day comes back a day later.
    if (cache.second != second || cache.date != date) {
        cache.stamp = formatStamp(time, u':');
        cache.date = date;
        cache.second = second;
    }
    return cache.stamp;
}

QString FormatDesktopLogTime::formatLocalIso8601(qint64 msecsSinceEpoch)
{
    const qint64 second = floorDiv(msecsSinceEpoch, 1000);
    thread_local InstantStampCache cache;
    if (cache.second == second)
        return cache.stamp;
    thread_local OffsetCache zone;
    const qint64 minute = floorDiv(second, 60);
    if (zone.minute != minute) {
        // Looked up for the start of the minute, so the offset does not depend on which second of
        // it asked first.
        zone.offset = QDateTime::fromSecsSinceEpoch(minute * 60, Qt::LocalTime).offsetFromUtc();
        zone.minute = minute;
    }
    // Second 1740791107 at +08:00 becomes 1740819907: day 20148, which is 2025-03-01, and 32707
    // seconds into it, 09:05:07.
    const qint64 local = second + zone.offset;
    const qint64 day = floorDiv(local, 86400);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(local - day * 86400) * 1000);
    cache.stamp = formatStamp(QDate::fromJulianDay(kEpochJulianDay + day), time, zone.offset, u':');
    cache.second = second;
    return cache.stamp;
}

QString FormatDesktopLogTime::linePrefix()
{
    return formatLocalIso8601(Clock::current().now());
}

QString FormatDesktopLogTime::fileNameStamp()
{
    QString stamp = linePrefix();
    stamp.replace(u':', u'-');
    return stamp;
}

QString FormatDesktopLogTime::stampLogLine(const QString &line)
{
    if (line.isEmpty() || hasLineStamp(line))
        return line;
    return linePrefix() + u' ' + line;
}

bool FormatDesktopLogTime::hasLineStamp(QStringView line)
{
    // ^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2}(?:\s|$), ASCII digits only.
    static constexpr char16_t kShape[] = u"dddd-dd-ddTdd:dd:dd?dd:dd";
    // Also guards the loop below, which reads kStampLength characters by index.
    if (line.size() < kStampLength)
        return false;
    for (qsizetype i = 0; i < kStampLength; ++i) {
        const QChar c = line[i];
        switch (kShape[i]) {
        case u'd':
            if (!isAsciiDigit(c))
                return false;
            break;
        case u'?':
            if (c != u'+' && c != u'-')
                return false;
            break;
        default:
            if (c != QChar(kShape[i]))
                return false;
        }
    }
    // The size is compared first, so the character after the stamp is read only when there is one.
    return line.size() == kStampLength || line[kStampLength].isSpace();
}

} // namespace nolk
