/*
 * Builds the texts of one row in the recordings list: how long a recording is, when it was made,
 * and the status, tone, icon and metadata line that go with it. recordingRowPresentation() is the
 * outer step: it settles the effective status first, then derives the label and metadata from it,
 * calling the date and duration formatters for the parts. The date wording is chosen by comparing
 * local calendar days and weeks that start on Monday. No result is kept between calls, and passing
 * `now` makes the output independent of the clock.
 */
#include "app/services/meeting/recordings/recording_list_time.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_list_item.h"
#include "app/utils/display_helpers.h"
#include "runtime/clock/clock.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qint64 kRecordingListDayMs = 86'400'000;

QString recordingListTwoDigits(qint64 value)
{
    // Pads but does not cut: 5 gives "05", while 123 hours stay "123".
    return QString::number(value).rightJustified(2, u'0');
}

// Numbers a local day by its midnight, so the time of day drops out. In a UTC+8 zone, 2 July 23:50
// and 3 July 00:10 go back to midnights 24 hours apart and get neighbouring numbers. Only the
// difference between two of these numbers is meaningful.
qint64 recordingListDayIndex(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    // East of UTC even 1 January 1970 starts below zero: at UTC+8 its midnight is -28,800,000.
    // Plain division would give 0, the same number as the next day, where the rounding below gives
    // -1.
    const qint64 midnight = QDateTime(local.date(), QTime(0, 0)).toMSecsSinceEpoch();
    // Rounds toward negative infinity for days before 1970.
    return midnight >= 0 ? midnight / kRecordingListDayMs
                         : -((-midnight + kRecordingListDayMs - 1) / kRecordingListDayMs);
}

QDate recordingListWeekStart(const QDate &date)
{
    // Qt counts Monday as 1 and Sunday as 7, so a Monday moves by 0 days and a Sunday goes back by
    // 6.
    return date.addDays(1 - date.dayOfWeek());
}

bool recordingListLocaleIs(const QString &localeName, QStringView prefix)
{
    // A prefix test, so "zh", "zh_CN" and "ZH-cn" all match u"zh".
    return localeName.startsWith(prefix, Qt::CaseInsensitive);
}

QString recordingListWeekdayPhrase(const QString &localeName, const QDate &date, bool thisWeek)
{
    const QLocale locale(localeName);
    QString name = locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
    // The name may come as 星期三 or 周三. The week word already ends in 周, so the name's own prefix is
    // cut to leave 本周三.
    if (recordingListLocaleIs(localeName, u"zh")) {
        if (name.startsWith(u"星期"_s))
            name = name.mid(2);
        else if (name.startsWith(u"周"_s))
            name = name.mid(1);
        return (thisWeek ? u"本周"_s : u"上周"_s) + name;
    }
    if (recordingListLocaleIs(localeName, u"ja"))
        return (thisWeek ? u"今週の"_s : u"先週の"_s) + name;
    if (recordingListLocaleIs(localeName, u"ko"))
        return (thisWeek ? u"이번 주 "_s : u"지난주 "_s) + name;
    if (recordingListLocaleIs(localeName, u"th"))
        return name + (thisWeek ? u"นี้"_s : u"ที่แล้ว"_s);
    if (recordingListLocaleIs(localeName, u"vi"))
        return name + u" "_s + (thisWeek ? u"tuần này"_s : u"tuần trước"_s);
    if (recordingListLocaleIs(localeName, u"fil"))
        return (thisWeek ? u"Ngayong "_s : u"Noong nakaraang "_s) + name;
    if (recordingListLocaleIs(localeName, u"id"))
        return name + u" "_s + (thisWeek ? u"ini"_s : u"lalu"_s);
    // The weekday is lowercased because it stands inside the phrase: "Este lunes", "El lunes
    // pasado". Both branches are made QString so the conditional has one type even where + yields
    // a string builder.
    if (recordingListLocaleIs(localeName, u"es"))
        return thisWeek ? QString(u"Este "_s + name.toLower()) : QString(u"El "_s + name.toLower() + u" pasado"_s);
    if (recordingListLocaleIs(localeName, u"en"))
        return (thisWeek ? u"This "_s : u"Last "_s) + name;
    // A language without a branch above gets the bare weekday name for either week.
    return name;
}

