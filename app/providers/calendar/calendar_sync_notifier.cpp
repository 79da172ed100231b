/*
 * Holds one published state for the Google, Outlook and system calendar connections and changes it
 * through backend calls, sign-in pollers and the device calendar bridge. A build starts from
 * defaults and queues a reconcile, which merges stored switches, backend answers and the device
 * listing into that state. Connecting runs a poller, then a calendar selection, a save and a sync.
 * Coroutines work on copies of the changes and publish them once the awaited work is back. They
 * hold a weak pointer to the build's life token; when it has expired the notifier may be rebuilt
 * or gone, so members must not be touched.
 */
#include "app/providers/calendar/calendar_sync_notifier.h"

#include "app/common/environment/app_environment.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/services/calendar_sync/calendar_oauth_pollers.h"
#include "app/services/calendar_sync/calendar_sync_repository.h"
#include "app/services/core/api_service.h"
#include "app/services/permissions/desktop_permissions.h"
#include "app/services/system_calendar/calendar_sync_prefs.h"
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {

const NotifierProvider<CalendarSyncNotifier> calendarSyncProvider {QStringLiteral("calendarSyncProvider")};

// Replaced at every build and at the end: coroutines of an older build stop at their next step.
struct CalendarSyncNotifier::Life { };

inline namespace calendar_sync_notifier_internal {

constexpr QStringView kCalendarSyncTag = u"CalendarSync";
using Status = CalendarProviderAuthStatus;
using SyncProvider = CalendarSyncProvider;

// Compares position by position, so the same calendars in another order count as different. Four
// fields decide; a difference in some other field of an entry goes unnoticed here and in the merge
// that relies on this.
bool sameCalendars(const QList<ExternalCalendarInfo> &a, const QList<ExternalCalendarInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].calendarId != b[i].calendarId || a[i].selected != b[i].selected || a[i].syncStatus != b[i].syncStatus
            || a[i].accountEmail != b[i].accountEmail)
            return false;
    }
    return true;
}

// Compares the same seven fields that copyGoogle copies. Keep the two in step: a field that is
// copied but not compared would let a reconcile overwrite a newer value without noticing that it
// had changed.
bool sameGoogle(const CalendarSyncState &a, const CalendarSyncState &b)
{
    return a.googleEnabled == b.googleEnabled && a.googlePermission == b.googlePermission
        && a.googleStatus == b.googleStatus && a.googleDisconnecting == b.googleDisconnecting
        && a.googleSyncingSelection == b.googleSyncingSelection && a.googleEmail == b.googleEmail
        && sameCalendars(a.googleCalendars, b.googleCalendars);
}

bool sameOutlook(const CalendarSyncState &a, const CalendarSyncState &b)
{
    return a.outlookEnabled == b.outlookEnabled && a.outlookPermission == b.outlookPermission
        && a.outlookStatus == b.outlookStatus && a.outlookDisconnecting == b.outlookDisconnecting
        && a.outlookSyncingSelection == b.outlookSyncingSelection && a.outlookEmail == b.outlookEmail
        && sameCalendars(a.outlookCalendars, b.outlookCalendars);
}

// Covers the six fields of copySystem. The system calendar has no account email, and its list is
// compared with the item type's own equality instead of sameCalendars.
bool sameSystem(const CalendarSyncState &a, const CalendarSyncState &b)
{
    return a.systemEnabled == b.systemEnabled && a.systemPermission == b.systemPermission
        && a.systemStatus == b.systemStatus && a.systemDisconnecting == b.systemDisconnecting
        && a.systemSyncingSelection == b.systemSyncingSelection && a.systemCalendars == b.systemCalendars;
}

// The kind, the provider and the acknowledged mark form one unit: an acknowledgement made while a
// reconcile runs counts as a change, so the pass does not bring the hint back unacknowledged.
bool sameRecovery(const CalendarSyncState &a, const CalendarSyncState &b)
{
    return a.recoveryKind == b.recoveryKind && a.recoveryProvider == b.recoveryProvider
        && a.recoveryToastAcknowledged == b.recoveryToastAcknowledged;
}

// Copies the whole Google group, so status, permission and calendar list in the target come from
// one source and cannot contradict each other.
void copyGoogle(CalendarSyncState &to, const CalendarSyncState &from)
{
    to.googleEnabled = from.googleEnabled;
    to.googlePermission = from.googlePermission;
    to.googleStatus = from.googleStatus;
    to.googleDisconnecting = from.googleDisconnecting;
    to.googleSyncingSelection = from.googleSyncingSelection;
    to.googleEmail = from.googleEmail;
    to.googleCalendars = from.googleCalendars;
}

void copyOutlook(CalendarSyncState &to, const CalendarSyncState &from)
{
    to.outlookEnabled = from.outlookEnabled;
    to.outlookPermission = from.outlookPermission;
    to.outlookStatus = from.outlookStatus;
    to.outlookDisconnecting = from.outlookDisconnecting;
    to.outlookSyncingSelection = from.outlookSyncingSelection;
    to.outlookEmail = from.outlookEmail;
    to.outlookCalendars = from.outlookCalendars;
}

void copySystem(CalendarSyncState &to, const CalendarSyncState &from)
{
    to.systemEnabled = from.systemEnabled;
    to.systemPermission = from.systemPermission;
    to.systemStatus = from.systemStatus;
    to.systemDisconnecting = from.systemDisconnecting;
    to.systemSyncingSelection = from.systemSyncingSelection;
    to.systemCalendars = from.systemCalendars;
}

// Accepts the payload only when its stored type is exactly this list; no conversion is tried. An
// empty result tells the caller to work out the saved list itself, while a list with no entries is
// a valid answer.
std::optional<QList<ExternalCalendarInfo>> calendarList(const CalendarSyncActionResult &result)
{
    if (result.resContent.metaType() == QMetaType::fromType<QList<ExternalCalendarInfo>>())
        return result.resContent.value<QList<ExternalCalendarInfo>>();
    return std::nullopt;
}

// The payload of a sign-in answer comes in one of two types, and the email is dug out of whichever
// it is. Another payload type, a missing email and one made only of blanks all give no value, so a
// caller never publishes an empty address.
std::optional<QString> oauthEmail(const CalendarSyncActionResult &result)
{
    std::optional<CalendarOAuthResult> settled;
    if (result.resContent.metaType() == QMetaType::fromType<CalendarAuthOutcome>())
        settled = result.resContent.value<CalendarAuthOutcome>().result;
    else if (result.resContent.metaType() == QMetaType::fromType<CalendarOAuthResult>())
        settled = result.resContent.value<CalendarOAuthResult>();
    if (!settled || settled->email.value_or(QString()).trimmed().isEmpty())
        return std::nullopt;
    return settled->email->trimmed();
}

// The connection snapshot's word on a provider without a running authorisation.
CalendarSyncState applyConnectionItem(const CalendarSyncState &state, const std::optional<CalendarConnectionItem> &item,
                                      SyncProvider provider)
{
    // These cases leave the state as it is: the system calendar is not judged by this snapshot, a
    // missing item says nothing, and an item still authorizing has no outcome yet.
    if (provider == SyncProvider::system || !item || item->uiStatus() == Status::authorizing)
        return state;
    const Status itemStatus = item->uiStatus();
    std::optional<CalendarSyncRecoveryKind> kind;
    if (itemStatus == Status::expired)
        kind = CalendarSyncRecoveryKind::expired;
    else if (itemStatus == Status::syncFailed)
        kind = CalendarSyncRecoveryKind::syncFailed;
    else if (itemStatus == Status::failed)
        kind = CalendarSyncRecoveryKind::authFailed;
    // Three statuses count as trouble, the same three that set a recovery kind above, so a
    // troubled status and a hint come together.
    const bool troubled
        = itemStatus == Status::failed || itemStatus == Status::expired || itemStatus == Status::syncFailed;
    // Trouble outranks the connected flag. A connected item whose status is expired becomes
    // expired, not authorized; a connected item without trouble becomes authorized, and an
    // unconnected one idle.
    const Status status = troubled ? itemStatus : (item->connected ? Status::authorized : Status::idle);
    // A failed sync does not mean lost access: with connected false and status syncFailed,
    // permission is still true. With connected false and status expired it is false.
    const bool permission = item->connected || itemStatus == Status::authorized || itemStatus == Status::syncFailed;
    const QString email = item->accountEmail.value_or(QString()).trimmed();
    CalendarSyncState::Changes changes;
    if (provider == SyncProvider::google) {
        changes.googleStatus = status;
        changes.googlePermission = permission;
        // The item can switch the provider on but not off; an unconnected item leaves the enabled
        // switch as it was.
        if (item->connected)
            changes.googleEnabled = true;
        // A blank email in the item does not wipe an address that is already known.
        if (!email.isEmpty())
            changes.googleEmail = email;
    } else {
        changes.outlookStatus = status;
        changes.outlookPermission = permission;
        if (item->connected)
            changes.outlookEnabled = true;
        if (!email.isEmpty())
            changes.outlookEmail = email;
    }
    // The state has room for one hint. A healthy provider clears it only if the hint is its own,
    // so a healthy Outlook leaves Google's hint standing. If both are in trouble, the one applied
    // later wins.
    if (kind) {
        changes.recoveryKind = kind;
        changes.recoveryProvider = provider;
    } else if (state.recoveryProvider == provider) {
        changes.clearRecovery = true;
    }
    return state.copyWith(changes);
}

