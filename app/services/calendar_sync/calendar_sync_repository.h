#pragma once

#include "app/models/calendar/calendar_sync_models.h"
#include "app/models/calendar/system_calendar_list_item.h"
#include "app/models/calendar/system_calendar_sync_models.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class DesktopCalendarDeviceId;

// The client of the backend's calendar-account endpoints: connections, the
// Google and Outlook OAuth steps, external calendars and their selection,
// server-side sync and account management, the system calendars'
// registration and the upload of their events. Every request carries the
// environment region; nothing raises: readers give nothing, actions a result
// with a message key. Each call answers for whoever is signed in when it
// starts; the repository may go while a call runs.
class CalendarSyncRepository {
public:
    static constexpr QStringView kPathPrefix = u"/pellax-focus/api/v2/schedule";
    static constexpr QStringView kAnalyticsEvent = u"system_calendar_sync";

    explicit CalendarSyncRepository(std::shared_ptr<AuthService> auth, DesktopCalendarDeviceId *deviceIds = nullptr);
    virtual ~CalendarSyncRepository() = default;

    [[nodiscard]] QCoro::Task<std::optional<CalendarConnectionsSnapshot>> fetchCalendarConnections() const;
    // ok with a CalendarOAuthStart.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> createExternalCalendarAuthUrl(QString provider,
                                                                                      QString scheme) const;
    [[nodiscard]] QCoro::Task<std::optional<CalendarOAuthResult>>
    fetchExternalCalendarOAuthResult(QString provider, QString requestId) const;
    [[nodiscard]] QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listExternalCalendars(QString provider) const;
    // ok with the new QList<ExternalCalendarInfo>, or with nothing.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> saveExternalCalendarSelection(QStringList calendarIds,
                                                                                      QString provider) const;
    // Outlook: ok with the number of synced rules.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> syncExternalCalendar() const;
    // ok with the reply's content as it came.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> syncGoogleCalendar() const;
    // `type` 1 asks whether the account is bound, 2 unbinds it; ok with a boolean.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> manageExternalCalendar(int type) const;
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> manageGoogleCalendar(int type) const;
    // Registers the selected system calendars (none when `isSync` is false).
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult>
    selectSyncSystemCalendar(bool isSync, QList<SystemCalendarListItem> calendars = {}) const;
    // The backend's answer to an upload; an empty one for an answer without content.
    [[nodiscard]] virtual QCoro::Task<std::optional<SystemCalendarSyncResult>>
    calendarSysSync(SystemCalendarSyncPayload payload) const;
    // The host's device id, else "desktop-" and the user id (or "unknown").
    [[nodiscard]] QCoro::Task<QString> resolveDeviceId() const;

    // A path segment: trimmed, lower-cased and percent-encoded.
    static QString providerSegment(const QString &provider);

private:
    std::shared_ptr<AuthService> m_auth;
    DesktopCalendarDeviceId *m_deviceIds;
};

} // namespace nolk
