/*
 * Keeps the shell's cached data in step with the server after a purchase, a change of module or a
 * silent push. The coroutines carry the container in a QPointer and look it up again after a
 * suspension before touching its holders, because it may end while a request is in flight. Values
 * that stay on screen are refreshed quietly, while other holders are invalidated. The calendar
 * page is reached through two signal providers whose numbers grow by one, so that a repeated
 * request still counts as a change. Plain functions spawn their coroutines under one tag and
 * return without waiting.
 */
#include "app/providers/shell_refresh.h"

#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/chat/chat_model_catalog_provider.h"
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"
#include "app/providers/connector_providers.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/billing/billing_repository.h"
#include "app/services/push/silent_push_ui.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace nolk {

// Empty until the first focus event is passed on. The number is part of the comparison, so two
// equal events in a row are still two different values.
const StateProvider<std::optional<CalendarFocusSilentPushSignal>> calendarFocusSilentPushSignalProvider {
    QStringLiteral("calendarFocusSilentPushSignalProvider"), std::optional<CalendarFocusSilentPushSignal>()};
// A counter whose value carries no meaning beyond being new; 0 means that no reload has been
// requested yet.
const StateProvider<int> calendarModuleRefreshSignalProvider {QStringLiteral("calendarModuleRefreshSignalProvider"), 0};

