/*
 * Moves the main window between signed in and signed out and runs the work around such a change. A
 * transition awaits the auth service and the header cache, publishes a whole new state, then
 * queues the invalidation or refresh of per-user holders behind its delivery. Sign-out first
 * unbinds push, clears the silent-push bus and deletes the user's disk cache, and after that drops
 * the session. The notifier's coroutines take a guard before their first await and test it on
 * resuming, before they touch the notifier again. Push, offline audio and unbuilt subsystems are
 * reached through replaceable hooks.
 */
#include "app/providers/auth_state_provider.h"

#include "app/common/environment/app_constant.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_guard.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/chat/chat_model_catalog_provider.h"
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"
#include "app/providers/connector_providers.h"
#include "app/providers/local_data_cache_provider.h"
#include "app/providers/meeting/meeting_detail_notifier.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/services/analytics/desktop_analytics_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_sts_credentials.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QVariantMap>

using namespace Qt::StringLiterals;

namespace nolk {

const NotifierProvider<AuthStateNotifier> authStateProvider {QStringLiteral("authStateProvider")};

namespace {

constexpr QStringView kAuthStateTag = u"AuthState";

QString authStateFlagText(bool flag)
{
    return flag ? u"true"_s : u"false"_s;
}

// Runs after the change just made has reached every watcher: the container
// delivers it on the next turn, and this is queued behind that delivery.
void authStateQueueMicrotask(const Ref &ref, std::function<void()> work)
{
    // The container is also the context object, so Qt discards the queued work if the container is
    // destroyed first. With no container the work is dropped.
    if (ProviderContainer *container = ref.container())
        QMetaObject::invokeMethod(container, std::move(work), Qt::QueuedConnection);
}

// Invalidates holders of other subsystems.
void authStateNeighbours(const Ref &ref, std::initializer_list<seam::NeighbourHolder> holders)
{
    ProviderContainer *container = ref.container();
    if (!container)
        return;
    // Holders are invalidated in list order, and the hook is looked up anew for each, so a
    // replaced hook takes effect at once.
    for (const seam::NeighbourHolder holder : holders)
        seam::AppStateNeighbourServices::current().invalidateHolder(*container, holder);
}

// The user's per-user holders go; the next watcher loads them for whoever is signed in.
void authStateInvalidateAccountHolders(const Ref &ref)
{
    // The list invalidation covers neither the profile summary nor billing, so both follow here.
    invalidateListDataProviders(ref);
    ref.invalidate(userProfileSummaryProvider);
    invalidateBillingCaches(ref);
}

// Takes the Ref by value, so the coroutine frame keeps its own copy after the queued lambda that
// started it is gone. Holders are invalidated before the refresh, which then does not build on an
// earlier user's data.
QCoro::Task<> authStateSignedInRefresh(Ref ref)
{
    authStateInvalidateAccountHolders(ref);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<> refreshing = seam::AppStateSessionServices::current().refreshSignedInAccountState(ref);
    co_await std::move(refreshing);
}

} // namespace

QCoro::Task<> refreshSignedInAccountState(Ref ref)
{
    authStateNeighbours(ref, {seam::NeighbourHolder::accountSettings, seam::NeighbourHolder::profileSettings});
    // A QPointer turns null when the container is destroyed, so the test after each await catches
    // a deleted container as well as one that is ending.
    const QPointer<ProviderContainer> container = ref.container();
    if (!container)
        co_return;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<> status = container->notifier(subscriptionStatusProvider)->refreshSilently();
    co_await std::move(status);
    if (!container || container->isEnding())
        co_return;
    QCoro::Task<> usage = container->notifier(usageSummaryProvider)->refreshSilently();
    co_await std::move(usage);
    if (!container || container->isEnding())
        co_return;
    // Spawned rather than awaited, so a slow profile request does not hold up the model catalogue.
    spawn(kAuthStateTag, u"profile summary refresh"_s,
          container->notifier(userProfileSummaryProvider)->refreshIfChanged());
    QCoro::Task<> catalog = container->notifier(chatModelCatalogProvider)->refreshSilently();
    co_await std::move(catalog);
    if (!container || container->isEnding())
        co_return;
    spawn(kAuthStateTag, u"private cloud capacity refresh"_s,
          container->notifier(privateCloudCapacityProvider)->refreshSilently());
}

QString authStatusName(AuthStatus status)
{
    // With no default case a compiler can warn when a status is added; the empty text below covers
    // a value outside the enumerators.
    switch (status) {
    case AuthStatus::unknown: return u"unknown"_s;
    case AuthStatus::signedIn: return u"signedIn"_s;
    case AuthStatus::signedOut: return u"signedOut"_s;
    }
    return {};
}

AuthSessionIdentity watchAuthSessionIdentity(Ref &ref)
{
    // Selecting the pair hides changes of status alone. Going from the initial state to signed out
    // in environment E turns (none, none) into (none, E) and rebuilds the watcher; publishing the
    // same user in E twice does not.
    return ref.watchSelect(authStateProvider, [](const AuthState &state) {
        return AuthSessionIdentity {state.userId, state.environment};
    });
}

QCoro::Task<Result<void, QString>> clearLocalDataCachesForUser(Ref ref, QString userId)
{
    const QString trimmed = userId.trimmed();
    // An id of blanks trims to empty and counts as success, so a sign-out without a known user is
    // not reported as a cache failure.
    if (trimmed.isEmpty())
        co_return Result<void, QString>::success();
    const std::shared_ptr<LocalDataCache> cache = ref.read(localDataCacheProvider);
    // The callers in this file log this failure and carry on.
    if (!cache)
        co_return Result<void, QString>::failure(u"no data cache"_s);
    QCoro::Task<Result<void, QString>> clearing = cache->clearUser(trimmed);
    co_return co_await std::move(clearing);
}

void invalidateListDataProviders(const Ref &ref)
{
    ref.invalidate(meetingListFirstPageProvider);
    ref.invalidate(messageCenterFirstPageProvider);
    ref.invalidate(sidebarConversationsFirstPageProvider);
    authStateNeighbours(ref, {seam::NeighbourHolder::calendarAgenda, seam::NeighbourHolder::calendarSync});
    ref.invalidate(modelSettingsProvider);
    ref.invalidate(chatModelCatalogProvider);
    authStateNeighbours(ref, {seam::NeighbourHolder::chatMessagesFirstPage});
    ref.invalidate(meetingDetailProvider);
    ref.invalidate(connectorAppsProvider);
    if (ProviderContainer *container = ref.container()) {
        if (auto *focus = container->notifier(connectorFocusAppCodeProvider))
            focus->setState(std::nullopt);
    }
}

std::shared_ptr<AuthService> AuthStateNotifier::authService() const
{
    return ref().read(authServiceProvider);
}

// Reads the auth service's session, not the published state. The two can differ: during a restore
// the session may exist while the state is still unknown.
std::optional<QString> AuthStateNotifier::sessionUserId() const
{
    const std::shared_ptr<AuthService> auth = authService();
    if (!auth || !auth->session())
        return std::nullopt;
    return auth->session()->userId;
}

AppEnvironment AuthStateNotifier::currentEnvironment() const
{
    const std::shared_ptr<AuthService> auth = authService();
    // The service's own client decides while there is a service; the persisted name is the
    // fallback.
    return auth ? auth->api().environment : AppEnvironment::fromName(AppConstant::persistedEnv());
}

void AuthStateNotifier::publish(AuthStatus status, std::optional<QString> userId, AppEnvironment environment)
{
    // A sign-in after a sign-out opens the user's disk cache to writes again.
    if (status == AuthStatus::signedIn && userId) {
        // Done before the state is set, so a watcher that rebuilds for the new user finds the
        // cache already open.
        if (const std::shared_ptr<LocalDataCache> cache = ref().read(localDataCacheProvider))
            cache->beginSession(*userId);
    }
    // The id is dropped for every status but signedIn, which keeps a signed-out state free of a
    // user.
    setState(AuthState {status, status == AuthStatus::signedIn ? std::move(userId) : std::nullopt, environment});
}

void AuthStateNotifier::pushBinding()
{
    seam::AppStateSessionServices::current().pushSessionBindingTryBind(authService());
}

void AuthStateNotifier::offlineAudioFlush()
{
    seam::AppStateSessionServices::current().offlineAudioFlushAllPending(authService());
}

void AuthStateNotifier::_saveOrphanDraftOnce()
{
    const QString userId = sessionUserId().value_or(QString()).trimmed();
    // Without a user the flag stays raised, so a later sign-in still saves the draft. It is
    // lowered before the save starts, so a restore followed by markSignedIn starts one save, not
    // two.
    if (!m_orphanDraftPending || userId.isEmpty())
        return;
    m_orphanDraftPending = false;
    spawn(kAuthStateTag, u"saveOrphanDraft"_s, MeetingService(authService()).saveOrphanDraft());
}

void AuthStateNotifier::_scheduleSignedInSessionRefresh()
{
    // The lambda holds a copy of the Ref and not this, and asks for the container again when it
    // runs, since both may have gone by then.
    const Ref ref = this->ref();
    authStateQueueMicrotask(ref, [ref] {
        if (ref.container())
            spawn(kAuthStateTag, u"signed-in session refresh"_s, authStateSignedInRefresh(ref));
    });
}

// Returns the shell to "home" and forgets the selected conversation and the pending push requests.
// Otherwise the next user's shell could act on ids that belong to the previous one. A holder
// without a notifier is skipped.
void AuthStateNotifier::shellSelectionReset()
{
    const Ref &ref = this->ref();
    if (auto *selected = ref.notifier(selectedConversationIdProvider))
        selected->setState(std::nullopt);
    if (auto *nav = ref.notifier(shellNavIdProvider))
        nav->setState(u"home"_s);
    if (auto *meeting = ref.notifier(pendingPushMeetingIdProvider))
        meeting->setState(std::nullopt);
    if (auto *hotword = ref.notifier(pendingPushOpenHotwordExtractProvider))
        hotword->setState(false);
}

void AuthStateNotifier::queuePostSignOut()
{
    const Ref ref = this->ref();
    // Queued after the signed-out state is published, so holders that rebuild here already see no
    // user.
    authStateQueueMicrotask(ref, [ref] {
        if (!ref.container())
            return;
        invalidateListDataProviders(ref);
        ref.invalidate(userProfileSummaryProvider);
    });
}

QCoro::Task<> AuthStateNotifier::restore()
{
    const Guard guard = ref().guard();
    // Points the client at the persisted environment before the service tries to restore a session
    // with it.
    ApiHttpManager::instance().refreshFromPersistedEnv();
    const std::shared_ptr<AuthService> auth = authService();
    bool restored = false;
    if (auth) {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<bool> restoring = auth->tryRestoreSession();
        restored = co_await std::move(restoring);
        if (!guard)
            co_return;
    }
    // The restore may have persisted another environment.
    ApiHttpManager::instance().refreshFromPersistedEnv();
    // The headers are refreshed before the state is published, because watchers may send requests
    // as soon as they see it.
    QCoro::Task<> headers = ApiHttpManager::refreshHeaderCache();
    co_await std::move(headers);
    if (!guard)
        co_return;
    // The session is tested again although the restore succeeded: it may have been dropped while
    // the headers were refreshed.
    if (restored && auth && auth->session()) {
        Log::info(kAuthStateTag, u"restore → signedIn userId="_s + auth->session()->userId);
        publish(AuthStatus::signedIn, auth->session()->userId, currentEnvironment());
        pushBinding();
        offlineAudioFlush();
        _saveOrphanDraftOnce();
        _scheduleSignedInSessionRefresh();
        co_return;
    }
    Log::info(kAuthStateTag, u"restore → signedOut"_s);
    // Also reached without an auth service, so the state still leaves unknown.
    publish(AuthStatus::signedOut, std::nullopt, currentEnvironment());
}

// Expects the auth service to hold the new session already, as the user id is read from it once
// the headers are ready. Unlike restore, it also resets the shell selection, which may stem from
// an earlier user.
QCoro::Task<> AuthStateNotifier::markSignedIn()
{
    const Guard guard = ref().guard();
    QCoro::Task<> headers = ApiHttpManager::refreshHeaderCache();
    co_await std::move(headers);
    if (!guard)
        co_return;
    publish(AuthStatus::signedIn, sessionUserId(), currentEnvironment());
    pushBinding();
    _saveOrphanDraftOnce();
    offlineAudioFlush();
    shellSelectionReset();
    _scheduleSignedInSessionRefresh();
}

// A success result may still carry the text of a step that failed without stopping the clear. If
// push unbinding fails with "x" and the rest works, the user is signed out and "x" is returned. A
// failure result means the clear stopped early, and the local fallback runs.
QCoro::Task<std::optional<QString>> AuthStateNotifier::signOut()
{
    Log::info(kAuthStateTag, u"signOut userId="_s + sessionUserId().value_or(QString()));
    const Guard guard = ref().guard();
    QString reason = u"AuthState.signOut"_s;
    QCoro::Task<Result<std::optional<QString>, QString>> clearing = _clearSignedInState(true, std::move(reason));
    const Result<std::optional<QString>, QString> cleared = co_await std::move(clearing);
    if (cleared.isSuccess()) {
        std::optional<QString> error = cleared.value();
        co_return error;
    }
    QString error = cleared.error();
    // Without the guard the fallback may not touch the notifier, so the error is just handed back.
    if (!guard)
        co_return error;
    Log::error(kAuthStateTag, u"signOut error (forcing local clear): "_s + error);
    QCoro::Task<> fallback = _signOutFallback(error);
    co_await std::move(fallback);
    co_return error;
}

// Leaves out push unbinding, cache deletion and server logout. It drops the local session, then
// resets the selection, publishes and queues the invalidation as the full clear does.
QCoro::Task<> AuthStateNotifier::_signOutFallback(QString)
{
    // Another change may have finished the sign-out while the failed clear was waiting.
    if (state().status == AuthStatus::signedOut)
        co_return;
    const Guard guard = ref().guard();
    const std::shared_ptr<AuthService> auth = authService();
    if (!auth) {
        Log::error(kAuthStateTag, u"signOut fallback clear failed: no auth service"_s);
        co_return;
    }
    QString reason = u"AuthState.signOut.fallback"_s;
    QCoro::Task<> clearing = auth->clearLocalSession(std::move(reason));
    co_await std::move(clearing);
    if (!guard)
        co_return;
    QCoro::Task<> headers = ApiHttpManager::refreshHeaderCache();
    co_await std::move(headers);
    if (!guard)
        co_return;
    shellSelectionReset();
    publish(AuthStatus::signedOut, std::nullopt, currentEnvironment());
    queuePostSignOut();
}

QCoro::Task<Result<std::optional<QString>, QString>> AuthStateNotifier::_clearSignedInState(bool callServerLogout,
                                                                                            QString reason)
{
    using Cleared = Result<std::optional<QString>, QString>;
    // Read before the first await, since the session may be gone on resuming and the cache
    // deletion still needs this id.
    const std::optional<QString> userId = sessionUserId();
    Log::info(kAuthStateTag,
              u"clearSignedInState reason="_s + reason + u" callServerLogout="_s + authStateFlagText(callServerLogout)
                  + u" userId="_s + userId.value_or(QString()));
    const Guard guard = ref().guard();
    const std::shared_ptr<AuthService> auth = authService();
    seam::AppStateSessionServices &services = seam::AppStateSessionServices::current();
    std::optional<QString> errorText;

    QCoro::Task<Result<void, QString>> unbinding = services.pushSessionBindingUnbind(auth);
    const Result<void, QString> unbound = co_await std::move(unbinding);
    // Returns success and not failure, so that signOut does not start its fallback once the guard
    // has failed.
    if (!guard)
        co_return Cleared::success(errorText);
    if (!unbound) {
        errorText = unbound.error();
        Log::warning(kAuthStateTag, u"push unbind failed (continuing): "_s + unbound.error());
    }

    // The one step whose failure ends the clear: cache deletion, logout and publishing are not
    // reached, and signOut turns to its fallback.
    const Result<void, QString> busCleared = services.silentPushBusClear();
    if (!busCleared)
        co_return Cleared::failure(busCleared.error());

    QCoro::Task<Result<void, QString>> clearingCaches = clearLocalDataCachesForUser(ref(), userId.value_or(QString()));
    const Result<void, QString> cachesCleared = co_await std::move(clearingCaches);
    if (!guard)
        co_return Cleared::success(errorText);
    if (!cachesCleared) {
        Log::warning(kAuthStateTag, u"clearLocalDataCaches failed (continuing): "_s + cachesCleared.error());
        // The first error is kept. If unbinding gave "a" and the caches give "b", the caller gets
        // "a" and "b" appears in the log.
        if (!errorText)
            errorText = cachesCleared.error();
    }

    if (auth) {
        if (callServerLogout) {
            QCoro::Task<std::optional<QString>> loggingOut = auth->logout();
            const std::optional<QString> logoutError = co_await std::move(loggingOut);
            // A server error is reported but does not stop the sign-out; the signed-out state is
            // published all the same.
            if (!errorText)
                errorText = logoutError;
        } else {
            QCoro::Task<> clearing = auth->clearLocalSession(reason);
            co_await std::move(clearing);
        }
        if (!guard)
            co_return Cleared::success(errorText);
    }
    QCoro::Task<> headers = ApiHttpManager::refreshHeaderCache();
    co_await std::move(headers);
    if (!guard)
        co_return Cleared::success(errorText);

    // Reset before publishing, so watchers of the signed-out state do not meet the old selection.
    // The queued invalidation must come after publish, as it relies on standing behind that
    // delivery.
    shellSelectionReset();
    publish(AuthStatus::signedOut, std::nullopt, currentEnvironment());
    queuePostSignOut();
    co_return Cleared::success(errorText);
}

// Tries to recover from persisted credentials first. The local state is cleared, without a server
// logout, when the caller forces it or when the recovery yields no session.
QCoro::Task<> AuthStateNotifier::handleSessionLost(bool forceSignOut)
{
    const AuthState current = state();
    // When several requests report the same lost session, those arriving after the clear end here.
    if (current.status == AuthStatus::signedOut) {
        Log::info(kAuthStateTag,
                  u"handleSessionLost skipped: already signedOut forceSignOut="_s + authStateFlagText(forceSignOut));
        co_return;
    }
    Log::info(kAuthStateTag,
              u"handleSessionLost begin forceSignOut="_s + authStateFlagText(forceSignOut) + u" status="_s
                  + authStatusName(current.status) + u" memoryUid="_s + sessionUserId().value_or(QString()));
    const Guard guard = ref().guard();
    if (forceSignOut) {
        QString reason = u"AuthState.handleSessionLost.forceSignOut"_s;
        QCoro::Task<Result<std::optional<QString>, QString>> clearing = _clearSignedInState(false, std::move(reason));
        const Result<std::optional<QString>, QString> cleared = co_await std::move(clearing);
        if (!cleared && guard)
            Log::error(kAuthStateTag, u"handleSessionLost clear failed: "_s + cleared.error());
        co_return;
    }
    QCoro::Task<bool> checking = AuthService::hasPersistedSession();
    const bool persisted = co_await std::move(checking);
    if (!guard)
        co_return;
    if (persisted) {
        QCoro::Task<bool> recovering = AuthSessionGuard::tryRecoverHeadersFromPrefs();
        // The result is not used; whether a session is in memory afterwards decides.
        co_await std::move(recovering);
        if (!guard)
            co_return;
        const std::shared_ptr<AuthService> auth = authService();
        // A session still in memory is kept. Otherwise it is restored with server verification and
        // the clearing of an invalid session turned off, which leaves the clearing to the end of
        // this method.
        if (auth && !auth->session()) {
            QCoro::Task<bool> restoring
                = auth->tryRestoreSession(AuthRestoreOptions {.verifyWithServer = false, .clearInvalidSession = false});
            co_await std::move(restoring);
            if (!guard)
                co_return;
        }
        if (auth && auth->session()) {
            Log::info(kAuthStateTag, u"handleSessionLost recovered from prefs userId="_s + auth->session()->userId);
            // The user stays signed in, so the shell selection is kept and no account refresh is
            // queued.
            publish(AuthStatus::signedIn, auth->session()->userId, currentEnvironment());
            pushBinding();
            co_return;
        }
        Log::info(kAuthStateTag, u"handleSessionLost: prefs exist but hydrate failed"_s);
    } else {
        Log::info(kAuthStateTag, u"handleSessionLost: no persisted credentials"_s);
    }
    QString reason = u"AuthState.handleSessionLost"_s;
    QCoro::Task<Result<std::optional<QString>, QString>> clearing = _clearSignedInState(false, std::move(reason));
    const Result<std::optional<QString>, QString> cleared = co_await std::move(clearing);
    if (!cleared && guard)
        Log::error(kAuthStateTag, u"handleSessionLost clear failed: "_s + cleared.error());
}

// Lowers the switching flag however the switch ends. A named type: a lambda
// kept in a coroutine's frame has no linkage.
struct AuthStateSwitchRelease {
    std::shared_ptr<bool> switching;
    ~AuthStateSwitchRelease() { *switching = false; }
};

QCoro::Task<> AuthStateNotifier::switchEnvironment(AppEnvironment environment)
{
    if (environment == currentEnvironment())
        co_return;
    // There is no await between this test and raising the flag, so two calls on the same thread
    // cannot both pass.
    if (*m_switchingEnvironment) {
        Log::info(kAuthStateTag, u"environment switch to "_s + environment.name() + u" refused: another switch runs"_s);
        co_return;
    }
    *m_switchingEnvironment = true;
    // Declared as soon as the flag is raised: any co_return from here on, or destruction of the
    // suspended frame, runs its destructor.
    const AuthStateSwitchRelease released {m_switchingEnvironment};
    const bool wasSignedIn = state().status == AuthStatus::signedIn;
    // Kept from before the switch, since activation may put another user's session in place.
    const QString userId = sessionUserId().value_or(QString());
    const Guard guard = ref().guard();
    const std::shared_ptr<AuthService> auth = authService();
    if (auth) {
        QCoro::Task<> preparing = auth->prepareEnvironmentSwitch(environment);
        co_await std::move(preparing);
        if (!guard)
            co_return;
    }
    // Must precede the activation, so that a session is activated against the refreshed client.
    ApiHttpManager::instance().refreshFromPersistedEnv();
    // The next upload asks the new gateway for credentials.
    OssStsCredentialsService::instance().clear();
    bool activated = false;
    if (auth) {
        QCoro::Task<bool> activating = auth->activateSessionForCurrentEnvironment();
        activated = co_await std::move(activating);
        if (!guard)
            co_return;
    }
    QCoro::Task<> headers = ApiHttpManager::refreshHeaderCache();
    co_await std::move(headers);
    if (!guard)
        co_return;
    // Clears for the old user even if a new session is active. With "a" signed in before and "b"
    // stored for the new environment, the cache of "a" is deleted and then "b" is published. If
    // both ids are the same, publish opens the cache again.
    if (wasSignedIn) {
        QCoro::Task<> clearing = _clearLocalStateForEnvSwitch(userId);
        co_await std::move(clearing);
        if (!guard)
            co_return;
    }
    if (activated && auth && auth->session()) {
        publish(AuthStatus::signedIn, auth->session()->userId, environment);
        pushBinding();
        _scheduleSignedInSessionRefresh();
        co_return;
    }
    publish(AuthStatus::signedOut, std::nullopt, environment);
    const Ref ref = this->ref();
    // With nobody signed in there is no account to refresh, so the holders, billing included, are
    // just invalidated.
    authStateQueueMicrotask(ref, [ref] {
        if (!ref.container())
            return;
        authStateInvalidateAccountHolders(ref);
    });
}

// No failed step stops this clear, unlike at sign-out: the client has already moved to the new
// environment, so errors are logged and the rest still runs. Publishing is left to the caller.
QCoro::Task<> AuthStateNotifier::_clearLocalStateForEnvSwitch(QString userId)
{
    const Guard guard = ref().guard();
    seam::AppStateSessionServices &services = seam::AppStateSessionServices::current();
    QCoro::Task<Result<void, QString>> unbinding = services.pushSessionBindingUnbind(authService());
    const Result<void, QString> unbound = co_await std::move(unbinding);
    if (!guard)
        co_return;
    if (!unbound)
        Log::warning(kAuthStateTag, u"env switch unbind failed (continuing): "_s + unbound.error());
    if (const Result<void, QString> busCleared = services.silentPushBusClear(); !busCleared)
        Log::warning(kAuthStateTag, u"env switch silent-push clear failed (continuing): "_s + busCleared.error());
    QCoro::Task<Result<void, QString>> clearingCaches = clearLocalDataCachesForUser(ref(), userId);
    const Result<void, QString> cachesCleared = co_await std::move(clearingCaches);
    if (!guard)
        co_return;
    if (!cachesCleared)
        Log::warning(kAuthStateTag, u"env switch clearLocalDataCaches failed (continuing): "_s + cachesCleared.error());
    shellSelectionReset();
}

// From the initial state to "a" signed in, the environment goes from none to a value, so it is
// synced, "a" is bound and the page view is sent. From "a" to "b" in the same environment, "b" is
// bound without a page view. The states are taken by value to outlast the awaits.
QCoro::Task<> applyAnalyticsAuthChange(AuthState previous, AuthState next)
{
    DesktopAnalyticsService &analytics = DesktopAnalyticsService::instance();
    if (previous.environment != next.environment && next.status != AuthStatus::unknown)
        co_await analytics.syncEnvironment();
    if (next.status == AuthStatus::signedIn) {
        const std::optional<QString> userId = next.userId;
        co_await DesktopAnalyticsService::instance().bindUser(userId);
        if (previous.status != AuthStatus::signedIn) {
            const QString event = DesktopAnalyticsService::kPageViewEvent.toString();
            const QVariantMap properties {{u"screen_name"_s, u"desktop_home"_s}};
            co_await DesktopAnalyticsService::instance().track(event, properties);
        }
    } else if (next.status == AuthStatus::signedOut) {
        co_await DesktopAnalyticsService::instance().unbindUser();
    }
}

} // namespace nolk