// Each failed provider syncFailed; the hint for the one noted last.
CalendarSyncState::Changes syncFailedChanges(const QList<SyncProvider> &failed)
{
    // The list must not be empty, because last() is read at once; both callers return before this
    // when nothing failed. With outlook and system noted in that order, both get syncFailed and
    // the hint names system.
    CalendarSyncState::Changes changes {.recoveryKind = CalendarSyncRecoveryKind::syncFailed,
                                        .recoveryProvider = failed.last()};
    // A provider may be noted twice when two of its steps failed; the second time sets the same
    // status again and changes nothing.
    for (const SyncProvider provider : failed) {
        if (provider == SyncProvider::google)
            changes.googleStatus = Status::syncFailed;
        else if (provider == SyncProvider::outlook)
            changes.outlookStatus = Status::syncFailed;
        else
            changes.systemStatus = Status::syncFailed;
    }
    return changes;
}

// An empty message is treated like a missing one, so the caller always has the fallback to show
// instead of a blank.
QString failureMessage(const CalendarSyncActionResult &result, const QString &fallback)
{
    const QString message = result.resMessage.value_or(QString());
    return message.isEmpty() ? fallback : message;
}

} // namespace calendar_sync_notifier_internal

CalendarSyncNotifier::CalendarSyncNotifier() = default;

// The connection's context object is the bridge, not this notifier, so Qt would not drop it when
// the notifier dies and the lambda would run with a dangling pointer. It has to be cut by hand.
CalendarSyncNotifier::~CalendarSyncNotifier()
{
    QObject::disconnect(m_protocolSubscription);
    cancelActiveOAuth();
}

// May run again on the same object, so it first takes down what the previous build left and then
// makes the repository and pollers that the other methods dereference. It returns the default
// state; the stored switches and the backend's word arrive with the queued reconcile.
CalendarSyncState CalendarSyncNotifier::build(Ref &ref)
{
    // Must come before the pollers are replaced below: the active pointers refer to the objects
    // those assignments destroy.
    cancelActiveOAuth();
    // Replacing the token expires the weak pointers held by coroutines of the previous build,
    // since nothing else owns the old one.
    m_life = std::make_shared<Life>();
    // Forgets a pass of the previous build, so that the new one starts its own instead of waiting
    // for results that will not be published. The old pass still fires its latch and frees those
    // who wait on it.
    m_reconcileDone.reset();
    m_reconcileIncludeSync = false;
    m_auth = ref.read(authServiceProvider);
    // Without an auth service in the container one is made here, so the repository and the push
    // service are built on a real object. With no session in it, userId gives no value.
    if (!m_auth)
        m_auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::dev));
    watchAuthSessionIdentity(ref);
    m_repository = std::make_shared<CalendarSyncRepository>(m_auth, &DesktopCalendarDeviceId::instance());
    m_googlePoller = std::make_unique<DesktopGoogleCalendarAuthService>(m_repository);
    m_outlookPoller = std::make_unique<DesktopOutlookCalendarOAuthService>(m_repository);
    bindProtocolBridge();
    // Disposal ends the outside connections ahead of destruction. Resetting the handle makes the
    // destructor's second disconnect a harmless repeat.
    ref.onDispose([this] {
        QObject::disconnect(m_protocolSubscription);
        m_protocolSubscription = {};
        cancelActiveOAuth();
    });
    // Matches the default state returned below, in which system sync is not yet known to be on.
    // The flag is set again by persist and by the reconcile.
    setCalendarShowSystemSync(false);
    if (ProviderContainer *container = ref.container()) {
        // The lambda holds its own copy of the weak token and tests it before using the notifier,
        // because a rebuild or the end may come before the queued call runs.
        const std::weak_ptr<Life> life = m_life;
        // Queued, not called directly: reconcile reads and sets the state, which exists only once
        // this build has returned. With the container as context object, Qt drops the call if the
        // container goes first.
        QMetaObject::invokeMethod(
            container,
            [this, life] {
                if (!life.expired())
                    spawnReconcile(true);
            },
            Qt::QueuedConnection);
    }
    return CalendarSyncState {};
}

void CalendarSyncNotifier::spawnReconcile(bool includeSync)
{
    spawn(kCalendarSyncTag, u"reconcile"_s, reconcile(includeSync));
}

// Applies the changes to the state as it is at this moment, not to a copy taken before an await.
// Callers name only the fields they mean to change, so operations that overlap do not undo each
// other's other fields.
void CalendarSyncNotifier::update(const Changes &changes)
{
    setState(state().copyWith(changes));
}

// Makes the held agenda stale after the device calendar was uploaded. Without a container there is
// no holder to reach and nothing happens.
void CalendarSyncNotifier::invalidateAgenda()
{
    if (ProviderContainer *container = ref().container())
        seam::AppStateNeighbourServices::current().invalidateHolder(*container, seam::NeighbourHolder::calendarAgenda);
}

// Opened links reach nudgeOnUrl through this one connection. The old connection is cut first,
// since a second one after a rebuild would nudge twice for each link.
void CalendarSyncNotifier::bindProtocolBridge()
{
    QObject::disconnect(m_protocolSubscription);
    DesktopProtocolBridge &bridge = DesktopProtocolBridge::instance();
    bridge.ensureBound();
    m_protocolSubscription = QObject::connect(&bridge, &DesktopProtocolBridge::urlOpened, &bridge,
                                              [this](const QUrl &url) { nudgeOnUrl(url); });
}

// Wakes a waiting sign-in when a link comes back to the app. The link counts when its host or path
// mentions calendar or outlook, or its provider parameter is google or outlook. For example host
// "oauth", path "/done" and provider "Google" give "oauth/done" and "google", which passes by the
// provider alone.
void CalendarSyncNotifier::nudgeOnUrl(const QUrl &url)
{
    const QString place = (url.host() + url.path()).toLower();
    // Account sign-in links are sorted out first; one that carried provider=google would otherwise
    // pass the test below and nudge a calendar poller.
    if (place.contains(u"google-login"_s) || place.contains(u"apple-login"_s))
        return;
    const QUrlQuery query(url);
    const QString provider = query.queryItemValue(u"provider"_s, QUrl::FullyDecoded).toLower();
    if (!place.contains(u"calendar"_s) && !place.contains(u"outlook"_s) && provider != u"google"_s
        && provider != u"outlook"_s)
        return;
    // The link is not matched to one provider: whichever pollers are active get a nudge, and with
    // none active the link has no effect here.
    if (m_activeOutlookPoller)
        m_activeOutlookPoller->nudge();
    if (m_activeGooglePoller)
        m_activeGooglePoller->nudge();
}

// The active pointers do not own anything; they point at the pollers held by the two owning
// members. They are cleared here so that isAuthorizing turns false and no pointer outlives a
// replaced poller. The published status is left alone; cancelPendingAuthorization resets that
// itself.
void CalendarSyncNotifier::cancelActiveOAuth()
{
    if (m_activeGooglePoller)
        m_activeGooglePoller->cancel();
    m_activeGooglePoller = nullptr;
    // The owned poller is cancelled even when it is not marked active, so an active one gets the
    // call twice.
    if (m_googlePoller)
        m_googlePoller->cancel();
    if (m_activeOutlookPoller)
        m_activeOutlookPoller->cancel();
    m_activeOutlookPoller = nullptr;
    if (m_outlookPoller)
        m_outlookPoller->cancel();
}

// Goes by the active poller, not by the published status. The system calendar is connected without
// a poller, so it never counts as authorizing here.
bool CalendarSyncNotifier::isAuthorizing(CalendarSyncProvider provider) const
{
    switch (provider) {
    case SyncProvider::google: return m_activeGooglePoller != nullptr;
    case SyncProvider::outlook: return m_activeOutlookPoller != nullptr;
    case SyncProvider::system: return false;
    }
    return false;
}

