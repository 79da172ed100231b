/*
 * Turns schedules into what the day and week timelines draw: segments clipped to days, lanes for
 * overlaps, card rectangles, texts and colours. Schedules are first cut to day bounds, then
 * grouped and given lanes by layOutLanes, and the resulting placements go to the two card
 * rectangle functions, which share one vertical scale through calendarTimelineCardTop. Styling is
 * a separate path, from resolveCalendarEventState to CalendarEventCardStyle::resolve. Apart from
 * the offsets cached during one layout call, the only state kept is a CalendarScheduleStateSpan:
 * built from a moment, narrowed by add for the schedules it covers, then asked through holdsAt.
 */
#include "app/services/calendar/calendar_timeline_layout.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/design_style/nolk_colors.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The colour comes by value, so the palette entry passed in stays as it is. The alpha replaces the
// colour's own rather than scaling it.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Minutes on the grid, which is drawn in wall-clock time: on a day that
// skips or repeats an hour, 01:00-04:00 still spans three hour lines.
int wholeMinutes(const QDateTime &start, const QDateTime &end)
{
    const QTime from = start.time();
    const QTime to = end.time();
    // The hour difference may be negative and the day count makes up for it: 23:00 to 01:00 the
    // next day is 1440 - 1320 = 120. Seconds are dropped from both ends, so 10:00:59 to 10:30:00
    // counts as 30. An end before its start becomes 0.
    const qint64 minutes
        = start.date().daysTo(end.date()) * 24 * 60 + (to.hour() - from.hour()) * 60 + (to.minute() - from.minute());
    return int(std::clamp<qint64>(minutes, 0, std::numeric_limits<int>::max()));
}

// Instants of wall-clock times, the zone asked once per date: a local
// time's conversion asks the C library's zone rules each time, and a week
// of events converts hundreds. A date whose offset changes, or that is not
// 24 hours long, is converted time by time as before.
class LocalInstants {
public:
    // Gives the same milliseconds as toMSecsSinceEpoch, by arithmetic where the date allows it. At
    // a steady offset of +8 hours, 08:00 on 2 January 1970 is one day plus 8 hours minus 8 hours,
    // so 86400000.
    qint64 of(const QDateTime &time)
    {
        // The cached offsets are those of the local zone, so a time in any other spec must not use
        // them.
        if (time.timeSpec() != Qt::LocalTime)
            return time.toMSecsSinceEpoch();
        const QDate date = time.date();
        auto found = m_offsets.constFind(date);
        if (found == m_offsets.cend())
            found = m_offsets.insert(date, steadyOffset(date));
        // An empty optional is a cached answer too: it marks a date whose offset is not steady, so
        // the probing is not repeated for it.
        if (!*found)
            return time.toMSecsSinceEpoch();
        constexpr qint64 kUnixEpochJulianDay = 2440588;
        constexpr qint64 kMsPerDay = 24 * 3600 * 1000;
        return (date.toJulianDay() - kUnixEpochJulianDay) * kMsPerDay + time.time().msecsSinceStartOfDay()
            - qint64(**found) * 1000;
    }

private:
    // Probes midnight, noon and the next midnight, and gives the offset only if all three agree
    // and the day is exactly 24 hours long. A zone that skips or repeats an hour on that date
    // fails the test and yields nothing.
    static std::optional<int> steadyOffset(QDate date)
    {
        const QDateTime start(date, QTime(0, 0));
        const QDateTime noon(date, QTime(12, 0));
        const QDateTime end(date.addDays(1), QTime(0, 0));
        const int offset = start.offsetFromUtc();
        if (!start.isValid() || !end.isValid() || start.secsTo(end) != 24 * 3600 || noon.offsetFromUtc() != offset
            || end.offsetFromUtc() != offset)
            return std::nullopt;
        return offset;
    }

