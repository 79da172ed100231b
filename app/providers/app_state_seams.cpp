/*
 * Holds two replaceable tables of callables through which app state reaches its session services
 * and its neighbouring providers. Each table has a defaults() that wires in the real functions, a
 * current() that builds one shared instance on first use, and a replaceForTesting() that hands out
 * that same instance for editing and arranges its reset. Invalidating a neighbour by enum value
 * runs through the settings switch, then the billing lists, then the calendar checks. Holders
 * without a case in the settings switch can also be added at run time through a registry.
 */
#include "app/providers/app_state_seams.h"

#include "app/providers/auth_state_provider.h"
#include "app/providers/calendar/calendar_agenda_providers.h"
#include "app/providers/calendar/calendar_sync_notifier.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/cloud_storage_state.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/push/sse/push_session_binding.h"

#include "runtime/state/provider_container.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk::seam {
namespace {

// Both pointers are constant-initialised to null, so current() works even when called from another
// file's static initialiser.
AppStateSessionServices *appStateSessionServicesInstance = nullptr;
AppStateNeighbourServices *appStateNeighbourServicesInstance = nullptr;

// The container is held by reference across the suspension, so it must outlive the returned task.
// The provider string is taken by value and lives in the coroutine frame.
QCoro::Task<> appStateCalendarResync(ProviderContainer &container, QString provider)
{
    QCoro::Task<> resyncing = container.notifier(calendarSyncProvider)->silentResyncFromPush(std::move(provider));
    co_await std::move(resyncing);
}

// A function-local static is built on first use, so registration does not depend on the order in
// which files are initialised. The map does not own the providers it points to.
std::map<NeighbourHolder, const ProviderBase *> &registeredNeighbourHolders()
{
    static std::map<NeighbourHolder, const ProviderBase *> holders;
    return holders;
}

// The settings holders that exist; the others are not built yet.
void invalidateSettingsHolder(ProviderContainer &container, NeighbourHolder holder)
{
    switch (holder) {
    case NeighbourHolder::accountSettings: container.invalidate(accountSettingsProvider); return;
    case NeighbourHolder::profileSettings: container.invalidate(profileSettingsProvider); return;
    case NeighbourHolder::memorySettings: container.invalidate(memorySettingsProvider); return;
    case NeighbourHolder::voiceSettings: container.invalidate(voiceSettingsProvider); return;
    case NeighbourHolder::automationSettings: container.invalidate(automationSettingsProvider); return;
    case NeighbourHolder::notionConnection: container.invalidate(notionConnectionProvider); return;
    case NeighbourHolder::cloudStorageOverview: container.invalidate(cloudStorageOverviewProvider); return;
    case NeighbourHolder::cloudStorageFiles: container.invalidate(cloudStorageFilesProvider); return;
    // The registry is consulted only for holders without a case above, so registering
    // accountSettings, for example, changes nothing here. A holder that was never registered falls
    // through silently.
    default:
        if (const auto it = registeredNeighbourHolders().find(holder); it != registeredNeighbourHolders().end())
            container.invalidate(*it->second);
        return;
    }
}

} // namespace

AppStateSessionServices AppStateSessionServices::defaults()
{
    AppStateSessionServices s;
    s.pushSessionBindingTryBind = &PushSessionBinding::tryBind;
    s.pushSessionBindingUnbind = &PushSessionBinding::unbind;
    // The bus is cleared in place and success is always returned, so this step never reports an
    // error to its caller.
    s.silentPushBusClear = [] {
        nolk::SilentPushBus::instance().clear();
        return Result<void, QString>::success();
    };
    s.offlineAudioFlushAllPending = &OfflineAudioBackfillService::startFlushAllPending;
    s.refreshSignedInAccountState = &nolk::refreshSignedInAccountState;
    return s;
}

AppStateSessionServices &AppStateSessionServices::current()
{
    // The instance is never deleted, and resets assign into it, so a reference obtained earlier
    // stays valid but sees the new callables.
    if (!appStateSessionServicesInstance)
        appStateSessionServicesInstance = new AppStateSessionServices(defaults());
    return *appStateSessionServicesInstance;
}