// The locale's short numeric date, with a four-digit year or without a year.
QString recordingListNumericDate(const QString &localeName, const QDate &date, bool withYear)
{
    // Starts from the locale's own pattern, so the order of day and month stays right. "M/d/yy"
    // becomes "M/d/yyyy" with the year and "M/d" without it: 3 July 2024 reads 7/3/2024 or 7/3.
    const QLocale locale(localeName);
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The Arabic pattern marks each number right to left ("d\u200f/M\u200f/y"); the
    // row shows the date as one left-to-right run instead, so the marks go.
    static const QRegularExpression marks(u"[\u200e\u200f\u061c]"_s);
    format.remove(marks);
    if (withYear) {
        format.replace(QRegularExpression(u"y+"_s), u"yyyy"_s);
    } else {
        // The separator beside the year has to go with it. "yyyy/M/d" loses "yyyy/" at the front
        // and "d/M/yy" loses "/yy" at the end, while "d.M.yy.", which ends in a dot, falls to the
        // third pattern and becomes "d.M.".
        static const QRegularExpression leading(u"^y+[^dMy]*"_s);
        static const QRegularExpression trailing(u"[^dMy]*y+$"_s);
        static const QRegularExpression middle(u"[^dMy]*y+"_s);
        if (format.contains(leading))
            format.remove(leading);
        else if (format.contains(trailing))
            format.remove(trailing);
        else
            format.remove(middle);
    }
    // Numbers without padding, as a numeric skeleton writes them.
    format.replace(QRegularExpression(u"d+"_s), u"d"_s);
    format.replace(QRegularExpression(u"M+"_s), u"M"_s);
    return locale.toString(date, format);
}

} // namespace

QString formatRecordingListDurationMs(qint64 milliseconds)
{
    // Fractions of a second are dropped and negative input counts as zero. 5,999,999 ms is 5999 s,
    // hence "99:59"; one millisecond more reaches 100 minutes and switches to the form with hours.
    const qint64 seconds = milliseconds < 1 ? 0 : milliseconds / 1000;
    const qint64 minutes = seconds / 60;
    if (minutes < 100)
        return recordingListTwoDigits(minutes) + u':' + recordingListTwoDigits(seconds % 60);
    return recordingListTwoDigits(seconds / 3600) + u':' + recordingListTwoDigits(minutes % 60) + u':'
        + recordingListTwoDigits(seconds % 60);
}

qint64 recordingListElapsedDays(const QDateTime &dateTime, const QDateTime &now)
{
    return recordingListDayIndex(now) - recordingListDayIndex(dateTime);
}

QString formatRecordingListDateTime(const S &s, const std::optional<QDateTime> &dateTime, const QString &localeName,
                                    std::optional<QDateTime> now)
{
    if (!dateTime || !dateTime->isValid())
        return {};
    // Both moments are turned to local time, so the day, week and year comparisons below all use
    // the same calendar.
    const QDateTime current = (now ? *now : Clock::current().now()).toLocalTime();
    const QDateTime local = dateTime->toLocalTime();
    const QString time
        = recordingListTwoDigits(local.time().hour()) + u':' + recordingListTwoDigits(local.time().minute());
    const qint64 days = recordingListElapsedDays(local, current);
    // A date on a later day has no relative wording and shows its time alone; a later hour of the
    // same day still counts as today.
    if (days < 0)
        return time;
    if (days == 0)
        return s.meetingGroupToday() + u' ' + time;
    if (days == 1)
        return s.meetingGroupYesterday() + u' ' + time;
    if (days == 2)
        return s.meetingListDayBeforeYesterday() + u' ' + time;
    // Reached only from three days back. With now on Thursday 10 July 2025 this week starts on the
    // 7th: Monday the 7th is this week, Friday 4 July falls in the week of 30 June and is last
    // week, and Sunday 29 June gets a numeric date.
    const QDate thisWeek = recordingListWeekStart(current.date());
    const QDate dateWeek = recordingListWeekStart(local.date());
    if (dateWeek == thisWeek)
        return recordingListWeekdayPhrase(localeName, local.date(), true) + u' ' + time;
    if (dateWeek == thisWeek.addDays(-7))
        return recordingListWeekdayPhrase(localeName, local.date(), false) + u' ' + time;
    const bool sameYear = local.date().year() == current.date().year();
    QString date;
    if (recordingListLocaleIs(localeName, u"zh")) {
        date = QString::number(local.date().month()) + u"月"_s + QString::number(local.date().day()) + u"日"_s;
        if (!sameYear)
            date = QString::number(local.date().year()) + u"年"_s + date;
    } else {
        date = recordingListNumericDate(localeName, local.date(), !sameYear);
    }
    return date + u' ' + time;
}