    // Filled on demand, one entry per date. The object lives for a single layout call, so a later
    // change of the system's zone is picked up by the next layout.
    QHash<QDate, std::optional<int>> m_offsets;
};

} // namespace

namespace {

// A segment's instants on its day and where the caller keeps the segment:
// the lanes are worked out on these, and each segment is copied once, into
// its placement, rather than moved about by the sort.
struct TimedItem {
    qint64 start;
    qint64 end; // never before start
    // Index into the caller's list; the sort moves items, so this is the only link back to the
    // segment or schedule.
    qsizetype at;
    int lane = 0;
    int laneCount = 1;
};

// Sorts `items` by start, end and then `before`, and gives each its lane
// among the items it overlaps: local-time conversions are what a week of
// events would otherwise spend its time on, so the instants come known.
template<typename Before>
void layOutLanes(QList<TimedItem> &items, const Before &before)
{
    // Lane assignment below relies on ascending starts. The end and the caller's order settle
    // ties, so equal times get the same lanes whatever order the input came in, as long as the ids
    // differ.
    std::stable_sort(items.begin(), items.end(), [&](const TimedItem &a, const TimedItem &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return before(a.at, b.at);
    });
    QList<qint64> laneEnds;
    qsizetype clusterBegin = 0;
    // Finishes one cluster, a run of items linked by overlaps. Each item takes the first lane
    // whose last item has ended, or opens a new one. With 9:00-10:00, 9:30-11:00 and 10:00-10:30
    // the lanes are 0, 1 and 0, since an end equal to the next start frees the lane.
    const auto close = [&](qsizetype clusterEnd) {
        laneEnds.clear();
        for (qsizetype i = clusterBegin; i < clusterEnd; ++i) {
            const auto free
                = std::find_if(laneEnds.begin(), laneEnds.end(), [&](qint64 end) { return end <= items[i].start; });
            const int lane = int(free == laneEnds.end() ? laneEnds.size() : free - laneEnds.begin());
            if (lane == laneEnds.size())
                laneEnds.append(items[i].end);
            else
                laneEnds[lane] = items[i].end;
            items[i].lane = lane;
        }
        // Lane counts wait until the whole cluster is placed, because a later item may still open
        // a lane. Everyone in the cluster then shares one count and so one card width.
        for (qsizetype i = clusterBegin; i < clusterEnd; ++i)
            items[i].laneCount = int(laneEnds.size());
        clusterBegin = clusterEnd;
    };
    qint64 reach = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // An item that starts at or after the latest end so far overlaps nothing before it, so it
        // begins a new cluster.
        if (i > clusterBegin && items[i].start >= reach)
            close(i);
        // The maximum matters when a long item outlasts later ones: after 9:00-12:00 and
        // 10:00-10:30 the reach must stay at 12:00, or an item at 11:00 would be split off and
        // drawn over the long one.
        reach = i == clusterBegin ? items[i].end : std::max(reach, items[i].end);
    }
    // The loop closes a cluster only when the next one starts, so the last is still open here.
    // With no items this does nothing.
    close(items.size());
}

} // namespace

// Lays out segments already cut to one day. Placements come back in start order, not in the order
// given, and an end before its start is treated as equal to it. The schedule's own instants are
// left empty, as only the segment's are known here.
QList<CalendarTimelineDaySegmentPlacement>
layoutCalendarTimelineDaySegments(const QList<CalendarScheduleDaySegment> &segments)
{
    QList<TimedItem> items;
    items.reserve(segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const qint64 start = segments[i].start.toMSecsSinceEpoch();
        items.append({start, std::max(start, segments[i].end.toMSecsSinceEpoch()), i});
    }
    layOutLanes(items, [&](qsizetype a, qsizetype b) {
        return segments[a].schedule.scheduleId < segments[b].schedule.scheduleId;
    });
    QList<CalendarTimelineDaySegmentPlacement> placements;
    placements.reserve(items.size());
    for (const TimedItem &item : std::as_const(items))
        placements.append({segments[item.at], item.lane, item.laneCount, std::nullopt});
    return placements;
}

