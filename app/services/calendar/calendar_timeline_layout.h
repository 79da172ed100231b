#pragma once

#include "app/services/calendar/calendar_schedule.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>
#include <utility>

namespace nolk {

class S;
struct NolkColors;

// The hour grid: one pixel per minute, hour lines from 12 down to 1452.
inline constexpr qreal kCalendarHourHeight = 60;
inline constexpr qreal kCalendarGridTop = 12;
inline constexpr qreal kCalendarGridEnd = 24 * kCalendarHourHeight + kCalendarGridTop;
inline constexpr qreal kCalendarTimeLabelColumn = 48;
// The day timeline's lane area starts past the labels and their gap.
inline constexpr qreal kCalendarDayLaneStart = 58;
// Shortest readable block once an event is over half an hour.
inline constexpr qreal kCalendarDayMinReadableHeight = 34;
inline constexpr qreal kCalendarWeekMinReadableHeight = 28;

// One segment of a day placed in its cluster's lanes.
struct CalendarTimelineDaySegmentPlacement {
    CalendarScheduleDaySegment segment;
    int lane = 0;
    int laneCount = 1;
    // The schedule's own start and end instants, when the layout converted them.
    std::optional<std::pair<qint64, qint64>> scheduleMs;
};

enum class CalendarAttendanceResponse { accepted, declined, unanswered };
enum class CalendarConflictState { none, conflicting };
enum class CalendarLifecycleState { active, canceled };
enum class CalendarEventDisplayStatus { normal, unanswered, accepted, declined, conflict, canceled };
enum class CalendarTimelineCardLayout { short_, standard, long_ };

struct CalendarEventResolvedState {
    std::optional<CalendarAttendanceResponse> attendance;
    CalendarEventDisplayStatus displayStatus = CalendarEventDisplayStatus::accepted;
};

// How one card or chip looks; rebuilt whenever it is drawn.
struct CalendarEventCardStyle {
    QColor background;
    QColor foreground;
    QColor secondaryForeground;
    QColor border;
    std::optional<QString> statusText;
    bool strikethrough = false;
    bool showUnansweredPattern = false;
    QString semanticStatus;
    qreal opacity = 1.0;

    static CalendarEventCardStyle resolve(const NolkColors &colors, const S &texts, bool isCurrent, bool isPast,
                                          const CalendarSchedule &schedule);
    // The title, then "，" and the status when there is one.
    QString semanticLabel(const QString &title) const;

    friend bool operator==(const CalendarEventCardStyle &, const CalendarEventCardStyle &) = default;
};

// Which lines of a card's body fit its height.
struct CalendarTimelineCardLines {
    bool meta = false;
    bool attendees = false;
    bool remark = false;
};

// Overlapping segments of one day share a cluster and sit side by side;
// touching ones do not overlap. The result lists the clusters in time order.
QList<CalendarTimelineDaySegmentPlacement>
layoutCalendarTimelineDaySegments(const QList<CalendarScheduleDaySegment> &segments);

// The timed schedules of several days, laid out per day; the same as the
// timeline's segment of each day laid out, with each time converted once.
QList<QList<CalendarTimelineDaySegmentPlacement>> layoutCalendarTimelineDays(const QList<CalendarSchedule> &schedules,
                                                                             const QList<QDateTime> &days);

// The schedule's part of the day for the timeline. Unlike the agenda's
// segment it keeps a schedule whose end is not after its start, as an
// instant at its start, so that bad data still draws a block.
std::optional<CalendarScheduleDaySegment> calendarTimelineDaySegment(const CalendarSchedule &schedule,
                                                                     const QDateTime &day);

// Card top of a time of day: one pixel below its minute's line.
qreal calendarTimelineCardTop(const QDateTime &start);
qreal calendarTimelineSegmentBlockHeight(const QDateTime &start, const QDateTime &end, qreal minReadableHeight);
CalendarTimelineCardLayout calendarTimelineCardLayoutFor(const QDateTime &start, const QDateTime &end);
CalendarTimelineCardLines calendarTimelineCardLines(CalendarTimelineCardLayout layout, qreal availableHeight,
                                                    bool hasAttendees, bool hasRemark);

std::optional<CalendarAttendanceResponse> calendarAttendanceFromRsvp(const std::optional<QString> &text);
CalendarEventResolvedState resolveCalendarEventState(const CalendarSchedule &schedule);
bool scheduleIsPastAt(const CalendarSchedule &schedule, const QDateTime &time);
bool scheduleIsCurrentAt(const CalendarSchedule &schedule, const QDateTime &time);

// The instants, from a view's `now` on, at which each schedule it shows is
// still past, running or to come as it was at `now`, on the same day: a view
// laid out at `now` draws the same at any of them.
class CalendarScheduleStateSpan {
public:
    CalendarScheduleStateSpan() = default;
    explicit CalendarScheduleStateSpan(const QDateTime &now);

    // A shown schedule, by its instants as milliseconds since the epoch.
    void add(qint64 startMs, qint64 endMs);
    bool holdsAt(const QDateTime &now) const;

private:
    void limit(qint64 at);

    QDate m_day;
    QDate m_localDay;
    qint64 m_fromMs = 0;
    qint64 m_untilMs = 0; // the first instant it no longer holds
};

QString calendarScheduleAttendeesLine(const CalendarSchedule &schedule);
QString calendarScheduleLocationLine(const CalendarSchedule &schedule);

// "00:00" .. "23:00", and "24:00" for 24.
QString calendarTimelineHourLabel(int hour);
// "09:30"; "24:00" for a segment cut at the next midnight when asked.
QString calendarTimelineTimeText(const QDateTime &time);
// Automation key date: "2026-03-09".
QString calendarTimelineKeyDate(const QDateTime &time);

// The day view opens 1.5 h above now (today), above its first timed event or
// at 07:30.
qreal calendarDayTimelineInitialOffset(const QDateTime &now, const QList<CalendarSchedule> &schedules,
                                       const QDateTime &day);
// The week view opens 1.5 h above now when today is shown, else at 09:00.
qreal calendarWeekInitialOffset(const QList<QDateTime> &days, const QDateTime &now);

// A card of the day timeline for a grid of width `width`.
QRectF calendarDayTimelineCardRect(const CalendarTimelineDaySegmentPlacement &placement, qreal width,
                                   qreal inlineTight);
// Top of the day view's 16 px current-time box.
qreal calendarDayTimelineCurrentTimeTop(const QDateTime &now);

// The week grid: seven days are the compact fixed grid.
struct CalendarWeekGridGeometry {
    bool compact = true;
    qreal sideInset = 12;
    qreal columnGap = 4;
    qreal columnWidth = 1;
    qreal totalWidth = 0;
    qreal cardInset = 2;
    qreal cornerRadius = 4;

    static CalendarWeekGridGeometry forWidth(qreal availableWidth, int dayCount);
    friend bool operator==(const CalendarWeekGridGeometry &, const CalendarWeekGridGeometry &) = default;
    qreal gridStart() const { return kCalendarTimeLabelColumn + columnGap; }
    qreal columnStart(int day) const { return gridStart() + day * (columnWidth + columnGap); }
    QRectF cardRect(int day, const CalendarTimelineDaySegmentPlacement &placement, qreal inlineTight) const;
};
// Top of the week view's 8 px current-time box.
qreal calendarWeekCurrentTimeTop(const QDateTime &now);
// The all-day row: 0 without all-day events.
qreal calendarWeekAllDayStripHeight(int rows, qreal gap);

} // namespace nolk
