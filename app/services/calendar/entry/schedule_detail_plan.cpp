/*
 * Turns a schedule, its optional deep preparation and the page's loading flags into what the
 * detail page displays: formatted texts, resource rows and a plan of visible cards. The functions
 * keep no state between calls, so the page can recompute everything whenever its data changes.
 * Time formatting starts at formatCalendarScheduleDetailTime, which derives the language once and
 * passes it down to the date, clock and range helpers. planScheduleDetail gathers the smaller
 * helpers' results and decides which cards appear.
 */
#include "app/services/calendar/entry/schedule_detail_plan.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/utils/date_skeleton_format.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// ICU keeps the zone it found first, Qt follows the process's: the local
// wall-clock fields go over as a UTC instant and are formatted in UTC.
QDateTime wallClock(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    // With a local zone of UTC+8, 01:00Z is 09:00 local and leaves here as 09:00 UTC. The result
    // is a different instant, fit for formatting only and not for comparing with other times.
    return QDateTime(local.date(), local.time(), QTimeZone::utc());
}

// Callers pass the original time, since the wall-clock conversion happens here; converting
// beforehand would apply the zone's offset twice.
QString pattern(const QDateTime &time, const QString &ldml, const QString &localeTag)
{
    return formatIcuDatePattern(wallClock(time), ldml, localeTag, true);
}

QString languageOf(const QString &localeTag)
{
    // Two cuts cover both tag styles: "zh_CN" ends at the underscore and "en-US" passes the first
    // cut whole, then ends at the hyphen. A bare "ja" comes back unchanged.
    return localeTag.section(u'_', 0, 0).section(u'-', 0, 0);
}

QString datePart(const QDateTime &time, const QString &language, const QString &localeTag)
{
    // The day is taken in local time, like the weekday beside it, so the two cannot disagree
    // around midnight.
    QString day = QString::number(time.toLocalTime().date().day());
    // The day's suffix is part of the line's pattern for each language, as ICU's patterns
    // are: chosen by the language, not a text of the catalogue.
    if (language == u"zh"_s || language == u"ja"_s)
        day += u" 日"_s;
    else if (language == u"ko"_s)
        day += u"일"_s;
    return pattern(time, u"EEE"_s, localeTag) + u" · "_s + day;
}

// ICU writes a narrow no-break space before the day period; the line joins
// its own marker with a plain space, so the two English forms read alike.
QString plainSpaces(QString text)
{
    text.replace(QChar(0x202F), u' ');
    return text;
}

QString clock(const QDateTime &time, const QString &language, const QString &localeTag)
{
    // The "j" in the skeleton leaves the hour style to the locale, giving "9:00 AM" for en_US. The
    // other languages have a fixed 24-hour form with a leading zero.
    if (language == u"en"_s)
        return plainSpaces(formatIcuDateSkeleton(wallClock(time), u"jm", localeTag, true));
    return pattern(time, u"HH:mm"_s, localeTag);
}