// Returns one list per entry of `days`, in the same order and empty where nothing falls on that
// day. All-day schedules and those without a valid start are left out. A schedule from 22:00 to
// 02:00 appears in two lists, and its lane is worked out separately in each.
QList<QList<CalendarTimelineDaySegmentPlacement>> layoutCalendarTimelineDays(const QList<CalendarSchedule> &schedules,
                                                                             const QList<QDateTime> &days)
{
    struct Bounds {
        QDateTime start, end;
        qint64 startMs, endMs;
    };
    // A schedule's instants, converted once however many days it crosses.
    struct Instants {
        qint64 start, end;
        bool instant;
        std::pair<qint64, qint64> scheduleMs;
    };
    LocalInstants instants;
    QList<Bounds> bounds;
    bounds.reserve(days.size());
    for (const QDateTime &day : days) {
        const QDateTime start = calendarDayStart(day);
        // The end comes from the next date and not from adding 24 hours, so a day that gains or
        // loses an hour keeps its true length.
        const QDateTime end = calendarDayStart(start.date().addDays(1));
        bounds.append({start, end, start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch()});
    }
    // Parallel to `schedules`. Only entries that reach some day are filled, and only those are
    // read later, through the item's index.
    QList<Instants> known(schedules.size());
    QList<QList<TimedItem>> byDay(days.size());
    for (qsizetype s = 0; s < schedules.size(); ++s) {
        const CalendarSchedule &schedule = schedules[s];
        if (schedule.isDaily || !schedule.startTime.isValid())
            continue;
        const qint64 start = instants.of(schedule.startTime);
        // A missing end, or one not after the start, makes the schedule a point in time with zero
        // length.
        const bool instant = !schedule.endTime.isValid() || !(schedule.endTime > schedule.startTime);
        const qint64 end = instant ? start : instants.of(schedule.endTime);
        bool seen = false;
        for (qsizetype i = 0; i < bounds.size(); ++i) {
            const Bounds &day = bounds[i];
            // Days are half open. A schedule ending exactly at midnight does not touch the next
            // day, while a point at midnight belongs to the day it begins. The point needs its own
            // test, because end > startMs would reject it there.
            const bool overlaps
                = instant ? start >= day.startMs && start < day.endMs : start < day.endMs && end > day.startMs;
            if (!overlaps)
                continue;
            // The card reads the schedule's instants too: converted once, here.
            if (!seen)
                known[s] = {start, end, instant, {start, instant ? schedule.endTime.toMSecsSinceEpoch() : end}};
            seen = true;
            // Lanes are worked out on the part inside the day, so what happens on the neighbouring
            // days cannot affect them.
            byDay[i].append({std::max(start, day.startMs), std::min(end, day.endMs), s});
        }
    }
    QList<QList<CalendarTimelineDaySegmentPlacement>> placements;
    placements.reserve(days.size());
    for (qsizetype i = 0; i < byDay.size(); ++i) {
        QList<TimedItem> &items = byDay[i];
        layOutLanes(items, [&](qsizetype a, qsizetype b) { return schedules[a].scheduleId < schedules[b].scheduleId; });
        const Bounds &day = bounds[i];
        QList<CalendarTimelineDaySegmentPlacement> &dayPlacements = placements.emplace_back();
        dayPlacements.reserve(items.size());
        for (const TimedItem &item : std::as_const(items)) {
            const CalendarSchedule &schedule = schedules[item.at];
            const Instants &at = known[item.at];
            // Marks a side cut off by the day's bounds; the segment then shows the bound in place
            // of the schedule's own time. For 22:00 to 02:00 the first day has `after` set and
            // ends at midnight, the second has `before` set and starts there.
            const bool before = at.start < day.startMs;
            const bool after = at.end > day.endMs;
            dayPlacements.append(
                {{schedule, before ? day.start : schedule.startTime,
                  after ? day.end : (at.instant ? schedule.startTime : schedule.endTime), before, after},
                 item.lane,
                 item.laneCount,
                 at.scheduleMs});
        }
    }
    return placements;
}