RecordingRowPresentation recordingRowPresentation(const S &s, const MeetingListItem &meeting, bool offline,
                                                  const QString &localeName, std::optional<QDateTime> now)
{
    RecordingRowPresentation row;
    // Being offline changes what the row shows, not the meeting itself. Everything below reads
    // this replaced status, so label, tone and metadata agree with each other.
    row.effectiveStatus = offline && meeting.status == u"Uploading"_s ? u"WaitingNetwork"_s : meeting.status;
    const QString &status = row.effectiveStatus;
    struct StatusEntry {
        QStringView status;
        QString label;
        RecordingStatusTone tone;
    };
    // Built on each call because the labels come from the given `s`.
    const StatusEntry entries[] = {
        {u"Uploading", s.meetingStatusUploading(), RecordingStatusTone::accent},
        {u"WaitingNetwork", s.meetingStatusWaitingNetwork(), RecordingStatusTone::warningText},
        {u"UploadFailed", s.meetingStatusUploadFailed(), RecordingStatusTone::danger},
        {u"Transcribing", s.meetingStatusTranscribing(), RecordingStatusTone::accent},
        {u"Backfilling", s.meetingStatusBackfilling(), RecordingStatusTone::accent},
        {u"TranscriptFailed", s.meetingStatusTranscriptFailed(), RecordingStatusTone::danger},
        {u"Analyzing", s.meetingStatusGeneratingMinutes(), RecordingStatusTone::warning},
        {u"MinutesFailed", s.meetingStatusMinutesFailed(), RecordingStatusTone::danger},
        {u"Unsorted", s.meetingStatusUnsorted(), RecordingStatusTone::tertiary},
        {u"Failed", s.meetingStatusFailed(), RecordingStatusTone::danger},
        {u"Error", s.meetingStatusFailed(), RecordingStatusTone::danger},
    };
    // A completed meeting gets a tone but no label. An empty status gets no label either and keeps
    // the default accent tone.
    if (status == u"Completed"_s) {
        row.tone = RecordingStatusTone::success;
    } else if (!status.isEmpty()) {
        // Set before the search, so a status absent from the table shows its raw text in the
        // default tone.
        row.statusLabel = status;
        for (const StatusEntry &entry : entries) {
            if (entry.status == status) {
                row.statusLabel = entry.label;
                row.tone = entry.tone;
                break;
            }
        }
    }
    const bool waitingNetwork = status == u"WaitingNetwork"_s;
    row.metadataFirst = waitingNetwork;
    QStringList parts;
    // In the Arabic line a device name and a date with slashes read left to
    // right: each stands between isolates, so the line does not reorder them.
    const bool rightToLeft = localeName.startsWith(u"ar"_s);
    const auto isolated
        = [rightToLeft](const QString &run) { return rightToLeft ? u"\u2066"_s + run + u"\u2069"_s : run; };
    const QString device = meeting.recordingDeviceName.trimmed();
    // Without a device name, only an upload waiting for the network names a source; in other
    // states that part is left out.
    if (!device.isEmpty())
        parts << s.meetingListSourceFromDevice(isolated(device));
    else if (waitingNetwork)
        parts << s.meetingListSourceLocal();
    const QString date = formatRecordingListDateTime(s, meeting.createdDate(), localeName, now);
    if (!date.isEmpty())
        parts << isolated(date);
    // In the remaining states, such as uploading or transcribing, the line carries no duration.
    if (status == u"Analyzing"_s || status == u"Completed"_s || waitingNetwork)
        parts << formatRecordingListDurationMs(meeting.totalDuration);
    // Left unset when there are no parts, so a caller can tell a missing line from a text.
    if (!parts.isEmpty())
        row.metadataLine = parts.join(u" | "_s);
    row.title = meetingDisplayTitle(s, meeting.title);
    row.leadingIcon = meeting.isDeviceRecordingDevice() ? u"assets/icons/nolk/recording-device.svg"_s
                                                        : u"assets/icons/nolk/nav-waveform.svg"_s;
    return row;
}

} // namespace nolk
