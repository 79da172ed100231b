#pragma once

#include "app/services/calendar/calendar_schedule.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;

// The schedule's time line: "Wed · 12 · 9:00–10:30 AM", "周三 · 12 日 · 09:00–10:30",
// "周三 · 12 日 · 22:00 – 周四 · 13 日 · 01:00" across days, "Wed · 12 · All day".
// `localeTag` is a language tag such as "en-US" or "zh_CN"; the language
// before its first "_" or "-" picks the separators and the clock.
QString formatCalendarScheduleDetailTime(const S &s, const QDateTime &start, const QDateTime &end, bool allDay,
                                         const QString &localeTag);

// The calendar's date locale of the interface (en_US outside the calendar's locales).
QString scheduleDetailLocaleTag();

// "" below 1 byte, "1023 B", "1.5 KB", "1.0 MB".
QString scheduleFileSizeLabel(qint64 bytes);
// The icon of an attachment row by its MIME type.
QString scheduleAttachmentIconAsset(const QString &mimeType);

// A highlight's number prefix ("2.") and the text after it; none when the
// trimmed highlight does not start with digits and a point followed by text.
struct ScheduleAiHighlightParts {
    QString prefix;
    QString rest;

    friend bool operator==(const ScheduleAiHighlightParts &, const ScheduleAiHighlightParts &) = default;
};
std::optional<ScheduleAiHighlightParts> splitScheduleAiHighlight(const QString &highlight);

// The AI briefing card's three states.
enum class ScheduleAiAdviceContent { empty, structured, plain };
ScheduleAiAdviceContent scheduleAiAdviceContent(const CalendarAiDetail &aiDetail, const QString &aiSuggestion);

// Whether the meeting preparation card shows anything for what it is given.
bool scheduleMeetingBriefCardShown(const std::optional<CalendarMeetingBrief> &brief,
                                   const std::optional<CalendarFocusDeep> &focusDeep, bool deepLoading);

// One row of the related materials, in the order they are collected.
struct ScheduleResourceRow {
    enum class Kind { file, meeting };
    enum class Action { none, openUrl, openMeeting };

    QString label;
    Kind kind = Kind::file;
    QString iconAsset;
    QString trailing;
    Action action = Action::none;
    QString url; // openUrl
    QString meetingId; // openMeeting
    QString meetingTitle;

    friend bool operator==(const ScheduleResourceRow &, const ScheduleResourceRow &) = default;
};
// Every row; the card shows the first kScheduleResourceRowsShown.
QList<ScheduleResourceRow> scheduleResourceRows(const S &s, const CalendarSchedule &schedule,
                                                const std::optional<CalendarFocusDeep> &focusDeep);
inline constexpr int kScheduleResourceRowsShown = 3;
inline constexpr int kScheduleRelatedTasksShown = 3;

// The location line: the place's display text, else the plain location, else
// the auxiliary info, trimmed; empty when all are blank.
QString scheduleDetailLocationText(const CalendarSchedule &schedule);
// The attendees' display texts joined by "、"; empty without attendees.
QString scheduleAttendeeLine(const CalendarSchedule &schedule);
// The warning about external sync: pending (1) or failed (2); none otherwise.
std::optional<QString> scheduleSyncNotice(const S &s, int pendingSyncStatus);

// Which cards the detail shows and what each is given, from the page's state.
struct ScheduleDetailPlan {
    std::optional<QString> syncNotice;
    QString locationText;
    bool showAiAdvice = false;
    bool aiCanGenerate = false; // the card gets a generate action
    bool showMeetingBrief = false;
    std::optional<CalendarMeetingBrief> brief; // given to the brief card
    std::optional<CalendarFocusDeep> focusDeep; // given to the brief and resources cards
    bool briefReloadable = false; // the brief card gets a reload action
    bool showResources = false;
    int resourceCount = 0;
    QList<CalendarLinkedTask> relatedTasks; // empty hides the tasks card
    QString notes; // empty hides the notes card
    bool showDelete = false;
};
ScheduleDetailPlan planScheduleDetail(const S &s, const CalendarSchedule &schedule,
                                      const std::optional<CalendarFocusDeep> &focusDeep, bool deepLoading,
                                      bool generatingAi);

// The count that gates the resources card: attachments, the meeting URL, the
// meeting link and, with a deep preparation, its material meetings and files.
int scheduleResourceCount(const CalendarSchedule &schedule, const std::optional<CalendarFocusDeep> &focusDeep);

// A schedule that can no longer be shown: status 3 or deleted.
bool calendarScheduleUnavailable(const CalendarSchedule &schedule);

} // namespace nolk
