#pragma once

#include "app/models/calendar/calendar_sync_models.h"
#include "app/models/calendar/system_calendar_list_item.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

enum class CalendarSyncProvider { system, google, outlook };

// "icloud" for the system calendar: the name in request paths and control keys.
QString calendarSyncProviderWireName(CalendarSyncProvider provider);
QList<CalendarSyncProvider> supportedCalendarSyncProviders();

// Which recovery hint the settings page offers for the hint's provider.
enum class CalendarSyncRecoveryKind { none, authFailed, expired, syncFailed };

// Whether agenda requests ask for the events synced from the system calendar
// ("isShowSysSync"); only the sync notifier writes it.
bool calendarShowSystemSync();
void setCalendarShowSystemSync(bool show);

// The calendar-account state of the signed-in user. Optional fields can only
// be emptied through their clear flags: an absent argument keeps the value.
struct CalendarSyncState {
    bool ready = false;
    bool systemEnabled = false;
    bool systemPermission = false;
    bool googleEnabled = false;
    bool googlePermission = false;
    bool outlookEnabled = false;
    bool outlookPermission = false;
    CalendarProviderAuthStatus systemStatus = CalendarProviderAuthStatus::idle;
    CalendarProviderAuthStatus googleStatus = CalendarProviderAuthStatus::idle;
    CalendarProviderAuthStatus outlookStatus = CalendarProviderAuthStatus::idle;
    bool systemDisconnecting = false;
    bool googleDisconnecting = false;
    bool outlookDisconnecting = false;
    bool outlookSyncingSelection = false;
    bool systemSyncingSelection = false;
    QList<ExternalCalendarInfo> outlookCalendars;
    QList<ExternalCalendarInfo> googleCalendars;
    QList<SystemCalendarListItem> systemCalendars;
    bool googleSyncingSelection = false;
    std::optional<QString> googleEmail;
    std::optional<QString> outlookEmail;
    // A message key between double underscores, or the backend's text.
    std::optional<QString> lastMessage;
    CalendarSyncRecoveryKind recoveryKind = CalendarSyncRecoveryKind::none;
    std::optional<CalendarSyncProvider> recoveryProvider;
    bool recoveryToastAcknowledged = false;

    // One optional argument per field, and the clear flags.
    struct Changes {
        std::optional<bool> ready;
        std::optional<bool> systemEnabled;
        std::optional<bool> systemPermission;
        std::optional<bool> googleEnabled;
        std::optional<bool> googlePermission;
        std::optional<bool> outlookEnabled;
        std::optional<bool> outlookPermission;
        std::optional<CalendarProviderAuthStatus> systemStatus;
        std::optional<CalendarProviderAuthStatus> googleStatus;
        std::optional<CalendarProviderAuthStatus> outlookStatus;
        std::optional<bool> systemDisconnecting;
        std::optional<bool> googleDisconnecting;
        std::optional<bool> outlookDisconnecting;
        std::optional<bool> outlookSyncingSelection;
        std::optional<bool> systemSyncingSelection;
        std::optional<QList<ExternalCalendarInfo>> outlookCalendars;
        std::optional<QList<ExternalCalendarInfo>> googleCalendars;
        std::optional<QList<SystemCalendarListItem>> systemCalendars;
        std::optional<bool> googleSyncingSelection;
        std::optional<QString> googleEmail;
        std::optional<QString> outlookEmail;
        std::optional<QString> lastMessage;
        std::optional<CalendarSyncRecoveryKind> recoveryKind;
        std::optional<CalendarSyncProvider> recoveryProvider;
        std::optional<bool> recoveryToastAcknowledged;
        bool clearGoogleEmail = false;
        bool clearOutlookEmail = false;
        bool clearMessage = false;
        bool clearRecovery = false;
    };

    // A hint is shown again only for a new kind or a new provider.
    CalendarSyncState copyWith(const Changes &changes) const;

    bool systemConnected() const;
    bool googleConnected() const;
    bool outlookConnected() const;
};

// Pure helpers of the notifier, kept apart so that they can be tested alone.
namespace calendar_sync {

// False for an empty list; else whether a selected calendar reports an error.
bool calendarsHaveSyncError(const std::optional<QList<ExternalCalendarInfo>> &calendars);
// The first non-empty account e-mail, trimmed.
std::optional<QString> firstAccountEmail(const std::optional<QList<ExternalCalendarInfo>> &calendars);
// The listed calendars in their order, selected by the ids selected before;
// with nothing before, the host's own flags.
QList<SystemCalendarListItem> mergeSystemCalendarSelection(const QList<SystemCalendarListItem> &listed,
                                                           const QList<SystemCalendarListItem> &previous);
// A status request's answer: ok and true.
bool reportsBound(const CalendarSyncActionResult &result);
// expired or failed, from a settled OAuth result or else the message.
CalendarProviderAuthStatus failureStatusFromResult(const CalendarSyncActionResult &result);

} // namespace calendar_sync

} // namespace nolk