// The single-day counterpart of layoutCalendarTimelineDays, without lanes. It does not test
// isDaily itself, so calendarDayTimelineInitialOffset skips all-day entries before calling it.
std::optional<CalendarScheduleDaySegment> calendarTimelineDaySegment(const CalendarSchedule &schedule,
                                                                     const QDateTime &day)
{
    // As a whole week's layout does: a schedule without a readable start has no place on the grid.
    if (!schedule.startTime.isValid())
        return std::nullopt;
    if (auto segment = scheduleDaySegment(schedule, day))
        return segment;
    // A schedule with a real length already has its answer from scheduleDaySegment. Only one
    // without a later end goes on, to become a zero-length segment on the day that holds its
    // start.
    if (!schedule.startTime.isValid() || (schedule.endTime.isValid() && schedule.endTime > schedule.startTime))
        return std::nullopt;
    const QDateTime dayStart = calendarDayStart(day);
    if (schedule.startTime < dayStart || schedule.startTime >= calendarDayStart(day.date().addDays(1)))
        return std::nullopt;
    return CalendarScheduleDaySegment {schedule, schedule.startTime, schedule.startTime, false, false};
}

// Minutes are added as units of height, one each, so positions between hour lines are right only
// while an hour is 60 high.
qreal calendarTimelineCardTop(const QDateTime &start)
{
    const QTime time = start.time();
    return kCalendarHourHeight * time.hour() + time.minute() + kCalendarGridTop + 1;
}

// Height follows the duration, but never less than 30, or than minReadableHeight once the event is
// longer than 30 minutes; 2 is then taken off. With a minimum of 40, 10 minutes give 28, 35 give
// 38 and 45 give 43. Near the grid's end the remaining room caps it, down to 1.
qreal calendarTimelineSegmentBlockHeight(const QDateTime &start, const QDateTime &end, qreal minReadableHeight)
{
    const int minutes = wholeMinutes(start, end);
    const qreal floor = minutes > 30 ? std::max<qreal>(30, minReadableHeight) : 30;
    const qreal height = std::max<qreal>(floor, minutes);
    const qreal room = std::max<qreal>(0, kCalendarGridEnd - calendarTimelineCardTop(start) - 1);
    return std::max<qreal>(1, std::min(room, height - 2));
}

// Both limits are inclusive: 30 minutes is still short and 60 still standard.
CalendarTimelineCardLayout calendarTimelineCardLayoutFor(const QDateTime &start, const QDateTime &end)
{
    const int minutes = wholeMinutes(start, end);
    if (minutes <= 30)
        return CalendarTimelineCardLayout::short_;
    return minutes <= 60 ? CalendarTimelineCardLayout::standard : CalendarTimelineCardLayout::long_;
}

CalendarTimelineCardLines calendarTimelineCardLines(CalendarTimelineCardLayout layout, qreal availableHeight,
                                                    bool hasAttendees, bool hasRemark)
{
    CalendarTimelineCardLines lines;
    const bool roomy = layout != CalendarTimelineCardLayout::short_;
    lines.meta = roomy && availableHeight >= 36;
    lines.attendees = layout == CalendarTimelineCardLayout::long_ && hasAttendees && availableHeight >= 52;
    // The remark needs more height when the attendee line is shown above it. A long card 60 high
    // with attendees shows them and drops the remark; without attendees the same card shows the
    // remark.
    lines.remark = hasRemark && roomy && availableHeight >= (lines.attendees ? 66 : 50);
    return lines;
}