// The id keys the stored switches. No service, no session and an id of blanks all give no value,
// and callers then leave the preferences alone.
std::optional<QString> CalendarSyncNotifier::userId() const
{
    if (!m_auth || !m_auth->session())
        return std::nullopt;
    const QString id = m_auth->session()->userId.trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Takes the state that is about to be published, not the published one: callers apply their
// changes to a copy, store it here and then update. The parameters are by value because they must
// live in the coroutine's frame across the write.
QCoro::Task<> CalendarSyncNotifier::persist(CalendarSyncState written,
                                            std::optional<QList<SystemCalendarListItem>> calendars)
{
    if (const std::optional<QString> id = userId()) {
        QCoro::Task<> writing
            = CalendarSyncPrefs::write(PreferencesStore::instance(), *id, written.systemEnabled, written.googleEnabled,
                                       written.outlookEnabled, std::move(calendars));
        co_await std::move(writing);
    }
    // Showing needs both the switch and the permission. It is set even without a user id, when
    // nothing was stored.
    setCalendarShowSystemSync(written.systemEnabled && written.systemPermission);
}

// A three-way merge: base is the state when the pass began, computed is what the pass made of it,
// newest is the state now. A group still equal to base takes the computed values; a changed group
// keeps the newest. If Google went from idle to authorizing meanwhile, it stays authorizing
// although the pass computed idle, while an untouched Outlook takes the pass's result.
CalendarSyncState CalendarSyncNotifier::mergeReconciled(const CalendarSyncState &base,
                                                        const CalendarSyncState &computed,
                                                        const CalendarSyncState &newest)
{
    CalendarSyncState merged = newest;
    if (sameGoogle(base, newest))
        copyGoogle(merged, computed);
    if (sameOutlook(base, newest))
        copyOutlook(merged, computed);
    if (sameSystem(base, newest))
        copySystem(merged, computed);
    if (base.lastMessage == newest.lastMessage)
        merged.lastMessage = computed.lastMessage;
    if (sameRecovery(base, newest)) {
        merged.recoveryKind = computed.recoveryKind;
        merged.recoveryProvider = computed.recoveryProvider;
        merged.recoveryToastAcknowledged = computed.recoveryToastAcknowledged;
    }
    // Set whatever was kept or taken: a finished pass means the state no longer consists of build
    // defaults.
    merged.ready = true;
    return merged;
}

// Lets one pass run at a time. A caller that comes while one runs waits for its end instead of
// starting a second set of backend calls.
QCoro::Task<> CalendarSyncNotifier::reconcile(bool includeSync)
{
    // The local copy keeps the latch alive while waiting, even if the member is reset by a
    // rebuild.
    if (const std::shared_ptr<SignalLatch> running = m_reconcileDone) {
        // Waiting for a signal that has already been sent would never end, so a fired latch is not
        // awaited.
        if (!running->isFired())
            co_await qCoro(running.get(), &SignalLatch::fired);
        co_return;
    }
    const auto done = std::make_shared<SignalLatch>();
    const std::weak_ptr<Life> life = m_life;
    m_reconcileDone = done;
    m_reconcileIncludeSync = includeSync;
    QCoro::Task<> pass = reconcileImpl(includeSync);
    co_await std::move(pass);
    // The token is tested first, as the notifier may be gone. The latch comparison makes sure that
    // only the pass that set the member clears it.
    if (!life.expired() && m_reconcileDone == done) {
        m_reconcileDone.reset();
        m_reconcileIncludeSync = false;
    }
    // Outside the condition on purpose: callers waiting on this latch must be released even when
    // the build that started the pass has been replaced. The latch is held locally, so this needs
    // no member.
    done->fire();
}

// Works on a private copy of the state and publishes once at the end, so listeners do not see a
// half-checked connection. Google, Outlook, the connection snapshot and the device calendars are
// asked in turn, and an expired token ends the pass without publishing.
QCoro::Task<> CalendarSyncNotifier::reconcileImpl(bool includeSync)
{
    const std::weak_ptr<Life> life = m_life;
    // A shared copy keeps this repository alive through the awaits, even when a rebuild replaces
    // the member.
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    PreferencesStore &prefs = PreferencesStore::instance();
    const std::optional<QString> id = userId();
    // The migration has to finish before the switches are read below; without a user there is
    // nothing to migrate.
    if (id) {
        QCoro::Task<> migrating = CalendarSyncPrefs::migrateLegacyIfNeeded(prefs, *id);
        co_await std::move(migrating);
        if (life.expired())
            co_return;
    }
    // A provider counts as in flight only when its status says authorizing and its poller is
    // active. Its status, calendars and email are then left to the running connect.
    const bool outlookInFlight = state().outlookStatus == Status::authorizing && m_activeOutlookPoller;
    const bool googleInFlight = state().googleStatus == Status::authorizing && m_activeGooglePoller;
    // Taken after the migration's await, so that changes published during it are part of the base
    // and not mistaken for later ones.
    const CalendarSyncState base = state();
    // Without a user id all three switches read as off. For Google and Outlook the stored value is
    // provisional, as the backend's answer replaces it below unless a sign-in is in flight.
    Changes start {.systemEnabled = id && CalendarSyncPrefs::systemEnabled(prefs, *id),
                   .googleEnabled = id && CalendarSyncPrefs::googleEnabled(prefs, *id),
                   .outlookEnabled = id && CalendarSyncPrefs::outlookEnabled(prefs, *id)};
    // A running sign-in may have a message on screen, so it is cleared only when neither provider
    // is in flight.
    start.clearMessage = !outlookInFlight && !googleInFlight;
    CalendarSyncState next = base.copyWith(start);

    QCoro::Task<CalendarSyncActionResult> googleAsking = repository->manageGoogleCalendar(1);
    const bool googleBound = calendar_sync::reportsBound(co_await std::move(googleAsking));
    if (life.expired())
        co_return;
    // The backend may know of the binding before the poller does; the nudge lets the poller notice
    // it. The pointer is tested again because the sign-in may have ended during the await.
    if (googleInFlight) {
        if (googleBound && m_activeGooglePoller)
            m_activeGooglePoller->nudge();
        // An unbound answer passes no value instead of false: in the middle of a sign-in it is no
        // proof that permission was lost.
        next = next.copyWith({.googlePermission = googleBound ? std::optional<bool>(true) : std::nullopt});
    } else {
        // The backend's answer decides, not the stored switch. A provider enabled on this device
        // but unbound elsewhere goes to idle here and loses its email.
        next = next.copyWith({.googleEnabled = googleBound,
                              .googlePermission = googleBound,
                              .googleStatus = googleBound ? Status::authorized : Status::idle,
                              .clearGoogleEmail = !googleBound});
        if (googleBound) {
            QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
                = repository->listExternalCalendars(u"google"_s);
            const std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
            if (life.expired())
                co_return;
            // A failed listing shows as an empty list; the account stays bound and authorized.
            next = next.copyWith({.googleCalendars = calendars.value_or(QList<ExternalCalendarInfo>()),
                                  .googleEmail = calendar_sync::firstAccountEmail(calendars)});
            if (includeSync && next.googleEnabled) {
                QCoro::Task<CalendarSyncActionResult> syncing = repository->syncGoogleCalendar();
                const CalendarSyncActionResult synced = co_await std::move(syncing);
                if (life.expired())
                    co_return;
                // A failed sync changes the status and sets the hint, but leaves the account
                // enabled and permitted, since the binding itself is sound.
                if (!synced.success)
                    next = next.copyWith({.googleStatus = Status::syncFailed,
                                          .recoveryKind = CalendarSyncRecoveryKind::syncFailed,
                                          .recoveryProvider = SyncProvider::google});
            }
        } else {
            // Drops calendars left from an earlier binding, which would otherwise stay in the
            // copied state.
            next = next.copyWith({.googleCalendars = QList<ExternalCalendarInfo>()});
        }
    }

    QCoro::Task<CalendarSyncActionResult> outlookAsking = repository->manageExternalCalendar(1);
    const bool outlookBound = calendar_sync::reportsBound(co_await std::move(outlookAsking));
    if (life.expired())
        co_return;
    // Same rule as for Google: nudge the running sign-in, raise the permission if bound, and leave
    // the rest to connect.
    if (outlookInFlight) {
        if (outlookBound && m_activeOutlookPoller)
            m_activeOutlookPoller->nudge();
        next = next.copyWith({.outlookPermission = outlookBound ? std::optional<bool>(true) : std::nullopt});
    } else {
        next = next.copyWith({.outlookEnabled = outlookBound,
                              .outlookPermission = outlookBound,
                              .outlookStatus = outlookBound ? Status::authorized : Status::idle,
                              .clearOutlookEmail = !outlookBound});
        if (outlookBound) {
            QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
                = repository->listExternalCalendars(u"outlook"_s);
            std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
            if (life.expired())
                co_return;
            next = next.copyWith({.outlookCalendars = calendars.value_or(QList<ExternalCalendarInfo>()),
                                  .outlookEmail = calendar_sync::firstAccountEmail(calendars)});
            if (includeSync && next.outlookEnabled) {
                QCoro::Task<CalendarSyncActionResult> syncing = repository->syncExternalCalendar();
                const CalendarSyncActionResult synced = co_await std::move(syncing);
                // Listed again because the sync may have changed the calendars' own sync statuses.
                // Between these two awaits only local objects are used, so one token test after
                // the second is enough.
                QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> relisting
                    = repository->listExternalCalendars(u"outlook"_s);
                const std::optional<QList<ExternalCalendarInfo>> newer = co_await std::move(relisting);
                if (life.expired())
                    co_return;
                // If the second listing fails, the first one stays and is the one checked for
                // errors below.
                if (newer) {
                    next = next.copyWith(
                        {.outlookCalendars = *newer, .outlookEmail = calendar_sync::firstAccountEmail(newer)});
                    calendars = newer;
                }
                // The sync call can succeed as a whole while single calendars report an error;
                // either one marks Outlook as syncFailed.
                if (!synced.success || calendar_sync::calendarsHaveSyncError(calendars))
                    next = next.copyWith({.outlookStatus = Status::syncFailed,
                                          .recoveryKind = CalendarSyncRecoveryKind::syncFailed,
                                          .recoveryProvider = SyncProvider::outlook});
            }
        } else {
            next = next.copyWith({.outlookCalendars = QList<ExternalCalendarInfo>()});
        }
    }

    QCoro::Task<std::optional<CalendarConnectionsSnapshot>> fetching = repository->fetchCalendarConnections();
    const std::optional<CalendarConnectionsSnapshot> snapshot = co_await std::move(fetching);
    if (life.expired())
        co_return;
    // Applied after the provider steps, so the snapshot has the last word. Google marked
    // syncFailed above returns to authorized, and its hint goes, if its item is connected without
    // trouble. Without a snapshot the results above stand.
    if (snapshot) {
        if (!googleInFlight)
            next = applyConnectionItem(next, snapshot->byProvider(u"google"_s), SyncProvider::google);
        if (!outlookInFlight)
            next = applyConnectionItem(next, snapshot->byProvider(u"outlook"_s), SyncProvider::outlook);
    }

    // Here the stored switch alone marks system sync as permitted and authorized; this pass does
    // not ask the platform for permission.
    if (next.systemEnabled) {
        next = next.copyWith({.systemPermission = true, .systemStatus = Status::authorized});
        const QList<SystemCalendarListItem> stored
            = id ? CalendarSyncPrefs::readSystemCalendars(prefs, *id) : QList<SystemCalendarListItem>();
        QCoro::Task<std::optional<SystemCalendarListing>> listing
            = DesktopSystemCalendarBridge::instance().listCalendars();
        const std::optional<SystemCalendarListing> listed = co_await std::move(listing);
        if (life.expired())
            co_return;
        // A listing that failed or came back empty must not wipe the user's choice, so the stored
        // calendars are shown when there are some.
        if (!listed || listed->calendars.isEmpty()) {
            if (!stored.isEmpty())
                next = next.copyWith({.systemCalendars = stored});
        } else {
            // The platform says which calendars exist, the stored list which are selected. Without
            // a stored list the selection in the state is used.
            next = next.copyWith({.systemCalendars = calendar_sync::mergeSystemCalendarSelection(
                                      listed->calendars, stored.isEmpty() ? next.systemCalendars : stored)});
        }
    }

    // Other operations may have published while the pass ran: only what the pass computed goes over,
    // and only the switches of the providers it applied are stored (the others' operations store theirs).
    const CalendarSyncState newest = state();
    const CalendarSyncState merged = mergeReconciled(base, next, newest);
    if (id) {
        QList<std::pair<QString, bool>> switches;
        // The same comparisons as in the merge: a group changed by another operation is not stored
        // here, since that operation writes its own switch.
        if (sameSystem(base, newest))
            switches.append({CalendarSyncPrefs::systemEnabledKey(*id), merged.systemEnabled});
        if (sameGoogle(base, newest))
            switches.append({CalendarSyncPrefs::googleEnabledKey(*id), merged.googleEnabled});
        if (sameOutlook(base, newest))
            switches.append({CalendarSyncPrefs::outlookEnabledKey(*id), merged.outlookEnabled});
        for (const auto &[key, value] : switches) {
            // Skips switches that already hold the value, so an uneventful pass writes nothing.
            if (prefs.getBool(key) == value)
                continue;
            QCoro::Task<bool> writing = prefs.setBool(key, value);
            co_await std::move(writing);
        }
        if (life.expired())
            co_return;
    }
    // Merged a second time because the writes above may have suspended, and the state can have
    // moved on. Publishing the earlier merge would undo such a change. No await follows until the
    // state is set.
    const CalendarSyncState published = mergeReconciled(base, next, state());
    setCalendarShowSystemSync(published.systemEnabled && published.systemPermission);
    setState(published);
}

// The active pollers hear of every lifecycle change; returning to the foreground also uploads the
// device calendars, which ends at once if system sync is off.
void CalendarSyncNotifier::onAppLifecycleChanged(AppLifecycleState lifecycle)
{
    if (m_activeOutlookPoller)
        m_activeOutlookPoller->onAppLifecycleChanged(lifecycle);
    if (m_activeGooglePoller)
        m_activeGooglePoller->onAppLifecycleChanged(lifecycle);
    if (lifecycle == AppLifecycleState::Resumed)
        spawn(kCalendarSyncTag, u"system calendar push"_s, pushSystemCalendarIfEnabled());
}

// No value means that no upload was tried, which callers must tell apart from a failed one, whose
// code is not 0. The result is returned even if the build has ended, so callers test their own
// token before using members.
QCoro::Task<std::optional<SystemCalendarPushResult>> CalendarSyncNotifier::pushSystemCalendarIfEnabled()
{
    if (!state().systemEnabled || !state().systemPermission)
        co_return std::nullopt;
    const std::weak_ptr<Life> life = m_life;
    // Lives in the coroutine's frame, so it is still there while its push is awaited.
    const SystemCalendarPushService service(m_auth, m_repository, DesktopSystemCalendarBridge::instance(),
                                            DesktopCalendarDeviceId::instance(), PreferencesStore::instance());
    QCoro::Task<SystemCalendarPushResult> pushing = service.push();
    const SystemCalendarPushResult result = co_await std::move(pushing);
    // Only a successful upload can have changed what the agenda should show, so a failed one
    // leaves the held agenda in place.
    if (result.code == 0 && !life.expired())
        invalidateAgenda();
    co_return result;
}

// Asks about Outlook, syncs Google, uploads the device calendars and lists Outlook, then reloads
// the agenda and syncs Outlook last, so the reload does not wait for that sync. A failed step is
// noted and the rest go on. True means nothing failed; false also covers a build that ended
// midway.
QCoro::Task<bool> CalendarSyncNotifier::syncForPullRefresh(std::function<QCoro::Task<>()> reloadAgenda)
{
    const std::weak_ptr<Life> life = m_life;
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    bool allOk = true;
    QList<SyncProvider> failed;
    QCoro::Task<CalendarSyncActionResult> asking = repository->manageExternalCalendar(1);
    const CalendarSyncActionResult status = co_await std::move(asking);
    if (life.expired())
        co_return false;
    const bool outlookBound = calendar_sync::reportsBound(status);
    // A failed question is itself a failed step, separate from an answer that says unbound, which
    // is no error.
    if (!status.success) {
        allOk = false;
        failed.append(SyncProvider::outlook);
    }
    update({.outlookEnabled = outlookBound,
            .outlookPermission = outlookBound,
            .outlookStatus = outlookBound ? Status::authorized : Status::idle,
            .clearOutlookEmail = !outlookBound});
    // Read from the state after the await, so a Google account disconnected in the meantime is not
    // synced.
    if (state().googleEnabled && state().googlePermission) {
        QCoro::Task<CalendarSyncActionResult> syncing = repository->syncGoogleCalendar();
        const bool ok = (co_await std::move(syncing)).success;
        if (life.expired())
            co_return false;
        if (!ok) {
            allOk = false;
            failed.append(SyncProvider::google);
        }
    }
    QCoro::Task<std::optional<SystemCalendarPushResult>> pushing = pushSystemCalendarIfEnabled();
    const std::optional<SystemCalendarPushResult> pushed = co_await std::move(pushing);
    if (life.expired())
        co_return false;
    // An upload that was not tried gives no value and does not count as a failure.
    if (pushed && pushed->code != 0) {
        allOk = false;
        failed.append(SyncProvider::system);
    }
    bool syncOutlook = false;
    if (outlookBound) {
        // Outlook is synced at the end only if it is bound, still enabled and its calendars could
        // be listed; each of these can keep the flag false.
        syncOutlook = state().outlookEnabled;
        QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
            = repository->listExternalCalendars(u"outlook"_s);
        const std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
        if (life.expired())
            co_return false;
        // A failed listing cancels the later sync as well as counting as a failure. The calendars
        // shown before stay.
        if (!calendars) {
            allOk = false;
            failed.append(SyncProvider::outlook);
            syncOutlook = false;
        } else {
            update({.outlookCalendars = *calendars, .outlookEmail = calendar_sync::firstAccountEmail(calendars)});
        }
    }
    // An empty function is allowed and means that there is nothing to reload.
    if (reloadAgenda) {
        QCoro::Task<> reloading = reloadAgenda();
        co_await std::move(reloading);
        if (life.expired())
            co_return false;
    }
    if (syncOutlook) {
        QCoro::Task<CalendarSyncActionResult> syncing = repository->syncExternalCalendar();
        const bool ok = (co_await std::move(syncing)).success;
        QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
            = repository->listExternalCalendars(u"outlook"_s);
        const std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
        if (life.expired())
            co_return false;
        if (calendars)
            update({.outlookCalendars = *calendars, .outlookEmail = calendar_sync::firstAccountEmail(calendars)});
        // Checks the list in the state, which is the new one if the listing worked, and otherwise
        // the one published before the reload.
        if (!ok || calendar_sync::calendarsHaveSyncError(state().outlookCalendars)) {
            allOk = false;
            failed.append(SyncProvider::outlook);
        }
    }
    // Only a refresh without failures removes an earlier hint; otherwise the last noted provider
    // takes it over.
    if (allOk) {
        update({.clearRecovery = true});
        co_return true;
    }
    update(syncFailedChanges(failed));
    co_return false;
}

// Sends a saved change on to the connected calendars. It trusts the state for what is connected
// instead of asking the backend first as the pull refresh does. True and false tell how the
// attempts went; no value means that nothing was connected or the build ended.
QCoro::Task<std::optional<bool>> CalendarSyncNotifier::syncConnectedCalendarsAfterSave()
{
    const std::weak_ptr<Life> life = m_life;
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    bool attempted = false;
    QList<SyncProvider> failed;
    QCoro::Task<std::optional<SystemCalendarPushResult>> pushing = pushSystemCalendarIfEnabled();
    const std::optional<SystemCalendarPushResult> pushed = co_await std::move(pushing);
    if (life.expired())
        co_return std::nullopt;
    // An upload result of whatever code counts as an attempt; no result means system sync is off.
    if (pushed) {
        attempted = true;
        if (pushed->code != 0)
            failed.append(SyncProvider::system);
    }
    if (state().googleEnabled && state().googlePermission) {
        attempted = true;
        QCoro::Task<CalendarSyncActionResult> syncing = repository->syncGoogleCalendar();
        const bool ok = (co_await std::move(syncing)).success;
        if (life.expired())
            co_return std::nullopt;
        if (!ok)
            failed.append(SyncProvider::google);
    }
    if (state().outlookEnabled && state().outlookPermission) {
        attempted = true;
        QCoro::Task<CalendarSyncActionResult> syncing = repository->syncExternalCalendar();
        const bool ok = (co_await std::move(syncing)).success;
        QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
            = repository->listExternalCalendars(u"outlook"_s);
        const std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
        if (life.expired())
            co_return std::nullopt;
        if (calendars)
            update({.outlookCalendars = *calendars, .outlookEmail = calendar_sync::firstAccountEmail(calendars)});
        if (!ok || calendar_sync::calendarsHaveSyncError(state().outlookCalendars))
            failed.append(SyncProvider::outlook);
    }
    // Leaves the recovery hint untouched: with nothing tried, there is no ground to clear it.
    if (!attempted)
        co_return std::nullopt;
    if (failed.isEmpty()) {
        update({.clearRecovery = true});
        co_return true;
    }
    update(syncFailedChanges(failed));
    co_return false;
}

// The name is trimmed and lowercased, so " Google " works too. Unknown names and providers that
// are not connected are ignored, and three names lead to the system calendar.
QCoro::Task<> CalendarSyncNotifier::silentResyncFromPush(QString provider)
{
    const QString name = provider.trimmed().toLower();
    if (name == u"google"_s) {
        if (state().googleEnabled && state().googlePermission) {
            QCoro::Task<CalendarSyncActionResult> syncing = syncGoogleCalendarNow();
            co_await std::move(syncing);
        }
    } else if (name == u"outlook"_s) {
        if (state().outlookEnabled && state().outlookPermission) {
            QCoro::Task<CalendarSyncActionResult> syncing = syncOutlookCalendarNow();
            co_await std::move(syncing);
        }
    } else if (name == u"apple"_s || name == u"icloud"_s || name == u"system"_s) {
        if (state().systemEnabled && state().systemPermission) {
            const std::weak_ptr<Life> life = m_life;
            QCoro::Task<std::optional<SystemCalendarPushResult>> pushing = pushSystemCalendarIfEnabled();
            co_await std::move(pushing);
            if (life.expired())
                co_return;
            // Listed again after the upload so that the calendars shown match the device; whether
            // the upload succeeded makes no difference.
            QCoro::Task<std::optional<QList<SystemCalendarListItem>>> listing = refreshSystemCalendars();
            co_await std::move(listing);
        }
    }
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncNotifier::syncGoogleCalendarNow()
{
    return syncNow(SyncProvider::google);
}

QCoro::Task<CalendarSyncActionResult> CalendarSyncNotifier::syncOutlookCalendarNow()
{
    return syncNow(SyncProvider::outlook);
}

// Syncs one provider while its selection flag shows it as busy. The flag goes down in the same
// update that publishes the outcome, so listeners do not see an idle provider with an old status.
// The sync's own result is returned even if nothing can be published any more.
QCoro::Task<CalendarSyncActionResult> CalendarSyncNotifier::syncNow(CalendarSyncProvider provider)
{
    const bool google = provider == SyncProvider::google;
    const std::weak_ptr<Life> life = m_life;
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    update(google ? Changes {.googleSyncingSelection = true, .clearMessage = true}
                  : Changes {.outlookSyncingSelection = true, .clearMessage = true});
    QCoro::Task<CalendarSyncActionResult> syncing
        = google ? repository->syncGoogleCalendar() : repository->syncExternalCalendar();
    const CalendarSyncActionResult synced = co_await std::move(syncing);
    std::optional<QList<ExternalCalendarInfo>> calendars;
    // After a failed sync a new listing would not change the verdict, so it is skipped.
    if (synced.success && !life.expired()) {
        QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
            = repository->listExternalCalendars(calendarSyncProviderWireName(provider));
        calendars = co_await std::move(listing);
    }
    if (life.expired())
        co_return synced;
    // Read after the awaits. It stands in for the new list both in the error check and in what is
    // published when the listing gave none.
    const QList<ExternalCalendarInfo> present = google ? state().googleCalendars : state().outlookCalendars;
    // Both must hold: the sync succeeded and no calendar in the newest known list reports an
    // error.
    const bool healthy = synced.success && !calendar_sync::calendarsHaveSyncError(calendars.value_or(present));
    Changes changes;
    if (healthy) {
        changes.clearRecovery = true;
        if (google) {
            changes.googleStatus = Status::authorized;
            changes.googleCalendars = calendars.value_or(present);
        } else {
            changes.outlookStatus = Status::authorized;
            changes.outlookCalendars = calendars.value_or(present);
            changes.outlookEmail = calendar_sync::firstAccountEmail(calendars);
        }
    } else {
        // The status and the hint change; the account stays enabled, so another sync can be tried
        // without signing in again.
        changes.recoveryKind = CalendarSyncRecoveryKind::syncFailed;
        changes.recoveryProvider = provider;
        (google ? changes.googleStatus : changes.outlookStatus) = Status::syncFailed;
    }
    (google ? changes.googleSyncingSelection : changes.outlookSyncingSelection) = false;
    update(changes);
    co_return synced;
}

// Joins the device's calendars with the selection in the state, read after the await so that a
// choice made meanwhile counts. A failed listing or an ended build gives no value and leaves the
// state as it was.
QCoro::Task<std::optional<QList<SystemCalendarListItem>>> CalendarSyncNotifier::refreshSystemCalendars()
{
    const std::weak_ptr<Life> life = m_life;
    QCoro::Task<std::optional<SystemCalendarListing>> listing = DesktopSystemCalendarBridge::instance().listCalendars();
    const std::optional<SystemCalendarListing> listed = co_await std::move(listing);
    if (!listed || life.expired())
        co_return std::nullopt;
    const QList<SystemCalendarListItem> merged
        = calendar_sync::mergeSystemCalendarSelection(listed->calendars, state().systemCalendars);
    update({.systemCalendars = merged});
    co_return merged;
}

// Marks the hint as seen without removing it; the test avoids publishing a state that has not
// changed.
void CalendarSyncNotifier::acknowledgeRecoveryToast()
{
    if (!state().recoveryToastAcknowledged)
        update({.recoveryToastAcknowledged = true});
}

// Either part being set is enough to clear, so a provider left without a kind goes too.
void CalendarSyncNotifier::clearRecovery()
{
    if (state().recoveryKind != CalendarSyncRecoveryKind::none || state().recoveryProvider)
        update({.clearRecovery = true});
}

void CalendarSyncNotifier::clearMessage()
{
    if (state().lastMessage)
        update({.clearMessage = true});
}

// Lowers the busy flags of all three providers in one update, and publishes nothing if none is up.
void CalendarSyncNotifier::clearStaleSelectionSyncingFlags()
{
    const CalendarSyncState &s = state();
    if (s.outlookSyncingSelection || s.systemSyncingSelection || s.googleSyncingSelection)
        update({.outlookSyncingSelection = false, .systemSyncingSelection = false, .googleSyncingSelection = false});
}

void CalendarSyncNotifier::clearSystemSelectionSyncing()
{
    if (state().systemSyncingSelection)
        update({.systemSyncingSelection = false});
}

void CalendarSyncNotifier::clearOutlookSelectionSyncing()
{
    if (state().outlookSyncingSelection)
        update({.outlookSyncingSelection = false});
}

void CalendarSyncNotifier::clearGoogleSelectionSyncing()
{
    if (state().googleSyncingSelection)
        update({.googleSyncingSelection = false});
}

// Ends running sign-ins and puts back to idle the providers that were authorizing; others keep
// their status. The statuses are read first, so the answer does not depend on what the cancelling
// sets off.
void CalendarSyncNotifier::cancelPendingAuthorization()
{
    const bool google = state().googleStatus == Status::authorizing;
    const bool outlook = state().outlookStatus == Status::authorizing;
    cancelActiveOAuth();
    if (!google && !outlook)
        return;
    Changes changes {.clearMessage = true};
    if (google)
        changes.googleStatus = Status::idle;
    if (outlook)
        changes.outlookStatus = Status::idle;
    update(changes);
}

// Runs the whole connection of Google or Outlook: sign-in, a check with the backend if that
// failed, then the calendar selection. The system calendar is turned away here; it is connected
// through completeSystemSelection.
QCoro::Task<> CalendarSyncNotifier::connect(CalendarSyncProvider provider)
{
    const bool google = provider == SyncProvider::google;
    if (!google && provider != SyncProvider::outlook)
        co_return;
    // A second press while the sign-in runs does nothing, since one poller serves each provider.
    if ((google ? state().googleStatus : state().outlookStatus) == Status::authorizing)
        co_return;
    const std::weak_ptr<Life> life = m_life;
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    Changes authorizingChanges {.clearMessage = true, .clearRecovery = true};
    (google ? authorizingChanges.googleStatus : authorizingChanges.outlookStatus) = Status::authorizing;
    // Published before the poller starts, so the guard above holds from the first suspension on.
    // An old message and hint go at the same time.
    update(authorizingChanges);
    // The poller of this authorisation: a later one may have replaced it when the answer comes.
    const void *poller = nullptr;
    // The lambda is called on the spot and only starts the poller, so capturing by reference is
    // fine. The active pointer is set before authorize, which lets a link or a cancel reach the
    // poller from its first step.
    QCoro::Task<CalendarSyncActionResult> authorizing = [&] {
        if (google) {
            m_activeGooglePoller = m_googlePoller.get();
            poller = m_activeGooglePoller;
            return m_activeGooglePoller->authorize();
        }
        m_activeOutlookPoller = m_outlookPoller.get();
        poller = m_activeOutlookPoller;
        return m_activeOutlookPoller->authorize();
    }();
    const CalendarSyncActionResult result = co_await std::move(authorizing);
    if (life.expired())
        co_return;
    // Clears the pointer only if it still names this sign-in's poller, so that a later sign-in
    // remains reachable.
    if (google && m_activeGooglePoller == poller)
        m_activeGooglePoller = nullptr;
    if (!google && m_activeOutlookPoller == poller)
        m_activeOutlookPoller = nullptr;
    const std::optional<QString> email = oauthEmail(result);
    if (!result.success) {
        // A failed authorisation may still have bound the account: ask before reporting it.
        QCoro::Task<CalendarSyncActionResult> asking
            = google ? repository->manageGoogleCalendar(1) : repository->manageExternalCalendar(1);
        const bool bound = calendar_sync::reportsBound(co_await std::move(asking));
        if (life.expired())
            co_return;
        // If the backend says bound, the failed answer is passed over and the flow goes on as
        // after a success.
        if (!bound) {
            const Status failure = calendar_sync::failureStatusFromResult(result);
            // An expired sign-in gets its own recovery kind, and other failures share authFailed.
            // The status carries the same failure and so ends the authorizing state.
            Changes failed {.recoveryKind = failure == Status::expired ? CalendarSyncRecoveryKind::expired
                                                                       : CalendarSyncRecoveryKind::authFailed,
                            .recoveryProvider = provider,
                            .clearMessage = true};
            (google ? failed.googleStatus : failed.outlookStatus) = failure;
            update(failed);
            co_return;
        }
    }
    // Shown before the calendars are loaded. Without an email in the answer the field is left
    // alone, and the listing may supply one.
    if (email) {
        Changes withEmail;
        (google ? withEmail.googleEmail : withEmail.outlookEmail) = email;
        update(withEmail);
    }
    QCoro::Task<> selecting = google ? openGoogleSelectionAfterAuth() : openOutlookSelectionAfterAuth();
    co_await std::move(selecting);
}

// After the Google sign-in there are three ways on. An unreadable list leaves the account
// connected with a message, an empty list unbinds it again, and otherwise a selection is saved
// without asking the user.
QCoro::Task<> CalendarSyncNotifier::openGoogleSelectionAfterAuth()
{
    const std::weak_ptr<Life> life = m_life;
    QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing = m_repository->listExternalCalendars(u"google"_s);
    const std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
    if (life.expired())
        co_return;
    if (!calendars) {
        // This copy is for storing only. After the await the same four fields are set on the state
        // as it is then, so changes made during the write survive.
        const CalendarSyncState next = state().copyWith({.googleEnabled = true,
                                                         .googlePermission = true,
                                                         .googleStatus = Status::authorized,
                                                         .lastMessage = u"__auth_success_refresh__"_s});
        QCoro::Task<> persisting = persist(next);
        co_await std::move(persisting);
        if (!life.expired())
            setState(state().copyWith({.googleEnabled = true,
                                       .googlePermission = true,
                                       .googleStatus = Status::authorized,
                                       .lastMessage = u"__auth_success_refresh__"_s}));
        co_return;
    }
    // A Google account without calendars has nothing to sync, so the binding is taken back instead
    // of leaving it half set up.
    if (calendars->isEmpty()) {
        QCoro::Task<CalendarSyncActionResult> unbinding = m_repository->manageGoogleCalendar(2);
        co_await std::move(unbinding);
        if (!life.expired())
            update(
                {.googleStatus = Status::idle, .lastMessage = u"__google_no_calendars__"_s, .clearGoogleEmail = true});
        co_return;
    }
    QStringList selected;
    QStringList all;
    for (const ExternalCalendarInfo &calendar : *calendars) {
        all.append(calendar.calendarId);
        if (calendar.selected)
            selected.append(calendar.calendarId);
    }
    // Calendars already selected at Google's side of the backend are kept; if none is, all are
    // taken. Of A, B and C with B selected, only B is saved; with none selected, all three are.
    QCoro::Task<CalendarSyncActionResult> saving
        = completeGoogleSelection(selected.isEmpty() ? all : selected, *calendars);
    const CalendarSyncActionResult saved = co_await std::move(saving);
    if (life.expired())
        co_return;
    // Set after the selection is completed, because completing it clears the message. On failure a
    // message that is already there is kept.
    if (saved.success)
        update({.lastMessage = u"__connect_success__"_s});
    else if (state().lastMessage.value_or(QString()).isEmpty())
        update({.lastMessage = failureMessage(saved, u"__save_sync_scope_failed__"_s)});
}

// Differs from Google in its last step: the calendars are published for the user to choose from,
// and the connection is finished by completeOutlookSelection. Until then permission and status are
// set, but the enabled switch is not touched.
QCoro::Task<> CalendarSyncNotifier::openOutlookSelectionAfterAuth()
{
    const std::weak_ptr<Life> life = m_life;
    QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing = m_repository->listExternalCalendars(u"outlook"_s);
    const std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
    if (life.expired())
        co_return;
    // One set of changes serves both the stored copy and the later update, so the two cannot drift
    // apart.
    const Changes refreshed {.outlookEnabled = true,
                             .outlookPermission = true,
                             .outlookStatus = Status::authorized,
                             .lastMessage = u"__auth_success_refresh__"_s};
    if (!calendars) {
        QCoro::Task<> persisting = persist(state().copyWith(refreshed));
        co_await std::move(persisting);
        if (!life.expired())
            update(refreshed);
        co_return;
    }
    // As with Google, an account without calendars is unbound again, with a message that says why.
    if (calendars->isEmpty()) {
        QCoro::Task<CalendarSyncActionResult> unbinding = m_repository->manageExternalCalendar(2);
        co_await std::move(unbinding);
        if (!life.expired())
            update({.outlookStatus = Status::idle,
                    .lastMessage = u"__outlook_no_calendars__"_s,
                    .clearOutlookEmail = true});
        co_return;
    }
    update({.outlookPermission = true,
            .outlookStatus = Status::authorized,
            .outlookCalendars = *calendars,
            .outlookEmail = calendar_sync::firstAccountEmail(calendars),
            .lastMessage = u"__outlook_select__"_s});
}

// Saves the choice, syncs, lists again, stores the switches and publishes. Once the save has
// worked the result is ok even if the sync failed; that failure shows in the status and the hint
// instead. An empty choice is allowed and simply skips the sync.
QCoro::Task<CalendarSyncActionResult>
CalendarSyncNotifier::completeGoogleSelection(QStringList calendarIds, QList<ExternalCalendarInfo> calendars)
{
    const std::weak_ptr<Life> life = m_life;
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    QCoro::Task<CalendarSyncActionResult> saving = repository->saveExternalCalendarSelection(calendarIds, u"google"_s);
    const CalendarSyncActionResult saved = co_await std::move(saving);
    if (!saved.success)
        co_return CalendarSyncActionResult::fail(failureMessage(saved, u"__save_sync_scope_failed__"_s));
    QList<ExternalCalendarInfo> savedList;
    // The backend's own list is preferred. Without it the list is built from the calendars passed
    // in: with A and B given and only A chosen, A is marked selected and B is not.
    if (const std::optional<QList<ExternalCalendarInfo>> content = calendarList(saved)) {
        savedList = *content;
    } else {
        for (const ExternalCalendarInfo &calendar : calendars)
            savedList.append(calendar.copyWith(calendarIds.contains(calendar.calendarId)));
    }
    // Starts as true so that an empty choice, which is not synced, does not count as a failed
    // sync.
    bool syncOk = true;
    std::optional<QList<ExternalCalendarInfo>> listed;
    if (!calendarIds.isEmpty()) {
        QCoro::Task<CalendarSyncActionResult> syncing = repository->syncGoogleCalendar();
        syncOk = (co_await std::move(syncing)).success;
        if (syncOk) {
            QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
                = repository->listExternalCalendars(u"google"_s);
            listed = co_await std::move(listing);
        }
    }
    // The choice is already saved at the backend, so the answer is ok although nothing can be
    // published any more.
    if (life.expired())
        co_return CalendarSyncActionResult::ok(QVariant::fromValue(savedList));
    const QList<ExternalCalendarInfo> shown = listed.value_or(savedList);
    // Errors on calendars count only when something was chosen; with an empty choice an old error
    // on a calendar does not mark Google as failed.
    const bool failed = !calendarIds.isEmpty() && (!syncOk || calendar_sync::calendarsHaveSyncError(shown));
    Changes changes {.googleEnabled = true,
                     .googlePermission = true,
                     .googleStatus = failed ? Status::syncFailed : Status::authorized,
                     .googleCalendars = shown,
                     .googleEmail = calendar_sync::firstAccountEmail(savedList),
                     .clearMessage = true};
    if (failed) {
        changes.recoveryKind = CalendarSyncRecoveryKind::syncFailed;
        changes.recoveryProvider = SyncProvider::google;
    } else {
        changes.clearRecovery = true;
    }
    // Stored before it is published. The changes are then applied to the state afresh, since it
    // may have moved on during the write.
    QCoro::Task<> persisting = persist(state().copyWith(changes));
    co_await std::move(persisting);
    if (!life.expired())
        update(changes);
    co_return CalendarSyncActionResult::ok(QVariant::fromValue(savedList));
}

// The Outlook counterpart, stricter and with a busy flag. At least one calendar must be chosen,
// and while the build lives the flag is lowered on each way out after it was raised.
QCoro::Task<CalendarSyncActionResult>
CalendarSyncNotifier::completeOutlookSelection(QStringList calendarIds, QList<ExternalCalendarInfo> calendars)
{
    // Refused before the busy flag goes up, so there is nothing to undo.
    if (calendarIds.isEmpty())
        co_return CalendarSyncActionResult::fail(u"__select_at_least_one__"_s);
    const std::weak_ptr<Life> life = m_life;
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    update({.outlookSyncingSelection = true, .clearMessage = true});
    QCoro::Task<CalendarSyncActionResult> saving = repository->saveExternalCalendarSelection(calendarIds, u"outlook"_s);
    const CalendarSyncActionResult saved = co_await std::move(saving);
    if (life.expired())
        co_return CalendarSyncActionResult::fail(failureMessage(saved, u"__save_sync_scope_failed__"_s));
    if (!saved.success) {
        update({.outlookSyncingSelection = false});
        co_return CalendarSyncActionResult::fail(failureMessage(saved, u"__save_sync_scope_failed__"_s));
    }
    QList<ExternalCalendarInfo> savedList;
    if (const std::optional<QList<ExternalCalendarInfo>> content = calendarList(saved)) {
        savedList = *content;
    } else {
        for (const ExternalCalendarInfo &calendar : calendars)
            savedList.append(calendar.copyWith(calendarIds.contains(calendar.calendarId)));
    }
    QCoro::Task<CalendarSyncActionResult> syncing = repository->syncExternalCalendar();
    const bool syncOk = (co_await std::move(syncing)).success;
    // Listed even after a failed sync, unlike the Google path, so that the calendars' own error
    // statuses are shown. If this fails too, the saved list is used.
    QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing = repository->listExternalCalendars(u"outlook"_s);
    const std::optional<QList<ExternalCalendarInfo>> listed = co_await std::move(listing);
    const QList<ExternalCalendarInfo> shown = listed.value_or(savedList);
    if (life.expired())
        co_return CalendarSyncActionResult::ok(QVariant::fromValue(shown));
    const bool failed = !syncOk || calendar_sync::calendarsHaveSyncError(shown);
    Changes changes {.outlookEnabled = true,
                     .outlookPermission = true,
                     .outlookStatus = failed ? Status::syncFailed : Status::authorized,
                     .outlookSyncingSelection = false,
                     .outlookCalendars = shown,
                     .outlookEmail = calendar_sync::firstAccountEmail(shown),
                     .clearMessage = true};
    if (failed) {
        changes.recoveryKind = CalendarSyncRecoveryKind::syncFailed;
        changes.recoveryProvider = SyncProvider::outlook;
    } else {
        changes.clearRecovery = true;
    }
    QCoro::Task<> persisting = persist(state().copyWith(changes));
    co_await std::move(persisting);
    if (!life.expired())
        update(changes);
    co_return CalendarSyncActionResult::ok(QVariant::fromValue(shown));
}

// Hands the choice to the provider's own method and returns that task as it is, without being a
// coroutine itself.
QCoro::Task<CalendarSyncActionResult>
CalendarSyncNotifier::completeExternalCalendarSelection(QStringList calendarIds, QList<ExternalCalendarInfo> calendars,
                                                        CalendarSyncProvider provider)
{
    if (provider == SyncProvider::outlook)
        return completeOutlookSelection(std::move(calendarIds), std::move(calendars));
    if (provider == SyncProvider::google)
        return completeGoogleSelection(std::move(calendarIds), std::move(calendars));
    // The lambda has no captures because the lambda object is gone once this statement ends, while
    // the coroutine it started may still have to run.
    return []() -> QCoro::Task<CalendarSyncActionResult> {
        co_return CalendarSyncActionResult::fail(u"__unsupported_operation__"_s);
    }();
}

// Selects on the device, registers with the backend, uploads once, and only then stores and
// publishes system sync as connected. The backend steps run to their end even if the build is
// replaced, so a failed upload is still withdrawn; only the state updates are skipped then.
QCoro::Task<CalendarSyncActionResult>
CalendarSyncNotifier::completeSystemSelection(QList<SystemCalendarListItem> calendars)
{
    if (std::none_of(calendars.cbegin(), calendars.cend(), [](const SystemCalendarListItem &c) { return c.selected; }))
        co_return CalendarSyncActionResult::fail(u"__select_at_least_one__"_s);
    // The rest of the work uses these local copies, which is what allows it to go on after the
    // token has expired.
    const std::weak_ptr<Life> life = m_life;
    const std::shared_ptr<CalendarSyncRepository> repository = m_repository;
    const std::shared_ptr<AuthService> auth = m_auth;
    update({.systemSyncingSelection = true, .clearMessage = true});
    QCoro::Task<bool> selecting = DesktopSystemCalendarBridge::instance().selectCalendars(calendars);
    if (!co_await std::move(selecting)) {
        if (!life.expired())
            update({.systemSyncingSelection = false});
        co_return CalendarSyncActionResult::fail(u"__system_sync_setup_failed__"_s);
    }
    // The id is not used here. It is resolved ahead of the registration because the repository and
    // the push service work with the same id object.
    QCoro::Task<QString> resolving = DesktopCalendarDeviceId::instance().resolve();
    co_await std::move(resolving);
    QCoro::Task<CalendarSyncActionResult> registering = repository->selectSyncSystemCalendar(true, calendars);
    const CalendarSyncActionResult registered = co_await std::move(registering);
    // Nothing was registered, so there is nothing to withdraw; lowering the busy flag is enough.
    if (!registered.success) {
        if (!life.expired())
            update({.systemSyncingSelection = false});
        co_return CalendarSyncActionResult::fail(failureMessage(registered, u"__system_sync_setup_failed__"_s));
    }
    // Pushes directly instead of through pushSystemCalendarIfEnabled, which would do nothing here
    // because system sync is not marked as enabled yet.
    const SystemCalendarPushService service(auth, repository, DesktopSystemCalendarBridge::instance(),
                                            DesktopCalendarDeviceId::instance(), PreferencesStore::instance());
    QCoro::Task<SystemCalendarPushResult> pushing = service.push();
    const SystemCalendarPushResult pushed = co_await std::move(pushing);
    if (pushed.code != 0) {
        // The backend must not keep a registration whose first upload never came.
        QCoro::Task<CalendarSyncActionResult> withdrawing = repository->selectSyncSystemCalendar(false);
        co_await std::move(withdrawing);
        {
            if (!life.expired())
                update({.systemSyncingSelection = false});
            co_return CalendarSyncActionResult::fail(pushed.message.isEmpty() ? u"__system_push_failed__"_s
                                                                              : pushed.message);
        }
    }
    // The registration and the upload have worked, so the caller hears ok although this build can
    // no longer store or publish it.
    if (life.expired())
        co_return CalendarSyncActionResult::ok(QVariant::fromValue(calendars));
    const Changes changes {.systemEnabled = true,
                           .systemPermission = true,
                           .systemStatus = Status::authorized,
                           .systemSyncingSelection = false,
                           .systemCalendars = calendars,
                           .clearMessage = true};
    // The calendars are stored with the switches, as later passes read the selection back from
    // there.
    QCoro::Task<> persisting = persist(state().copyWith(changes), calendars);
    co_await std::move(persisting);
    if (!life.expired()) {
        update(changes);
        // Comes after the update, so whoever reloads the agenda finds system sync already marked
        // as connected.
        invalidateAgenda();
    }
    co_return CalendarSyncActionResult::ok(QVariant::fromValue(calendars));
}

// Closing the selection undoes a setup that was not finished; an existing connection is left
// alone.
void CalendarSyncNotifier::cancelSystemSelection()
{
    if (!state().systemConnected())
        update({.systemEnabled = false, .systemPermission = false, .systemStatus = Status::idle, .clearMessage = true});
}

// Asks for permission before listing. A refusal is published with a message and gives no value; so
// do a failed listing and an ended build, but without a message from here.
QCoro::Task<std::optional<QList<SystemCalendarListItem>>> CalendarSyncNotifier::ensureSystemCalendarsListed()
{
    const std::weak_ptr<Life> life = m_life;
    QCoro::Task<DesktopPermissionRequestResult> asking = DesktopSystemCalendarBridge::instance().requestPermission();
    const DesktopPermissionRequestResult permission = co_await std::move(asking);
    if (life.expired())
        co_return std::nullopt;
    if (!permission.granted) {
        update({.systemPermission = false, .lastMessage = u"__calendar_permission__"_s});
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QList<SystemCalendarListItem>>> listing = refreshSystemCalendars();
    co_return co_await std::move(listing);
}

// Reads one provider's calendars anew without syncing. The system calendar has its own method, and
// a failed listing leaves the shown calendars and email in place.
QCoro::Task<std::optional<QList<ExternalCalendarInfo>>>
CalendarSyncNotifier::refreshExternalCalendars(CalendarSyncProvider provider)
{
    if (provider == SyncProvider::system)
        co_return std::nullopt;
    const std::weak_ptr<Life> life = m_life;
    QCoro::Task<std::optional<QList<ExternalCalendarInfo>>> listing
        = m_repository->listExternalCalendars(calendarSyncProviderWireName(provider));
    const std::optional<QList<ExternalCalendarInfo>> calendars = co_await std::move(listing);
    if (!calendars || life.expired())
        co_return std::nullopt;
    if (provider == SyncProvider::google)
        update({.googleCalendars = *calendars, .googleEmail = calendar_sync::firstAccountEmail(calendars)});
    else
        update({.outlookCalendars = *calendars, .outlookEmail = calendar_sync::firstAccountEmail(calendars)});
    co_return calendars;
}

QCoro::Task<> CalendarSyncNotifier::disconnect(CalendarSyncProvider provider)
{
    QCoro::Task<> disconnecting = provider == SyncProvider::system ? disconnectSystem() : disconnectExternal(provider);
    co_await std::move(disconnecting);
}

// Unbinds the account and then resets the provider's whole group, whether or not the backend
// agreed; only the message tells the two apart. The disconnecting flag keeps a second call out
// while the first is running.
QCoro::Task<> CalendarSyncNotifier::disconnectExternal(CalendarSyncProvider provider)
{
    const bool google = provider == SyncProvider::google;
    if (google ? state().googleDisconnecting : state().outlookDisconnecting)
        co_return;
    const std::weak_ptr<Life> life = m_life;
    // A Google sign-in that is still running is stopped first, so that it cannot bind the account
    // again behind the unbinding.
    if (google) {
        if (m_activeGooglePoller)
            m_activeGooglePoller->cancel();
        m_activeGooglePoller = nullptr;
        m_googlePoller->cancel();
    }
    update(google ? Changes {.googleDisconnecting = true, .clearMessage = true}
                  : Changes {.outlookDisconnecting = true, .clearMessage = true});
    QCoro::Task<CalendarSyncActionResult> unbinding
        = google ? m_repository->manageGoogleCalendar(2) : m_repository->manageExternalCalendar(2);
    const CalendarSyncActionResult unbound = co_await std::move(unbinding);
    if (life.expired())
        co_return;
    // On failure the backend's own words are preferred, with the fixed text for when it gave none.
    const QString message = unbound.success ? u"__unbind_success__"_s : failureMessage(unbound, u"__unbind_failed__"_s);
    const Changes changes = google ? Changes {.googleEnabled = false,
                                              .googlePermission = false,
                                              .googleStatus = Status::idle,
                                              .googleDisconnecting = false,
                                              .googleCalendars = QList<ExternalCalendarInfo>(),
                                              .googleSyncingSelection = false,
                                              .lastMessage = message,
                                              .clearGoogleEmail = true,
                                              .clearRecovery = true}
                                   : Changes {.outlookEnabled = false,
                                              .outlookPermission = false,
                                              .outlookStatus = Status::idle,
                                              .outlookDisconnecting = false,
                                              .outlookSyncingSelection = false,
                                              .outlookCalendars = QList<ExternalCalendarInfo>(),
                                              .lastMessage = message,
                                              .clearOutlookEmail = true,
                                              .clearRecovery = true};
    // The switch is stored as off before it is published, so a later reconcile starts from the
    // disconnected value.
    QCoro::Task<> persisting = persist(state().copyWith(changes));
    co_await std::move(persisting);
    if (!life.expired())
        update(changes);
}

// Withdraws the registration and resets the system group even if the backend refused, as the
// external providers do. Reading the flag first keeps a second call from withdrawing twice.
QCoro::Task<> CalendarSyncNotifier::disconnectSystem()
{
    if (state().systemDisconnecting)
        co_return;
    const std::weak_ptr<Life> life = m_life;
    update({.systemDisconnecting = true, .clearMessage = true});
    QCoro::Task<CalendarSyncActionResult> withdrawing = m_repository->selectSyncSystemCalendar(false);
    const CalendarSyncActionResult withdrawn = co_await std::move(withdrawing);
    if (life.expired())
        co_return;
    Changes changes {.systemEnabled = false,
                     .systemPermission = false,
                     .systemStatus = Status::idle,
                     .systemDisconnecting = false,
                     .systemSyncingSelection = false,
                     .systemCalendars = QList<SystemCalendarListItem>()};
    // A success shows no message; a failure passes on what the backend said, which may be nothing.
    if (withdrawn.success)
        changes.clearMessage = true;
    else
        changes.lastMessage = withdrawn.resMessage;
    // An empty list is passed along with the switches, unlike for the external providers, because
    // the calendars chosen on this device are to go as well.
    QCoro::Task<> persisting = persist(state().copyWith(changes), QList<SystemCalendarListItem>());
    co_await std::move(persisting);
    if (!life.expired())
        update(changes);
}

} // namespace nolk