namespace {

constexpr QStringView kShellRefreshTag = u"ShellRefresh";

using ContainerPointer = QPointer<ProviderContainer>;

// The container while it runs; null once it is gone or ending.
ProviderContainer *shellRefreshLive(const ContainerPointer &container)
{
    // A container that is shutting down still exists, so the QPointer alone does not tell and both
    // conditions are tested. The answer is good only until the next suspension, after which it
    // must be asked for again.
    return container && !container->isEnding() ? container.data() : nullptr;
}

void shellRefreshNeighbour(ProviderContainer &container, seam::NeighbourHolder holder)
{
    seam::AppStateNeighbourServices::current().invalidateHolder(container, holder);
}

// A push raises the calendar signals only when this holds; silentRefreshModuleData raises the
// agenda signal without asking, since it is told the module.
bool shellRefreshOnCalendar(ProviderContainer &container)
{
    return container.read(shellNavIdProvider) == u"calendar"_s;
}

// The holder's quiet refresh, while the container lives.
template<typename P>
QCoro::Task<> shellRefreshQuietly(ContainerPointer container, const P &provider)
{
    // QCoro starts the body at once, so the provider, held by reference, is read before the first
    // suspension and not after it.
    ProviderContainer *live = shellRefreshLive(container);
    typename P::Notifier *holder = live ? live->notifier(provider) : nullptr;
    // A missing container and a missing holder end alike: nothing is refreshed, and a caller
    // awaiting the task simply goes on.
    if (!holder)
        co_return;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<> refreshing = holder->refreshSilently();
    co_await std::move(refreshing);
}

QCoro::Task<> shellRefreshStatusQuietly(ContainerPointer container)
{
    return shellRefreshQuietly(std::move(container), subscriptionStatusProvider);
}

QCoro::Task<> shellRefreshUsageQuietly(ContainerPointer container)
{
    return shellRefreshQuietly(std::move(container), usageSummaryProvider);
}

QCoro::Task<> shellRefreshCatalogQuietly(ContainerPointer container)
{
    return shellRefreshQuietly(std::move(container), chatModelCatalogProvider);
}

// False also when the container or its holder is gone, so callers treat that case like an
// unchanged status.
QCoro::Task<bool> shellRefreshStatusIfChanged(ContainerPointer container)
{
    ProviderContainer *live = shellRefreshLive(container);
    SubscriptionStatusNotifier *status = live ? live->notifier(subscriptionStatusProvider) : nullptr;
    if (!status)
        co_return false;
    QCoro::Task<bool> refreshing = status->refreshIfChanged();
    co_return co_await std::move(refreshing);
}

// The wait holds only a QPointer and so does not keep the container alive.
QCoro::Task<> shellRefreshAfterPurchaseDelayed(ContainerPointer container)
{
    using namespace std::chrono_literals;
    QCoro::Task<> waiting = sleepFor(1s, container.data());
    co_await std::move(waiting);
    // The container may have ended during the second of waiting, and then the entitlement refresh
    // is not begun.
    if (!shellRefreshLive(container))
        co_return;
    QCoro::Task<> refreshing = refreshSubscriptionEntitlements(container.data());
    co_await std::move(refreshing);
}

// Works in two stages. The invalidations run in one go without a suspension, so one lookup of the
// container serves them all; the quiet refreshes then run one by one, each finding the container
// anew. If it ends midway, the steps left over change no state.
QCoro::Task<> shellRefreshEntitlementsIn(ContainerPointer container)
{
    ProviderContainer *live = shellRefreshLive(container);
    if (!live)
        co_return;
    // The status and the usage stay on screen: they are refreshed quietly below.
    for (const seam::NeighbourHolder holder :
         {seam::NeighbourHolder::accountSettings, seam::NeighbourHolder::billingPlans,
          seam::NeighbourHolder::pointsSummary, seam::NeighbourHolder::billingOrders,
          seam::NeighbourHolder::usageRecords})
        shellRefreshNeighbour(*live, holder);
    live->invalidate(trialEligibilityProvider);
    for (const seam::NeighbourHolder holder :
         {seam::NeighbourHolder::recordingAddons, seam::NeighbourHolder::pointsPackages,
          seam::NeighbourHolder::cloudStorageOverview, seam::NeighbourHolder::cloudStorageFiles,
          seam::NeighbourHolder::pendingSubscriptions})
        shellRefreshNeighbour(*live, holder);

    QCoro::Task<> status = shellRefreshStatusQuietly(container);
    co_await std::move(status);
    // The pending count goes onto the fresh status, so it is synced only after it arrived.
    QCoro::Task<> pending = syncPendingSubscriptionCount(container.data());
    co_await std::move(pending);
    QCoro::Task<> usage = shellRefreshUsageQuietly(container);
    co_await std::move(usage);
    QCoro::Task<> catalog = shellRefreshCatalogQuietly(container);
    co_await std::move(catalog);
    // The pointer from the top is four suspensions old by now, so the container is looked up again
    // before the last holder is touched.
    live = shellRefreshLive(container);
    if (PrivateCloudCapacityNotifier *capacity = live ? live->notifier(privateCloudCapacityProvider) : nullptr)
        spawn(kShellRefreshTag, u"private cloud capacity refresh"_s, capacity->refreshSilently());
}

// Lays the fetched count over the status already shown. A failed fetch, a status not yet loaded or
// an equal count ends it without a change: with 2 shown and 2 fetched, no status is applied.
QCoro::Task<> shellRefreshPendingIn(ContainerPointer container)
{
    // The repository lives in the coroutine's frame and so outlasts the fetch started on it.
    const BillingRepository repository;
    QCoro::Task<BillingResult<PendingSubscriptionsResult>> fetching = repository.fetchPendingSubscriptions();
    const BillingResult<PendingSubscriptionsResult> pending = co_await std::move(fetching);
    ProviderContainer *live = shellRefreshLive(container);
    if (!pending || !live)
        co_return;
    SubscriptionStatusNotifier *status = live->notifier(subscriptionStatusProvider);
    // Read after the fetch and not before it, so the count is laid over a status that may have
    // arrived meanwhile and does not put an older one back.
    const std::optional<SubscriptionStatus> shown = status ? status->currentValue() : std::nullopt;
    if (!shown || shown->pendingCount == pending.value().pendingCount)
        co_return;
    status->applySilentStatus(shown->copyWith({.pendingCount = pending.value().pendingCount}));
}

// The catalogue request is saved when the status check reports no change.
QCoro::Task<> shellRefreshSubscriptionAndModelsIn(ContainerPointer container)
{
    QCoro::Task<bool> checking = shellRefreshStatusIfChanged(container);
    const bool changed = co_await std::move(checking);
    if (!changed)
        co_return;
    QCoro::Task<> catalog = shellRefreshCatalogQuietly(container);
    co_await std::move(catalog);
}

// Here the answer of the status check is dropped and the catalogue is refreshed either way, but
// still after the status.
QCoro::Task<> shellRefreshChatOnEnterIn(ContainerPointer container)
{
    QCoro::Task<bool> checking = shellRefreshStatusIfChanged(container);
    co_await std::move(checking);
    QCoro::Task<> catalog = shellRefreshCatalogQuietly(container);
    co_await std::move(catalog);
}

// The event is taken by value because the coroutine outlives the caller's reference. An upsert or
// a deletion reaches the calendar page only while that page is open and is otherwise dropped; a
// sync is carried out whatever page is showing.
QCoro::Task<> shellRefreshFocusPush(ContainerPointer container, SilentPushEvent event)
{
    ProviderContainer *live = shellRefreshLive(container);
    if (!live)
        co_return;
    if (event.action == u"upsert"_s || event.action == u"deleted"_s) {
        if (shellRefreshOnCalendar(*live))
            notifyCalendarFocusSilentPush(*live, event);
        co_return;
    }
    if (event.action != u"sync"_s)
        co_return;
    // A sync push whose params yield no provider ends here, as there is nothing to name to the
    // resync.
    const std::optional<QString> provider = focusSyncWireProvider(event.params);
    if (!provider)
        co_return;
    QCoro::Task<> resyncing
        = seam::AppStateNeighbourServices::current().calendarSyncSilentResyncFromPush(*live, *provider);
    co_await std::move(resyncing);
    live = shellRefreshLive(container);
    if (!live)
        co_return;
    // The agenda is invalidated after the resync has ended; done earlier, it could be rebuilt from
    // the data of before.
    shellRefreshNeighbour(*live, seam::NeighbourHolder::calendarAgenda);
    // The page is looked at now and not before the resync, since the user may have moved to
    // another module in the meantime.
    if (shellRefreshOnCalendar(*live))
        requestCalendarModuleAgendaRefresh(*live);
}

QCoro::Task<> shellRefreshSubscriptionPush(ContainerPointer container, SilentPushEvent event)
{
    ProviderContainer *live = shellRefreshLive(container);
    if (!live)
        co_return;
    // Refers into the coroutine's own copy of the event, so it stays valid across the suspensions
    // below.
    const QString &action = event.action;
    if (action == u"plan_changed"_s || action == u"restored"_s) {
        SubscriptionStatusNotifier *status = live->notifier(subscriptionStatusProvider);
        const std::optional<SubscriptionStatus> shown = status ? status->currentValue() : std::nullopt;
        // A status that can be read from the params is shown at once, ahead of the server requests
        // below. If the params yield none, the entitlement refresh alone brings the new state.
        if (const std::optional<SubscriptionStatus> pushed = subscriptionStatusFromSilentParams(event.params, shown);
            pushed && status)
            status->applySilentStatus(*pushed);
        QCoro::Task<> refreshing = refreshSubscriptionEntitlements(live);
        co_await std::move(refreshing);
        co_return;
    }
    if (action == u"credit_topup"_s) {
        PointsSummaryNotifier *points = live->notifier(pointsSummaryProvider);
        // A balance in the push is applied without a request; only without one is the server
        // asked. The optional is tested and not the number, so a parsed balance of 0 is applied
        // too.
        if (const std::optional<qint64> balance = subscriptionCreditTopupBalance(event.params); balance && points)
            points->applySilentBalance(*balance);
        else if (points)
            spawn(kShellRefreshTag, u"points refresh"_s, points->refreshSilently());
        // The orders are invalidated on either path, even when there is no points holder.
        shellRefreshNeighbour(*live, seam::NeighbourHolder::billingOrders);
        co_return;
    }
    if (action == u"quota_changed"_s) {
        QCoro::Task<> usage = shellRefreshUsageQuietly(container);
        co_await std::move(usage);
        co_return;
    }
    if (action == u"usage_changed"_s) {
        // Differs from quota_changed only in dropping the usage records as well.
        shellRefreshNeighbour(*live, seam::NeighbourHolder::usageRecords);
        QCoro::Task<> usage = shellRefreshUsageQuietly(container);
        co_await std::move(usage);
        co_return;
    }
    // An action that none of the branches above matched ends here: the status and the usage are
    // both refreshed, one after the other.
    QCoro::Task<> status = shellRefreshStatusQuietly(container);
    co_await std::move(status);
    QCoro::Task<> usage = shellRefreshUsageQuietly(container);
    co_await std::move(usage);
}

} // namespace