// Matching ignores case and surrounding spaces. A missing or unknown word gives nothing rather
// than a default, so callers can tell it from a real answer.
std::optional<CalendarAttendanceResponse> calendarAttendanceFromRsvp(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString word = text->trimmed().toLower();
    if (word == "needs_action"_L1 || word == "tentative"_L1 || word == "unanswered"_L1 || word == "pending"_L1
        || word == "not_responded"_L1)
        return CalendarAttendanceResponse::unanswered;
    if (word == "accepted"_L1 || word == "yes"_L1 || word == "going"_L1)
        return CalendarAttendanceResponse::accepted;
    if (word == "declined"_L1 || word == "rejected"_L1 || word == "refuse"_L1)
        return CalendarAttendanceResponse::declined;
    return std::nullopt;
}

// Picks one display status by precedence: canceled, conflict, declined, unanswered, then accepted.
// An unknown or missing answer also ends as accepted, but `attendance` stays empty, which lets the
// card style avoid labelling it.
CalendarEventResolvedState resolveCalendarEventState(const CalendarSchedule &schedule)
{
    const auto lifecycle = schedule.status == 3 ? CalendarLifecycleState::canceled : CalendarLifecycleState::active;
    const auto conflict
        = schedule.hasConflict || schedule.tag == 2 ? CalendarConflictState::conflicting : CalendarConflictState::none;
    CalendarEventResolvedState state;
    state.attendance = calendarAttendanceFromRsvp(schedule.rsvpStatus);
    if (lifecycle == CalendarLifecycleState::canceled)
        state.displayStatus = CalendarEventDisplayStatus::canceled;
    else if (conflict == CalendarConflictState::conflicting)
        state.displayStatus = CalendarEventDisplayStatus::conflict;
    else if (state.attendance == CalendarAttendanceResponse::declined)
        state.displayStatus = CalendarEventDisplayStatus::declined;
    else if (state.attendance == CalendarAttendanceResponse::unanswered)
        state.displayStatus = CalendarEventDisplayStatus::unanswered;
    else
        state.displayStatus = CalendarEventDisplayStatus::accepted;
    return state;
}

// The comparison is strict. At the exact millisecond of the end a schedule is neither past nor
// current; one millisecond later it is past.
bool scheduleIsPastAt(const CalendarSchedule &schedule, const QDateTime &time)
{
    return schedule.endTime < time;
}

// The start is included and the end excluded, so of two back-to-back schedules only the later is
// current at the shared moment.
bool scheduleIsCurrentAt(const CalendarSchedule &schedule, const QDateTime &time)
{
    return !(time < schedule.startTime) && time < schedule.endTime;
}

// Records the moment for which the states were computed; with no schedules added, only a change of
// date ends the span. An invalid `now` sets nothing, and holdsAt then answers false.
CalendarScheduleStateSpan::CalendarScheduleStateSpan(const QDateTime &now)
{
    if (!now.isValid())
        return;
    m_day = now.date();
    m_localDay = now.toLocalTime().date();
    m_fromMs = now.toMSecsSinceEpoch();
    m_untilMs = std::numeric_limits<qint64>::max();
}

void CalendarScheduleStateSpan::add(qint64 startMs, qint64 endMs)
{
    // Running begins at the start and ends at the end; past begins just after the end.
    limit(startMs);
    // The end and the millisecond after it are separate limits because current stops at the first
    // and past begins at the second. For 10:00-11:00, a span begun at 10:30 lasts until 11:00, and
    // one begun at exactly 11:00 lasts a single millisecond.
    limit(endMs);
    limit(endMs + 1);
}

void CalendarScheduleStateSpan::limit(qint64 at)
{
    // Moments already reached can change nothing ahead. Skipping those equal to the beginning as
    // well keeps the span from becoming empty.
    if (at > m_fromMs)
        m_untilMs = std::min(m_untilMs, at);
}