QString timeRange(const QDateTime &start, const QDateTime &end, const QString &language, const QString &localeTag)
{
    const QString separator = language == u"ja"_s ? u"〜"_s : u"–"_s;
    if (language != u"en"_s)
        return clock(start, language, localeTag) + separator + clock(end, language, localeTag);
    // English writes the day period once when both ends share it: 9:00 to 10:30 in en_US gives
    // "9:00–10:30 AM". From 11:00 to 13:00 the markers differ, so each end keeps its own: "11:00
    // AM–1:00 PM".
    const QString startPeriod = pattern(start, u"a"_s, localeTag);
    if (startPeriod == pattern(end, u"a"_s, localeTag)) {
        return pattern(start, u"h:mm"_s, localeTag) + separator + pattern(end, u"h:mm"_s, localeTag) + u' '
            + startPeriod;
    }
    return clock(start, language, localeTag) + separator + clock(end, language, localeTag);
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

QString formatCalendarScheduleDetailTime(const S &s, const QDateTime &start, const QDateTime &end, bool allDay,
                                         const QString &localeTag)
{
    const QString language = languageOf(localeTag);
    // This test comes first because an all-day schedule has no clock part; the end is not read at
    // all.
    if (allDay)
        return datePart(start, language, localeTag) + u" · "_s + s.calendarAllDay();
    // Days are compared in local time, as they are displayed. A schedule from 22:00 to 01:00 fails
    // the test and takes the long form below, with a date on each side and spaces around the dash.
    if (start.toLocalTime().date() == end.toLocalTime().date())
        return datePart(start, language, localeTag) + u" · "_s + timeRange(start, end, language, localeTag);
    return datePart(start, language, localeTag) + u" · "_s + clock(start, language, localeTag)
        + (language == u"ja"_s ? u" 〜 "_s : u" – "_s) + datePart(end, language, localeTag) + u" · "_s
        + clock(end, language, localeTag);
}

QString scheduleDetailLocaleTag()
{
    // The interface's locale is the default one once its texts are loaded.
    const QString tag = QLocale().name();
    // The match is exact, and QLocale names use an underscore, as in "zh_CN". A language outside
    // the list therefore gets English dates rather than a pattern the formatter was not set up
    // for.
    return calendarIntlLocaleTags().contains(tag) ? tag : u"en_US"_s;
}

QString scheduleFileSizeLabel(qint64 bytes)
{
    // Zero and negative sizes give no text, so a row of unknown size has an empty trailing column
    // instead of "0 B".
    if (bytes < 1)
        return QString();
    if (bytes < 1024)
        return QString::number(bytes) + u" B"_s;
    // Units step by 1024: 1536 bytes give "1.5 KB". Rounding comes after the unit is chosen, so
    // 1048575 bytes read "1024.0 KB". Megabytes are the largest unit.
    if (bytes < 1024 * 1024)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + u" KB"_s;
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + u" MB"_s;
}

QString scheduleAttachmentIconAsset(const QString &mimeType)
{
    if (mimeType.startsWith(u"image/"_s))
        return u"assets/icons/nolk/album.svg"_s;
    // The PDF test searches the whole type rather than its start, because the usual form is
    // "application/pdf". Unknown and empty types end at the same file icon.
    if (mimeType.contains(u"pdf"_s))
        return u"assets/icons/nolk/filetype-file.svg"_s;
    if (mimeType.startsWith(u"audio/"_s))
        return u"assets/icons/nolk/filetype-recording.svg"_s;
    if (mimeType.startsWith(u"video/"_s))
        return u"assets/icons/nolk/video-meet.svg"_s;
    return u"assets/icons/nolk/filetype-file.svg"_s;
}

std::optional<ScheduleAiHighlightParts> splitScheduleAiHighlight(const QString &highlight)
{
    // The dot matches line breaks, so a prefix may sit before a multi-line text.
    static const QRegularExpression pattern(u"^(\\d+\\.)\\s*(.+)$"_s, QRegularExpression::DotMatchesEverythingOption);
    // Trimming first lets an indented highlight match the anchored pattern. "2. Bring slides"
    // splits into "2." and "Bring slides"; the space is optional, and a lone "2." does not match.
    const QRegularExpressionMatch match = pattern.match(highlight.trimmed());
    if (!match.hasMatch() || match.captured(2).trimmed().isEmpty())
        return std::nullopt;
    return ScheduleAiHighlightParts {match.captured(1), match.captured(2).trimmed()};
}

ScheduleAiAdviceContent scheduleAiAdviceContent(const CalendarAiDetail &aiDetail, const QString &aiSuggestion)
{
    // Structured content wins over the plain suggestion, and either a title or one highlight is
    // enough. A title of spaces alone does not count.
    if (!isBlank(aiDetail.title) || !aiDetail.highLightList.isEmpty())
        return ScheduleAiAdviceContent::structured;
    return isBlank(aiSuggestion) ? ScheduleAiAdviceContent::empty : ScheduleAiAdviceContent::plain;
}

bool scheduleMeetingBriefCardShown(const std::optional<CalendarMeetingBrief> &brief,
                                   const std::optional<CalendarFocusDeep> &focusDeep, bool deepLoading)
{
    // Status 1 shows the card even while the brief has neither summary nor items.
    const bool briefShows = brief && (!brief->summary.isEmpty() || !brief->items.isEmpty() || brief->status == 1);
    return briefShows || (focusDeep && focusDeep->hasContent()) || deepLoading;
}

QList<ScheduleResourceRow> scheduleResourceRows(const S &s, const CalendarSchedule &schedule,
                                                const std::optional<CalendarFocusDeep> &focusDeep)
{
    using Row = ScheduleResourceRow;
    // Rows are filled by position, so these lists must follow the field order of
    // ScheduleResourceRow. Swapping two of its string fields would still compile and put values in
    // the wrong place.
    const auto fileRow = [](const CalendarAttachment &file, const QString &label) {
        return Row {label,
                    Row::Kind::file,
                    scheduleAttachmentIconAsset(file.type),
                    scheduleFileSizeLabel(file.size),
                    file.url.isEmpty() ? Row::Action::none : Row::Action::openUrl,
                    file.url,
                    {},
                    {}};
    };
    // The fallback only replaces the label; meetingTitle keeps the original, possibly empty title.
    // Without an id the row is still listed but has no action.
    const auto meetingRow = [&s](const QString &id, const QString &title, const QString &fallback) {
        return Row {title.isEmpty() ? fallback : title,
                    Row::Kind::meeting,
                    u"assets/icons/nolk/filetype-recording.svg"_s,
                    s.calendarMeetingRecord(),
                    id.isEmpty() ? Row::Action::none : Row::Action::openMeeting,
                    {},
                    id,
                    title};
    };
    QList<Row> rows;
    for (const CalendarAttachment &file : schedule.attachments)
        rows.append(fileRow(file, file.name.isEmpty() ? s.calendarUntitledAttachment() : file.name));
    if (schedule.meetingSync) {
        rows.append(meetingRow(schedule.meetingSync->meetingId, schedule.meetingSync->meetingTitle,
                               s.calendarLinkMeetingRecords()));
    }
    if (!schedule.meetingUrl.isEmpty()) {
        // This row counts as a meeting but opens its address, so it carries a url and no meeting
        // id.
        rows.append(Row {s.calendarOnlineMeetingLink(),
                         Row::Kind::meeting,
                         u"assets/icons/nolk/video-meet.svg"_s,
                         s.calendarLinked(),
                         Row::Action::openUrl,
                         schedule.meetingUrl,
                         {},
                         {}});
    }
    // Deep preparation rows come last, so with few rows displayed the schedule's own materials
    // take precedence. Duplicates between the two sources are kept.
    if (focusDeep) {
        for (const CalendarFocusDeepMeeting &meeting : focusDeep->meetings)
            rows.append(meetingRow(meeting.meetingId, meeting.title, s.calendarRelatedMeetings()));
        for (const CalendarAttachment &file : focusDeep->files)
            rows.append(fileRow(file, file.name));
    }
    return rows;
}

QString scheduleDetailLocationText(const CalendarSchedule &schedule)
{
    const QString place = schedule.locationInfo.displayText();
    if (!place.isEmpty())
        return place;
    if (!isBlank(schedule.location))
        return schedule.location.trimmed();
    return schedule.auxiliaryInfo.trimmed();
}

QString scheduleAttendeeLine(const CalendarSchedule &schedule)
{
    QStringList names;
    for (const CalendarAttendee &attendee : schedule.attendees) {
        // An attendee without a name appears by email, and one with neither is left out, so the
        // joined line has no empty entries between separators.
        const QString name = !isBlank(attendee.name) ? attendee.name.trimmed() : attendee.email.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names.join(u"、"_s);
}

std::optional<QString> scheduleSyncNotice(const S &s, int pendingSyncStatus)
{
    if (pendingSyncStatus == 1)
        return s.calendarSyncPending();
    if (pendingSyncStatus == 2)
        return s.calendarSyncPendingFailed();
    return std::nullopt;
}

int scheduleResourceCount(const CalendarSchedule &schedule, const std::optional<CalendarFocusDeep> &focusDeep)
{
    // Each condition here mirrors an append in scheduleResourceRows. A new kind of row needs a
    // change in both, or the count and the list drift apart.
    qsizetype count = schedule.attachments.size();
    if (!schedule.meetingUrl.isEmpty())
        ++count;
    if (schedule.meetingSync)
        ++count;
    if (focusDeep)
        count += focusDeep->meetings.size() + focusDeep->files.size();
    return int(count);
}

ScheduleDetailPlan planScheduleDetail(const S &s, const CalendarSchedule &schedule,
                                      const std::optional<CalendarFocusDeep> &focusDeep, bool deepLoading,
                                      bool generatingAi)
{
    ScheduleDetailPlan plan;
    plan.syncNotice = scheduleSyncNotice(s, schedule.pendingSyncStatus);
    plan.locationText = scheduleDetailLocationText(schedule);
    const bool briefReady = schedule.meetingBrief && schedule.meetingBrief->status == 2;
    const bool hasAiContent = schedule.aiDetail.hasContent() || !isBlank(schedule.aiSuggestion);
    // The advice card gives way once the meeting brief reaches status 2; with no brief or another
    // status it stays.
    plan.showAiAdvice = !briefReady;
    // Generating is offered only when there is nothing to display yet and no request is running,
    // which prevents a second one from starting meanwhile.
    plan.aiCanGenerate = plan.showAiAdvice && !hasAiContent && !generatingAi;

    const bool briefHasContent = schedule.meetingBrief && schedule.meetingBrief->hasDisplayContent();
    const bool deepHasContent = focusDeep && focusDeep->hasContent();
    // Loading alone does not open the card: it needs a brief with status 2 as well. Existing
    // content of either kind opens it whatever the status.
    plan.showMeetingBrief = briefHasContent || deepHasContent || (deepLoading && briefReady);
    if (plan.showMeetingBrief) {
        // The card may be open for the deep preparation alone, and then the brief stays unset.
        if (briefHasContent)
            plan.brief = schedule.meetingBrief;
        plan.briefReloadable = briefReady;
    }
    if (deepHasContent)
        plan.focusDeep = focusDeep;

    plan.resourceCount = scheduleResourceCount(schedule, focusDeep);
    plan.showResources = plan.resourceCount > 0;
    // The deep preparation's tasks replace the schedule's own instead of being merged with them;
    // an empty list falls back to the schedule's.
    plan.relatedTasks
        = focusDeep && !focusDeep->relatedTasks.isEmpty() ? focusDeep->relatedTasks : schedule.relatedTasks;
    // Notes of whitespace alone become empty here, which hides their card.
    plan.notes = schedule.remark.trimmed();
    plan.showDelete = !schedule.isReadOnly;
    return plan;
}

// planScheduleDetail does not look at either field, so a caller has to ask this separately before
// displaying a plan.
bool calendarScheduleUnavailable(const CalendarSchedule &schedule)
{
    return schedule.status == 3 || schedule.isDeleted;
}

} // namespace nolk