// The spawned task owns its QPointer and needs nothing from the caller once this returns.
void refreshAfterPurchaseSuccess(ProviderContainer *container)
{
    spawn(kShellRefreshTag, u"purchase refresh"_s, shellRefreshAfterPurchaseDelayed(ContainerPointer(container)));
}

// The raw pointer is wrapped before the coroutine begins, so what the frame keeps turns null with
// the container instead of dangling. The three functions below do the same.
QCoro::Task<> refreshSubscriptionEntitlements(ProviderContainer *container)
{
    return shellRefreshEntitlementsIn(ContainerPointer(container));
}

QCoro::Task<> syncPendingSubscriptionCount(ProviderContainer *container)
{
    return shellRefreshPendingIn(ContainerPointer(container));
}

QCoro::Task<> silentRefreshSubscriptionAndChatModels(ProviderContainer *container)
{
    return shellRefreshSubscriptionAndModelsIn(ContainerPointer(container));
}

QCoro::Task<> silentRefreshChatModuleOnEnter(ProviderContainer *container)
{
    return shellRefreshChatOnEnterIn(ContainerPointer(container));
}

namespace {

// A list holder still loading (made just now by this read, or rebuilding)
// brings the server's list itself: a quiet refresh on top would ask twice.
template<typename Provider>
void refreshLoadedListQuietly(ProviderContainer &container, const Provider &provider, const QString &what)
{
    if (container.read(provider).isLoading())
        return;
    if (auto *notifier = container.notifier(provider))
        spawn(kShellRefreshTag, what, notifier->refreshSilently());
}

} // namespace