AppStateSessionServices &AppStateSessionServices::replaceForTesting()
{
    static bool pending = false;
    // The static flag carries over between calls so that repeated replacements can share one
    // pending reset. The lambda calls defaults() when the reset runs; until then, edits from
    // earlier calls remain in the returned table.
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

QString neighbourHolderName(NeighbourHolder holder)
{
    // With no default case, a compiler can warn when a new enumerator lacks a name. A value
    // outside the enumeration yields a null QString.
    switch (holder) {
    case NeighbourHolder::accountSettings: return u"accountSettingsProvider"_s;
    case NeighbourHolder::profileSettings: return u"profileSettingsProvider"_s;
    case NeighbourHolder::memorySettings: return u"memorySettingsProvider"_s;
    case NeighbourHolder::voiceSettings: return u"voiceSettingsProvider"_s;
    case NeighbourHolder::automationSettings: return u"automationSettingsProvider"_s;
    case NeighbourHolder::feedbackSettings: return u"feedbackSettingsProvider"_s;
    case NeighbourHolder::notionConnection: return u"notionConnectionProvider"_s;
    case NeighbourHolder::billingPlans: return u"billingPlansProvider"_s;
    case NeighbourHolder::pointsSummary: return u"pointsSummaryProvider"_s;
    case NeighbourHolder::billingOrders: return u"billingOrdersProvider"_s;
    case NeighbourHolder::usageRecords: return u"usageRecordsProvider"_s;
    case NeighbourHolder::recordingAddons: return u"recordingAddonsProvider"_s;
    case NeighbourHolder::pointsPackages: return u"pointsPackagesProvider"_s;
    case NeighbourHolder::pendingSubscriptions: return u"pendingSubscriptionsProvider"_s;
    case NeighbourHolder::calendarAgenda: return u"calendarAgendaProvider"_s;
    case NeighbourHolder::calendarSync: return u"calendarSyncProvider"_s;
    case NeighbourHolder::chatMessagesFirstPage: return u"chatMessagesFirstPageProvider"_s;
    case NeighbourHolder::cloudStorageOverview: return u"cloudStorageOverviewProvider"_s;
    case NeighbourHolder::cloudStorageFiles: return u"cloudStorageFilesProvider"_s;
    }
    return {};
}

bool registerNeighbourHolder(NeighbourHolder holder, const ProviderBase &provider)
{
    // Stores the address, so the provider must outlive its use in the registry and must not be a
    // temporary. Registering the same holder again replaces the earlier entry.
    registeredNeighbourHolders()[holder] = &provider;
    // The constant result lets a registration initialise a namespace-scope variable.
    return true;
}

AppStateNeighbourServices AppStateNeighbourServices::defaults()
{
    AppStateNeighbourServices s;
    // The stages are not exclusive: each one sees every holder and acts on those it knows.
    // calendarSync, for example, has no settings case, so it is looked up in the registry, offered
    // to the billing lists, and then matched by the last check. The billing result is discarded
    // because the calendar checks run either way.
    s.invalidateHolder = [](ProviderContainer &container, NeighbourHolder holder) {
        invalidateSettingsHolder(container, holder);
        static_cast<void>(invalidateBillingListHolder(container, holder));
        if (holder == NeighbourHolder::calendarAgenda)
            container.invalidate(calendarAgendaProvider);
        if (holder == NeighbourHolder::calendarSync)
            container.invalidate(calendarSyncProvider);
    };
    s.calendarSyncSilentResyncFromPush = &appStateCalendarResync;
    s.cloudFilesApplySilentUpsert = [](ProviderContainer &container, QJsonObject params) {
        nolk::cloudFilesApplySilentUpsert(container, params);
    };
    s.cloudFilesApplySilentDeleted
        = [](ProviderContainer &container, std::optional<QString> groupId, std::optional<QString> resourceId) {
              nolk::cloudFilesApplySilentDeleted(container, groupId, resourceId);
          };
    // The lambda is not a coroutine itself; it passes on what the called function returns, leaving
    // the caller to await it.
    s.cloudOverviewRefreshSilently
        = [](ProviderContainer &container) { return nolk::cloudOverviewRefreshSilently(container); };
    s.cloudOverviewApplySilentCapacity = [](ProviderContainer &container, QJsonObject params) {
        nolk::cloudOverviewApplySilentCapacity(container, params);
    };
    return s;
}

AppStateNeighbourServices &AppStateNeighbourServices::current()
{
    if (!appStateNeighbourServicesInstance)
        appStateNeighbourServicesInstance = new AppStateNeighbourServices(defaults());
    return *appStateNeighbourServicesInstance;
}

AppStateNeighbourServices &AppStateNeighbourServices::replaceForTesting()
{
    // This flag is separate from the session table's, so replacing one table does not schedule a
    // reset of the other.
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
