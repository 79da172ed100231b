#pragma once

#include "app/services/calendar_sync/calendar_sync_state.h"
#include "app/services/calendar_sync/system_calendar_push_service.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/state/notifier_provider.h"

#include <QtCore/QMetaObject>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace nolk {

class AuthService;
class CalendarSyncRepository;
class DesktopGoogleCalendarAuthService;
class DesktopOutlookCalendarOAuthService;
class SignalLatch;

// The only writer of the signed-in user's calendar-account state. Every change
// is one copyWith on the present state, published at once; a reconcile pass
// publishes once at its end, carrying over only the fields it computed.
class CalendarSyncNotifier final : public Notifier<CalendarSyncState> {
public:
    CalendarSyncNotifier();
    ~CalendarSyncNotifier() override;

    CalendarSyncState build(Ref &ref) override;

    // Single flight: a call during a pass shares it, and the pass keeps the
    // includeSync it started with.
    [[nodiscard]] QCoro::Task<> reconcile(bool includeSync = false);
    void onAppLifecycleChanged(AppLifecycleState lifecycle);
    [[nodiscard]] QCoro::Task<std::optional<SystemCalendarPushResult>> pushSystemCalendarIfEnabled();
    [[nodiscard]] QCoro::Task<bool> syncForPullRefresh(std::function<QCoro::Task<>()> reloadAgenda);
    // None when nothing was synced.
    [[nodiscard]] QCoro::Task<std::optional<bool>> syncConnectedCalendarsAfterSave();
    [[nodiscard]] QCoro::Task<> silentResyncFromPush(QString provider);
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> syncGoogleCalendarNow();
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> syncOutlookCalendarNow();
    // None when the host's listing failed.
    [[nodiscard]] QCoro::Task<std::optional<QList<SystemCalendarListItem>>> refreshSystemCalendars();

    void acknowledgeRecoveryToast();
    void clearRecovery();
    void clearMessage();
    void clearStaleSelectionSyncingFlags();
    void clearSystemSelectionSyncing();
    void clearOutlookSelectionSyncing();
    void clearGoogleSelectionSyncing();
    void cancelPendingAuthorization();

    [[nodiscard]] QCoro::Task<> connect(CalendarSyncProvider provider);
    [[nodiscard]] QCoro::Task<> disconnect(CalendarSyncProvider provider);
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> completeGoogleSelection(QStringList calendarIds,
                                                                                QList<ExternalCalendarInfo> calendars);
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> completeOutlookSelection(QStringList calendarIds,
                                                                                 QList<ExternalCalendarInfo> calendars);
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult>
    completeExternalCalendarSelection(QStringList calendarIds, QList<ExternalCalendarInfo> calendars,
                                      CalendarSyncProvider provider);
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult>
    completeSystemSelection(QList<SystemCalendarListItem> calendars);
    void cancelSystemSelection();
    [[nodiscard]] QCoro::Task<std::optional<QList<SystemCalendarListItem>>> ensureSystemCalendarsListed();
    [[nodiscard]] QCoro::Task<std::optional<QList<ExternalCalendarInfo>>>
    refreshExternalCalendars(CalendarSyncProvider provider);

    // Whether an authorisation of the provider runs now.
    bool isAuthorizing(CalendarSyncProvider provider) const;

    // The state a pass carries over onto the newest one: only the fields the
    // pass computed, and nothing of a provider whose disconnect or selection
    // save started or ended meanwhile.
    static CalendarSyncState mergeReconciled(const CalendarSyncState &base, const CalendarSyncState &computed,
                                             const CalendarSyncState &newest);

    struct Life;

private:
    using Changes = CalendarSyncState::Changes;
    void update(const Changes &changes);
    void bindProtocolBridge();
    void nudgeOnUrl(const QUrl &url);
    void cancelActiveOAuth();
    [[nodiscard]] QCoro::Task<> reconcileImpl(bool includeSync);
    [[nodiscard]] QCoro::Task<> persist(CalendarSyncState state,
                                        std::optional<QList<SystemCalendarListItem>> calendars = std::nullopt);
    std::optional<QString> userId() const;
    [[nodiscard]] QCoro::Task<> openGoogleSelectionAfterAuth();
    [[nodiscard]] QCoro::Task<> openOutlookSelectionAfterAuth();
    [[nodiscard]] QCoro::Task<> disconnectExternal(CalendarSyncProvider provider);
    [[nodiscard]] QCoro::Task<> disconnectSystem();
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> syncNow(CalendarSyncProvider provider);
    void invalidateAgenda();
    void spawnReconcile(bool includeSync);

    std::shared_ptr<Life> m_life;
    std::shared_ptr<AuthService> m_auth;
    std::shared_ptr<CalendarSyncRepository> m_repository;
    std::unique_ptr<DesktopGoogleCalendarAuthService> m_googlePoller;
    std::unique_ptr<DesktopOutlookCalendarOAuthService> m_outlookPoller;
    DesktopGoogleCalendarAuthService *m_activeGooglePoller = nullptr;
    DesktopOutlookCalendarOAuthService *m_activeOutlookPoller = nullptr;
    QMetaObject::Connection m_protocolSubscription;
    std::shared_ptr<SignalLatch> m_reconcileDone; // set while a pass runs
    bool m_reconcileIncludeSync = false;
};

extern const NotifierProvider<CalendarSyncNotifier> calendarSyncProvider;

} // namespace nolk