// An id without a branch here refreshes nothing.
void silentRefreshModuleData(ProviderContainer &container, const QString &navId)
{
    if (navId == u"home"_s) {
        // The chat refresh and the sidebar list run side by side; neither waits for the other.
        spawn(kShellRefreshTag, u"chat module refresh"_s, silentRefreshChatModuleOnEnter(&container));
        refreshLoadedListQuietly(container, sidebarConversationsFirstPageProvider, u"sidebar conversations refresh"_s);
    } else if (navId == u"meeting"_s) {
        refreshLoadedListQuietly(container, meetingListFirstPageProvider, u"recordings refresh"_s);
    } else if (navId == u"messages"_s) {
        refreshLoadedListQuietly(container, messageCenterFirstPageProvider, u"message center refresh"_s);
    } else if (navId == u"calendar"_s) {
        requestCalendarModuleAgendaRefresh(container);
    } else if (navId == u"connectors"_s) {
        container.invalidate(connectorAppsProvider);
    }
}

void requestCalendarModuleAgendaRefresh(ProviderContainer &container)
{
    // No suspension lies between the read and the write, so two requests in a row give two new
    // values: 4 becomes 5 and then 6.
    const int next = container.read(calendarModuleRefreshSignalProvider) + 1;
    container.notifier(calendarModuleRefreshSignalProvider)->setState(next);
}

void notifyCalendarFocusSilentPush(ProviderContainer &container, const SilentPushEvent &event)
{
    const std::optional<CalendarFocusSilentPushSignal> current = container.read(calendarFocusSilentPushSignalProvider);
    // No signal yet counts as 0, so the first event gets 1; the same event pushed again after
    // number 3 gets 4 and is seen as new.
    const int sequence = current ? current->sequence : 0;
    container.notifier(calendarFocusSilentPushSignalProvider)
        ->setState(CalendarFocusSilentPushSignal {sequence + 1, event});
}

void handleCloudSilentPush(ProviderContainer &container, const SilentPushEvent &event)
{
    // The kind is tested first, so the container is not read for events of another kind. While the
    // panel is inactive the event is dropped, not kept for later.
    if (event.kind != u"cloud"_s || !container.read(cloudStoragePanelActiveProvider))
        return;
    seam::AppStateNeighbourServices &neighbours = seam::AppStateNeighbourServices::current();
    if (event.action == u"file_upsert"_s) {
        neighbours.cloudFilesApplySilentUpsert(container, event.params);
        // The file list has been patched from the params by now; the overview is refreshed
        // separately and not waited for.
        spawn(kShellRefreshTag, u"cloud overview refresh"_s, neighbours.cloudOverviewRefreshSilently(container));
        return;
    }
    if (event.action == u"file_deleted"_s) {
        const auto [groupId, resourceId] = cloudFileDeleteIdsFromParams(event.params);
        neighbours.cloudFilesApplySilentDeleted(container, groupId, resourceId);
        spawn(kShellRefreshTag, u"cloud overview refresh"_s, neighbours.cloudOverviewRefreshSilently(container));
        return;
    }
    // An action other than the two for files is taken as a capacity update, read from the params
    // without a request being spawned here.
    neighbours.cloudOverviewApplySilentCapacity(container, event.params);
}

void handleFocusSilentPush(ProviderContainer &container, const SilentPushEvent &event)
{
    // routeSilentPush tests the kind as well; testing it here lets a caller hand over events of
    // other kinds without effect.
    if (event.kind != u"focus"_s)
        return;
    spawn(kShellRefreshTag, u"focus push"_s, shellRefreshFocusPush(ContainerPointer(&container), event));
}

void handleSubscriptionSilentPush(ProviderContainer &container, const SilentPushEvent &event)
{
    if (event.kind != u"subscription"_s)
        return;
    spawn(kShellRefreshTag, u"subscription push"_s, shellRefreshSubscriptionPush(ContainerPointer(&container), event));
}

} // namespace nolk
