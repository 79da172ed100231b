/*
 * Formats playback durations and meeting creation times as text, choosing the date layout by the
 * locale's language prefix.
 */
#include "app/pages/meeting/detail/utils/meeting_detail_formatters.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recordings/recording_list_time.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Pads but does not cut: 5 gives "05" and 123 stays "123".
QString twoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QString formatMeetingPlaybackDuration(std::chrono::milliseconds duration)
{
    // The cast drops the part below a second, so 59,999 ms shows as "00:59".
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds = twoDigits((seconds / 60) % 60) + u':' + twoDigits(seconds % 60);
    // For 3,725 seconds the hour is 1, the minutes 62 % 60 = 2 and the seconds 5, giving
    // "01:02:05".
    return hours == 0 ? minutesAndSeconds : twoDigits(hours) + u':' + minutesAndSeconds;
}

bool meetingDetailUsesMonthDayTimeTemplate(const QString &localeName)
{
    // Lowercasing first lets "EN_US" match as well as "en".
    const QString name = localeName.toLower();
    return name.startsWith(u"zh"_s) || name.startsWith(u"en"_s) || name.startsWith(u"ja"_s) || name.startsWith(u"ko"_s);
}

QString formatMeetingCreatedAt(const S &s, const QDateTime &dateTime, const QString &localeName)
{
    if (!meetingDetailUsesMonthDayTimeTemplate(localeName))
        return formatRecordingListDateTime(s, dateTime, localeName);
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    return s.meetingMonthDayTime(twoDigits(date.month()), twoDigits(date.day()),
                                 twoDigits(time.hour()) + u':' + twoDigits(time.minute()));
}

} // namespace nolk
