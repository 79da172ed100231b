/*
 * Derives the calendar-account state and the verdicts that feed it. copyWith makes each new state
 * from the old one and a set of optional changes, the connected checks combine a provider's status
 * with its two flags, and the calendar_sync helpers judge lists and results without touching any
 * state. The only data shared across the process is the flag for the system calendar, which is
 * kept outside CalendarSyncState.
 */
#include "app/services/calendar_sync/calendar_sync_state.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

bool g_calendarShowSystemSync = false;

// Only an absent optional keeps the field: false, idle or an empty list is a given value and
// overwrites.
template<typename T>
void takeIfGiven(T &field, const std::optional<T> &given)
{
    if (given)
        field = *given;
}

// authorized and syncFailed count as connected whatever the flags say, so a failed sync does not
// look like a lost account. Every other status, expired included, needs both flags.
bool providerConnected(CalendarProviderAuthStatus status, bool enabled, bool permission)
{
    if (status == CalendarProviderAuthStatus::authorized || status == CalendarProviderAuthStatus::syncFailed)
        return true;
    return enabled && permission;
}

} // namespace

QString calendarSyncProviderWireName(CalendarSyncProvider provider)
{
    switch (provider) {
    case CalendarSyncProvider::system: return u"icloud"_s;
    case CalendarSyncProvider::google: return u"google"_s;
    case CalendarSyncProvider::outlook: return u"outlook"_s;
    }
    return {};
}

QList<CalendarSyncProvider> supportedCalendarSyncProviders()
{
    return {CalendarSyncProvider::system, CalendarSyncProvider::google, CalendarSyncProvider::outlook};
}

bool calendarShowSystemSync()
{
    return g_calendarShowSystemSync;
}

void setCalendarShowSystemSync(bool show)
{
    g_calendarShowSystemSync = show;
}

CalendarSyncState CalendarSyncState::copyWith(const Changes &c) const
{
    CalendarSyncState next = *this;
    takeIfGiven(next.ready, c.ready);
    takeIfGiven(next.systemEnabled, c.systemEnabled);
    takeIfGiven(next.systemPermission, c.systemPermission);
    takeIfGiven(next.googleEnabled, c.googleEnabled);
    takeIfGiven(next.googlePermission, c.googlePermission);
    takeIfGiven(next.outlookEnabled, c.outlookEnabled);
    takeIfGiven(next.outlookPermission, c.outlookPermission);
    takeIfGiven(next.systemStatus, c.systemStatus);
    takeIfGiven(next.googleStatus, c.googleStatus);
    takeIfGiven(next.outlookStatus, c.outlookStatus);
    takeIfGiven(next.systemDisconnecting, c.systemDisconnecting);
    takeIfGiven(next.googleDisconnecting, c.googleDisconnecting);
    takeIfGiven(next.outlookDisconnecting, c.outlookDisconnecting);
    takeIfGiven(next.outlookSyncingSelection, c.outlookSyncingSelection);
    takeIfGiven(next.systemSyncingSelection, c.systemSyncingSelection);
    takeIfGiven(next.outlookCalendars, c.outlookCalendars);
    takeIfGiven(next.googleCalendars, c.googleCalendars);
    takeIfGiven(next.systemCalendars, c.systemCalendars);
    takeIfGiven(next.googleSyncingSelection, c.googleSyncingSelection);
    // The clear flag wins over an address given in the same change.
    if (c.clearGoogleEmail)
        next.googleEmail.reset();
    else if (c.googleEmail)
        next.googleEmail = c.googleEmail;
    if (c.clearOutlookEmail)
        next.outlookEmail.reset();
    else if (c.outlookEmail)
        next.outlookEmail = c.outlookEmail;
    if (c.clearMessage)
        next.lastMessage.reset();
    else if (c.lastMessage)
        next.lastMessage = c.lastMessage;
    // Clearing ignores a kind or provider given alongside and returns before the comparison below,
    // so the acknowledgement keeps its value unless the change sets it.
    if (c.clearRecovery) {
        next.recoveryKind = CalendarSyncRecoveryKind::none;
        next.recoveryProvider.reset();
        takeIfGiven(next.recoveryToastAcknowledged, c.recoveryToastAcknowledged);
        return next;
    }
    // Compared with the old state; a provider given where none was set counts as new. After an
    // acknowledged expired hint for google, expired for outlook is new, while expired for google
    // again is not.
    const bool newKind = c.recoveryKind && *c.recoveryKind != recoveryKind;
    const bool newProvider = c.recoveryProvider && c.recoveryProvider != recoveryProvider;
    takeIfGiven(next.recoveryKind, c.recoveryKind);
    if (c.recoveryProvider)
        next.recoveryProvider = c.recoveryProvider;
    // A new hint starts unacknowledged even when the same change carries an acknowledgement.
    if (newKind || newProvider)
        next.recoveryToastAcknowledged = false;
    else
        takeIfGiven(next.recoveryToastAcknowledged, c.recoveryToastAcknowledged);
    return next;
}

