#pragma once

#include "app/services/calendar/calendar_agenda.h"
#include "app/services/calendar/calendar_entry_draft.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;

// A recorded meeting the entry form offers to link.
struct CalendarMeetingReference {
    QString meetingId;
    QString meetingTitle;

    static CalendarMeetingReference fromJson(const QJsonObject &json);

    friend bool operator==(const CalendarMeetingReference &, const CalendarMeetingReference &) = default;
};

// The answer of a create, update or delete; an error or a validation error means failure.
struct CalendarActionResult {
    bool ok = false;
    std::optional<QString> errorMessage;
    std::optional<CalendarEntryValidationError> validationError;
    std::optional<QString> createdId;
    QJsonValue content; // resContent of a successful update or delete

    // The validation error in the user's language, else the error message.
    std::optional<QString> localizedErrorMessage() const;
};

struct CalendarScheduleResult {
    std::optional<CalendarSchedule> schedule;
    std::optional<QString> errorMessage;
};

struct CalendarFocusDeepResult {
    std::optional<CalendarFocusDeep> focusDeep;
    std::optional<QString> errorMessage;
};

struct CalendarAttachmentUploadResult {
    std::optional<CalendarDraftAttachment> attachment;
    std::optional<QString> errorMessage;
};

struct CalendarLocationsResult {
    QList<CalendarLocationInfo> locations; // empty on failure
    std::optional<QString> errorMessage;
};

struct CalendarMeetingReferencesResult {
    QList<CalendarMeetingReference> references; // empty on failure
    std::optional<QString> errorMessage;
};

struct CalendarPreferenceResult {
    std::optional<CalendarSchedulePreference> preference;
    std::optional<QString> errorMessage;
};

// How the calendar page and the entry editor reach the schedule endpoints.
// Nothing fails: every failure comes back inside its result.
class CalendarRepository {
public:
    virtual ~CalendarRepository() = default;

    [[nodiscard]] virtual QCoro::Task<CalendarAgendaResult> fetchDaily(QDateTime date) const = 0;
    // weekStart: the Sunday that begins a backend week.
    [[nodiscard]] virtual QCoro::Task<CalendarAgendaResult> fetchWeekly(QDateTime weekStart) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarAgendaResult> fetchMonthView(int month, int year) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarAgendaResult> fetchYearView(int year) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarScheduleResult> fetchScheduleDetail(QString scheduleId) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarActionResult> createSchedule(CalendarEntryDraft draft) const = 0;
    // modifyType and deleteType: 1 this occurrence, 2 this and the following, 3 the whole series.
    [[nodiscard]] virtual QCoro::Task<CalendarActionResult>
    updateSchedule(CalendarEntryDraft draft, int modifyType, QString scheduleId, QString scheduleRuleId) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarActionResult> deleteSchedule(int deleteType, QString scheduleId,
                                                                           QString scheduleRuleId) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarFocusDeepResult> fetchFocusDeep(QString scheduleId) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarScheduleResult> triggerAiSuggestion(QString scheduleId) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarAttachmentUploadResult>
    uploadScheduleAttachment(QString mimeType, QString fileName, QString localPath, qint64 size,
                             std::function<void(double fraction)> onProgress) const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarLocationsResult> fetchRecentLocations() const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarMeetingReferencesResult> fetchMeetingReferences() const = 0;
    [[nodiscard]] virtual QCoro::Task<CalendarPreferenceResult> fetchSchedulePreference() const = 0;
    // firstWeekday an ISO weekday (7 Sunday); what is not given is not sent.
    [[nodiscard]] virtual QCoro::Task<CalendarPreferenceResult>
    updateSchedulePreference(std::optional<int> firstWeekday, std::optional<bool> showLunarCalendar) const = 0;
};

