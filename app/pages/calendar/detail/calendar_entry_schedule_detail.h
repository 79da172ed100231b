#pragma once

#include "app/services/calendar/calendar_schedule.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QScrollArea;

namespace nolk {

class NolkButton;

// The title and the time, location and attendee rows of a schedule.
class CalendarEntryScheduleDetailHeader final : public QWidget {
    Q_OBJECT
public:
    CalendarEntryScheduleDetailHeader(const CalendarSchedule &schedule, const QString &locationText,
                                      const QString &timeText, QWidget *parent = nullptr);
};

// What the detail hands back to the page.
struct CalendarEntryScheduleDetailActions {
    std::function<void()> onStartRecording;
    std::function<void(const QString &meetingId, const QString &title)> onOpenRelatedMeeting;
    std::function<void(const QString &url)> onOpenUrl;
    std::function<void()> onGenerateAi;
    std::function<void()> onLoadFocusDeep;
    std::function<void()> onDelete;
};

// The read-only detail of a schedule: the sync banner, the header, the record
// button and the cards in a scrolling column, and the delete button pinned
// below it. Built from the page's state; holds none of its own.
class CalendarEntryScheduleDetail final : public QWidget {
    Q_OBJECT
public:
    CalendarEntryScheduleDetail(const CalendarSchedule &schedule, const std::optional<CalendarFocusDeep> &focusDeep,
                                bool deepLoading, bool generatingAi, bool saving,
                                CalendarEntryScheduleDetailActions actions, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }
    NolkButton *deleteButton() const { return m_delete; }

protected:
    // The column is as wide as the inspector's viewport, never wider: what
    // does not fit wraps or is cut, nothing runs past the edge.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *m_scroll;
    NolkButton *m_delete = nullptr;
};

// The placeholder while the detail loads.
class CalendarScheduleDetailSkeleton final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarScheduleDetailSkeleton(QWidget *parent = nullptr);
};

// A schedule that was deleted or may not be seen; its button goes back.
class CalendarScheduleDetailUnavailable final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarScheduleDetailUnavailable(std::function<void()> onBack, QWidget *parent = nullptr);
};

// A detail that did not load; its button loads again.
class CalendarScheduleDetailLoadFailed final : public QWidget {
    Q_OBJECT
public:
    explicit CalendarScheduleDetailLoadFailed(std::function<void()> onRetry, QWidget *parent = nullptr);
};

// The time line of a schedule in the interface's locale.
QString calendarScheduleDetailTimeText(const CalendarSchedule &schedule);

} // namespace nolk