bool CalendarSyncState::systemConnected() const
{
    return providerConnected(systemStatus, systemEnabled, systemPermission);
}

bool CalendarSyncState::googleConnected() const
{
    return providerConnected(googleStatus, googleEnabled, googlePermission);
}

bool CalendarSyncState::outlookConnected() const
{
    return providerConnected(outlookStatus, outlookEnabled, outlookPermission);
}

namespace calendar_sync {

bool calendarsHaveSyncError(const std::optional<QList<ExternalCalendarInfo>> &calendars)
{
    if (!calendars)
        return false;
    for (const ExternalCalendarInfo &calendar : *calendars) {
        if (calendar.selected && calendar.hasSyncError())
            return true;
    }
    return false;
}

std::optional<QString> firstAccountEmail(const std::optional<QList<ExternalCalendarInfo>> &calendars)
{
    if (!calendars)
        return std::nullopt;
    for (const ExternalCalendarInfo &calendar : *calendars) {
        // An address of spaces only becomes empty here and is passed over.
        const QString email = calendar.accountEmail.value_or(QString()).trimmed();
        if (!email.isEmpty())
            return email;
    }
    return std::nullopt;
}

QList<SystemCalendarListItem> mergeSystemCalendarSelection(const QList<SystemCalendarListItem> &listed,
                                                           const QList<SystemCalendarListItem> &previous)
{
    // Empty means there is no earlier choice to carry over. A non-empty list with nothing selected
    // is a choice, and deselects every listed calendar.
    if (previous.isEmpty())
        return listed;
    QSet<QString> selectedIds;
    for (const SystemCalendarListItem &calendar : previous) {
        if (calendar.selected)
            selectedIds.insert(calendar.id);
    }
    QList<SystemCalendarListItem> merged;
    merged.reserve(listed.size());
    // With A selected and B not before, a listing of B and C gives both deselected: A is dropped,
    // and C, being unknown, does not keep the host's flag.
    for (const SystemCalendarListItem &calendar : listed)
        merged.append(calendar.copyWith(selectedIds.contains(calendar.id)));
    return merged;
}

bool reportsBound(const CalendarSyncActionResult &result)
{
    // The type is checked because toBool() would also turn a number such as 1 into true.
    return result.success && result.resContent.typeId() == QMetaType::Bool && result.resContent.toBool();
}

CalendarProviderAuthStatus failureStatusFromResult(const CalendarSyncActionResult &result)
{
    // A result that is neither expired nor failed falls through to the message.
    if (result.resContent.metaType() == QMetaType::fromType<CalendarOAuthResult>()) {
        const CalendarOAuthResult settled = result.resContent.value<CalendarOAuthResult>();
        if (settled.isExpired())
            return CalendarProviderAuthStatus::expired;
        if (settled.isFailed())
            return CalendarProviderAuthStatus::failed;
    }
    const QString message = result.resMessage.value_or(QString()).toLower();
    // A substring match on the lower-cased text, so "Token Expired" gives expired; a missing
    // message gives failed.
    if (message.contains(u"过期"_s) || message.contains(u"expired"_s))
        return CalendarProviderAuthStatus::expired;
    return CalendarProviderAuthStatus::failed;
}

} // namespace calendar_sync

} // namespace nolk