// The client of the focus backend's schedule endpoints. It keeps no state
// but its auth service, whose session it reads at each call, and caches
// nothing; each user builds its own.
class CalendarService final : public CalendarRepository {
public:
    static constexpr QStringView kBasePath = u"/pellax-focus/api";
    static constexpr QStringView kDailyPath = u"/pellax-focus/api/v1/schedules/";
    static constexpr QStringView kWeeklyPath = u"/pellax-focus/api/v1/schedule/weekly/";
    static constexpr QStringView kMonthViewPath = u"/pellax-focus/api/v3/focus/schedule/month-view/";
    static constexpr QStringView kYearViewPath = u"/pellax-focus/api/v3/focus/schedule/year-view/";
    static constexpr QStringView kDetailPath = u"/pellax-focus/api/v1/schedule/";
    static constexpr QStringView kSchedulePath = u"/pellax-focus/api/v2/schedule/";
    static constexpr QStringView kAiSuggestionPath = u"/pellax-focus/api/v1/schedule/ai-suggestion/";
    static constexpr QStringView kFocusDeepPath = u"/pellax-focus/api/v3/focus/deep/";
    static constexpr QStringView kRecentLocationsPath = u"/pellax-focus/api/v2/schedule/map";
    static constexpr QStringView kPreferencePath = u"/pellax-focus/api/v3/focus/schedule/preference/";
    static constexpr QStringView kMeetingListPath = u"/pellax-meeting/v0/meeting/list";
    static constexpr QStringView kAttachmentPrefix = u"pellax/vaxo/schedule";

    static constexpr QStringView kCreatedEvent = u"calendar_schedule_created";
    static constexpr QStringView kUpdatedEvent = u"calendar_schedule_updated";
    static constexpr QStringView kDeletedEvent = u"calendar_schedule_deleted";

    explicit CalendarService(std::shared_ptr<AuthService> authService);

    [[nodiscard]] QCoro::Task<CalendarAgendaResult> fetchDaily(QDateTime date) const override;
    [[nodiscard]] QCoro::Task<CalendarAgendaResult> fetchWeekly(QDateTime weekStart) const override;
    [[nodiscard]] QCoro::Task<CalendarAgendaResult> fetchMonthView(int month, int year) const override;
    [[nodiscard]] QCoro::Task<CalendarAgendaResult> fetchYearView(int year) const override;
    [[nodiscard]] QCoro::Task<CalendarScheduleResult> fetchScheduleDetail(QString scheduleId) const override;
    [[nodiscard]] QCoro::Task<CalendarActionResult> createSchedule(CalendarEntryDraft draft) const override;
    // A modifyType outside 1..3 changes this occurrence only.
    [[nodiscard]] QCoro::Task<CalendarActionResult>
    updateSchedule(CalendarEntryDraft draft, int modifyType, QString scheduleId, QString scheduleRuleId) const override;
    // A deleteType outside 1..3 is refused without a request: guessing a
    // scope could delete a whole series.
    [[nodiscard]] QCoro::Task<CalendarActionResult> deleteSchedule(int deleteType, QString scheduleId,
                                                                   QString scheduleRuleId) const override;
    [[nodiscard]] QCoro::Task<CalendarFocusDeepResult> fetchFocusDeep(QString scheduleId) const override;
    [[nodiscard]] QCoro::Task<CalendarScheduleResult> triggerAiSuggestion(QString scheduleId) const override;
    [[nodiscard]] QCoro::Task<CalendarAttachmentUploadResult>
    uploadScheduleAttachment(QString mimeType, QString fileName, QString localPath, qint64 size,
                             std::function<void(double fraction)> onProgress) const override;
    [[nodiscard]] QCoro::Task<CalendarLocationsResult> fetchRecentLocations() const override;
    [[nodiscard]] QCoro::Task<CalendarMeetingReferencesResult> fetchMeetingReferences() const override;
    [[nodiscard]] QCoro::Task<CalendarPreferenceResult> fetchSchedulePreference() const override;
    [[nodiscard]] QCoro::Task<CalendarPreferenceResult>
    updateSchedulePreference(std::optional<int> firstWeekday, std::optional<bool> showLunarCalendar) const override;

    // None for a success: HTTP 200 and a resCode of exactly "OK" ("200" and
    // "ok" are refusals here). Else the trimmed resMessage, or the fallback.
    static std::optional<QString> responseError(int httpStatus, const QJsonObject &envelope, const QString &fallback);
    // One path segment, "/" encoded too, so that an id never names another
    // path; none for "", "." and "..", which would name the parent or the
    // endpoint itself (a "%2E" is read as "." again on the way).
    static std::optional<QString> pathSegment(const QString &text);

private:
    std::optional<QString> userId() const;

    std::shared_ptr<AuthService> m_authService;
};

} // namespace nolk