bool CalendarScheduleStateSpan::holdsAt(const QDateTime &now) const
{
    if (!m_day.isValid() || !now.isValid())
        return false;
    const qint64 at = now.toMSecsSinceEpoch();
    // A clock set back before the beginning ends the span too. The date is checked both in the
    // zone of `now` and in local time, as the two can change at different moments.
    return at >= m_fromMs && at < m_untilMs && now.date() == m_day && now.toLocalTime().date() == m_localDay;
}

CalendarEventCardStyle CalendarEventCardStyle::resolve(const NolkColors &colors, const S &texts, bool isCurrent,
                                                       bool isPast, const CalendarSchedule &schedule)
{
    const CalendarEventResolvedState state = resolveCalendarEventState(schedule);
    CalendarEventDisplayStatus status = state.displayStatus;
    // Cards never show the conflict itself, only the answer under it.
    if (status == CalendarEventDisplayStatus::conflict) {
        if (state.attendance == CalendarAttendanceResponse::declined)
            status = CalendarEventDisplayStatus::declined;
        else if (state.attendance == CalendarAttendanceResponse::unanswered)
            status = CalendarEventDisplayStatus::unanswered;
        else
            status = CalendarEventDisplayStatus::accepted;
    }
    // Only an answer we recognise is labelled: "maybe" must not read as accepted.
    const bool hasRsvp = state.attendance == CalendarAttendanceResponse::accepted;

    CalendarEventCardStyle style;
    switch (status) {
    case CalendarEventDisplayStatus::canceled: style.statusText = texts.calendarStatusCancelled(); break;
    case CalendarEventDisplayStatus::declined: style.statusText = texts.calendarEventDeclined(); break;
    case CalendarEventDisplayStatus::unanswered: style.statusText = texts.calendarEventUnanswered(); break;
    case CalendarEventDisplayStatus::accepted:
        if (hasRsvp)
            style.statusText = texts.calendarEventAccepted();
        break;
    case CalendarEventDisplayStatus::normal:
    case CalendarEventDisplayStatus::conflict: break;
    }
    // Empty when no label was chosen, as for an unrecognised answer; semanticLabel then gives the
    // title alone.
    style.semanticStatus = style.statusText.value_or(QString());

    // A running card takes the accent colours whatever its answer. It returns before the pattern
    // and the opacity are set, so those keep their defaults and isPast has no effect.
    if (isCurrent) {
        style.background = colors.actionAccent;
        style.foreground = colors.textInverse;
        style.secondaryForeground = withAlpha(style.foreground, 0.85);
        style.border = colors.actionAccent;
        style.strikethrough = status == CalendarEventDisplayStatus::canceled;
        return style;
    }
    switch (status) {
    case CalendarEventDisplayStatus::canceled:
    case CalendarEventDisplayStatus::declined:
        style.background = colors.backgroundSubtle;
        style.foreground = colors.textDisabled;
        break;
    case CalendarEventDisplayStatus::unanswered:
        style.background = colors.backgroundSurface;
        style.foreground = colors.actionAccent;
        break;
    case CalendarEventDisplayStatus::normal:
        style.background = colors.backgroundSurface;
        style.foreground = colors.textPrimary;
        break;
    case CalendarEventDisplayStatus::accepted:
    case CalendarEventDisplayStatus::conflict:
        style.background = colors.actionAccentSoft;
        style.foreground = colors.textPrimary;
        break;
    }
    style.secondaryForeground = withAlpha(style.foreground, 0.72);
    style.border = colors.borderDefault;
    // A schedule status of 2 adds the strikethrough without changing the colours, which depend on
    // `status` alone.
    style.strikethrough = status == CalendarEventDisplayStatus::canceled || schedule.status == 2;
    style.showUnansweredPattern = status == CalendarEventDisplayStatus::unanswered;
    style.opacity = isPast ? 0.5 : 1.0;
    return style;
}

QString CalendarEventCardStyle::semanticLabel(const QString &title) const
{
    return semanticStatus.isEmpty() ? title : title + u"，"_s + semanticStatus;
}

