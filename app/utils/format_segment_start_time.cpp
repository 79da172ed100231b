/*
 * Turns a segment's start time into milliseconds or display text; the text is built from the
 * parsed milliseconds, so both read odd input alike.
 */
#include "app/utils/format_segment_start_time.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

qint64 segmentStartPart(const QString &part)
{
    bool ok = false;
    const qint64 value = part.trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

qint64 parseSegmentStartMs(const QString &text)
{
    // Splitting keeps empty parts and gives at least one, so blank text takes the one-part branch
    // as 0 and the last branch has three or more.
    const QStringList parts = text.trimmed().split(u':');
    qint64 seconds = 0;
    if (parts.size() == 1) {
        seconds = segmentStartPart(parts[0]);
    } else if (parts.size() == 2) {
        seconds = segmentStartPart(parts[0]) * 60 + segmentStartPart(parts[1]);
    } else {
        const qsizetype last = parts.size() - 1;
        seconds = segmentStartPart(parts[last - 2]) * 3600 + segmentStartPart(parts[last - 1]) * 60
            + segmentStartPart(parts[last]);
    }
    // Only the total is checked: "1:-5" is 60 - 5 = 55 seconds, while "-1:30" is -30 and gives 0.
    return seconds < 0 ? 0 : seconds * 1000;
}

QString formatSegmentStartTime(const QString &text)
{
    const qint64 totalSeconds = parseSegmentStartMs(text) / 1000;
    const qint64 hours = totalSeconds / 3600;
    // "3725" holds 62 whole minutes, 62 % 60 = 2, and 5 seconds over; with its hour it reads
    // "01:02:05".
    const QString minutesAndSeconds = twoDigits((totalSeconds / 60) % 60) + u':' + twoDigits(totalSeconds % 60);
    if (hours == 0)
        return minutesAndSeconds;
    return twoDigits(hours) + u':' + minutesAndSeconds;
}

} // namespace nolk