// Each attendee is shown by name, or by email when the name is blank, and skipped when both are.
// The participant text stands in only if no attendee gave anything.
QString calendarScheduleAttendeesLine(const CalendarSchedule &schedule)
{
    QStringList names;
    for (const CalendarAttendee &attendee : schedule.attendees) {
        const QString name = attendee.name.trimmed();
        const QString text = name.isEmpty() ? attendee.email.trimmed() : name;
        if (!text.isEmpty())
            names.append(text);
    }
    const QString line = names.join(u"、"_s);
    return line.isEmpty() ? schedule.participant.trimmed() : line;
}

QString calendarScheduleLocationLine(const CalendarSchedule &schedule)
{
    const QString place = schedule.locationInfo.displayText();
    return place.isEmpty() ? schedule.location.trimmed() : place;
}

// Pads the hour to two digits: 9 becomes "09:00".
QString calendarTimelineHourLabel(int hour)
{
    return u"%1:00"_s.arg(hour, 2, 10, QChar(u'0'));
}

QString calendarTimelineTimeText(const QDateTime &time)
{
    // "HH:mm" written out: a format string is parsed anew on every call, and a week formats hundreds.
    const QTime t = time.time();
    // An invalid QTime reports -1 for its hour and minute, which the digit arithmetic below would
    // turn into wrong characters.
    if (!t.isValid())
        return {};
    const auto digit = [](int value) { return QChar(u'0' + value); };
    const QChar text[] {digit(t.hour() / 10), digit(t.hour() % 10), QChar(u':'), digit(t.minute() / 10),
                        digit(t.minute() % 10)};
    return QString(text, 5);
}

QString calendarTimelineKeyDate(const QDateTime &time)
{
    return time.date().toString(u"yyyy-MM-dd"_s);
}

// Scrolls to an hour and a half above the point of interest: the current time on today's page,
// else the earliest timed segment, else 9:00. A first event at 9:30 gives 8 hour heights; one at
// 0:45 would be negative and gives 0.
qreal calendarDayTimelineInitialOffset(const QDateTime &now, const QList<CalendarSchedule> &schedules,
                                       const QDateTime &day)
{
    qreal hours = 9;
    if (day.date() == now.date()) {
        hours = now.time().hour() + now.time().minute() / 60.0;
    } else {
        std::optional<qreal> earliest;
        for (const CalendarSchedule &schedule : schedules) {
            if (schedule.isDaily)
                continue;
            const auto segment = calendarTimelineDaySegment(schedule, day);
            if (!segment)
                continue;
            const qreal start = segment->start.time().hour() + segment->start.time().minute() / 60.0;
            earliest = std::min(earliest.value_or(start), start);
        }
        hours = earliest.value_or(9);
    }
    return std::max<qreal>(0, (hours - 1.5) * kCalendarHourHeight);
}

qreal calendarWeekInitialOffset(const QList<QDateTime> &days, const QDateTime &now)
{
    const bool showsToday
        = std::any_of(days.begin(), days.end(), [&](const QDateTime &day) { return day.date() == now.date(); });
    // Without today in view the offset is 9:00 itself, with no lead taken off; with today it is
    // the current time less an hour and a half.
    if (!showsToday)
        return 9 * kCalendarHourHeight;
    return std::max<qreal>(0, (now.time().hour() + now.time().minute() / 60.0 - 1.5) * kCalendarHourHeight);
}

QRectF calendarDayTimelineCardRect(const CalendarTimelineDaySegmentPlacement &placement, qreal width, qreal inlineTight)
{
    const qreal g = inlineTight;
    const qreal laneArea = std::max<qreal>(0, width - kCalendarDayLaneStart);
    const int count = std::max(1, placement.laneCount);
    // One gap goes at each side and one between neighbours. With a lane area of 300, a gap of 4
    // and two lanes, each card is 144 wide; lane 1 starts 152 in and ends at 296, leaving the last
    // gap.
    const qreal cardWidth = std::max<qreal>(0, (laneArea - 2 * g - (count - 1) * g) / count);
    const qreal left = kCalendarDayLaneStart + g + placement.lane * (g + cardWidth);
    const qreal top = calendarTimelineCardTop(placement.segment.start);
    // The block height is at least 1 even where no room is left, so it is capped again at the
    // grid's end.
    const qreal height = std::min(std::max<qreal>(0, kCalendarGridEnd - top),
                                  calendarTimelineSegmentBlockHeight(placement.segment.start, placement.segment.end,
                                                                     kCalendarDayMinReadableHeight));
    return {left, top, cardWidth, height};
}

qreal calendarDayTimelineCurrentTimeTop(const QDateTime &now)
{
    const qreal top = kCalendarHourHeight * now.time().hour() + now.time().minute() + kCalendarGridTop - 8;
    // The cap is 8 below the week's 1444, matching the 8 taken off above, so both views stop the
    // marker at the same time of day.
    return std::clamp<qreal>(top, 0, 1436);
}

// Only exactly seven days use the compact form, which shrinks columns to fit the width. Other
// counts keep columns at least 104 wide, so the total may exceed the available width.
CalendarWeekGridGeometry CalendarWeekGridGeometry::forWidth(qreal availableWidth, int dayCount)
{
    CalendarWeekGridGeometry g;
    const int n = std::max(1, dayCount);
    g.compact = dayCount == 7;
    if (g.compact) {
        g.sideInset = 12;
        g.columnGap = 4;
        const qreal inner = std::max<qreal>(0, availableWidth - 2 * g.sideInset);
        g.columnWidth = std::max<qreal>(1, (inner - kCalendarTimeLabelColumn - 4 * n) / n);
        g.cardInset = 2;
        g.cornerRadius = 4;
    } else {
        g.sideInset = 0;
        g.columnGap = 0;
        g.columnWidth = std::max<qreal>(104, (availableWidth - kCalendarTimeLabelColumn) / n);
        g.cardInset = 3;
        g.cornerRadius = 6;
    }
    // In compact form the side insets are not part of the total: unless the columns hit their
    // minimum, it comes to the available width less 24.
    g.totalWidth = g.columnWidth * n + kCalendarTimeLabelColumn + n * g.columnGap;
    return g;
}

// Splits the column as the day view splits its lane area, but with cardInset at the sides and
// inlineTight between lanes. A column of 104 with inset 3, gap 2 and two lanes gives cards of 48.
QRectF CalendarWeekGridGeometry::cardRect(int day, const CalendarTimelineDaySegmentPlacement &placement,
                                          qreal inlineTight) const
{
    const int count = std::max(1, placement.laneCount);
    const qreal cardWidth = std::max<qreal>(0, (columnWidth - 2 * cardInset - (count - 1) * inlineTight) / count);
    const qreal left = columnStart(day) + cardInset + placement.lane * (inlineTight + cardWidth);
    const qreal top = calendarTimelineCardTop(placement.segment.start);
    return {left, top, cardWidth,
            calendarTimelineSegmentBlockHeight(placement.segment.start, placement.segment.end,
                                               kCalendarWeekMinReadableHeight)};
}

qreal calendarWeekCurrentTimeTop(const QDateTime &now)
{
    return std::min<qreal>(kCalendarHourHeight * now.time().hour() + now.time().minute() + kCalendarGridTop, 1444);
}

qreal calendarWeekAllDayStripHeight(int rows, qreal gap)
{
    if (rows <= 0)
        return 0;
    // Rows are 36 high with a gap between them and one above and below. Two rows with a gap of 4
    // give 8 + 72 + 4 + 0.5 = 84.5.
    return 2 * gap + rows * 36 + std::max(rows - 1, 0) * gap + 0.5;
}

} // namespace nolk
