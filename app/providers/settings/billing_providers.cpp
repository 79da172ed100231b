/*
 * Keeps the billing state of the signed-in user in asynchronous holders. Loads ask the shared
 * repository and pass through billingStateLoad, which turns a result into data or an AsyncError.
 * Builds watch the auth session identity, so another identity loads again. The status and usage
 * holders share one request between load and quiet refresh, while the points holder refreshes with
 * requests of its own. After an await the refreshes write state only while the Ref they started
 * with is alive. The invalidation functions mark the holders stale in a fixed order, partly
 * through the app state's hook.
 */
#include "app/providers/settings/billing_providers.h"

#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/billing/billing_repository.h"

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<std::shared_ptr<const BillingRepository>> billingRepositoryProvider {
    QStringLiteral("billingRepositoryProvider"), [](Ref &) { return makeBillingRepository(); }};
const StateProvider<std::optional<BillingProductType>> productTypeFilterProvider {
    QStringLiteral("productTypeFilterProvider"), std::optional<BillingProductType>()};

const AsyncNotifierProvider<SubscriptionStatusNotifier> subscriptionStatusProvider {
    QStringLiteral("subscriptionStatusProvider")};
const AsyncNotifierProvider<BillingPlansNotifier> billingPlansProvider {QStringLiteral("billingPlansProvider")};
const AsyncNotifierProvider<UsageSummaryNotifier> usageSummaryProvider {QStringLiteral("usageSummaryProvider")};
const AsyncNotifierProvider<PointsSummaryNotifier> pointsSummaryProvider {QStringLiteral("pointsSummaryProvider")};
const AsyncNotifierProvider<BillingOrdersNotifier> billingOrdersProvider {QStringLiteral("billingOrdersProvider")};
// The ability code is the family's key: the holder built for a code keeps it and requests only
// that code's records.
const Family<AsyncNotifierProvider<UsageRecordsNotifier>, BillingAbilityCode> usageRecordsProvider {
    QStringLiteral("usageRecordsProvider"),
    [](const BillingAbilityCode &code) { return std::make_unique<UsageRecordsNotifier>(code); }};
const AsyncNotifierProvider<TrialEligibilityNotifier> trialEligibilityProvider {
    QStringLiteral("trialEligibilityProvider")};
const AsyncNotifierProvider<RecordingAddonsNotifier> recordingAddonsProvider {
    QStringLiteral("recordingAddonsProvider")};
const AsyncNotifierProvider<PointsPackagesNotifier> pointsPackagesProvider {QStringLiteral("pointsPackagesProvider")};
const AsyncNotifierProvider<PendingSubscriptionsNotifier> pendingSubscriptionsProvider {
    QStringLiteral("pendingSubscriptionsProvider")};

namespace {

// A refusal shows its resMessage, or its resCode when the message is absent or empty, so the error
// text does not go blank for lack of a message. Anything else must hold an ApiHttpError, because
// std::get throws on another alternative. The typed error travels along as the detail.
AsyncError billingStateError(const BillingError &error)
{
    if (const BillingApiException *refusal = billingApiExceptionOf(error))
        return AsyncError {refusal->resMessage.value_or(QString()).isEmpty() ? refusal->resCode : *refusal->resMessage,
                           *refusal};
    return AsyncError {describeBillingError(error), std::get<ApiHttpError>(error)};
}

// Takes the running request by value, so the task lives in this coroutine's frame until it
// finishes.
template<typename T>
QCoro::Task<AsyncResult<T>> billingStateLoad(QCoro::Task<BillingResult<T>> loading)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    const BillingResult<T> result = co_await std::move(loading);
    if (result)
        co_return result.value();
    co_return billingStateError(result.error());
}

// What every billing holder does first: follow the signed-in identity and
// take the client once.
std::shared_ptr<const BillingRepository> billingStateRepository(Ref &ref)
{
    watchAuthSessionIdentity(ref);
    // Reading does not subscribe: the identity watched above is what triggers a rebuild, not the
    // repository provider.
    return ref.read(billingRepositoryProvider);
}

// The list holders go through the app state's hook, which tests watch for the order.
void billingStateInvalidateIn(ProviderContainer &container)
{
    // Captures the container by reference, which is enough because the lambda is used only within
    // this call.
    const auto listHolder = [&container](seam::NeighbourHolder holder) {
        seam::AppStateNeighbourServices::current().invalidateHolder(container, holder);
    };
    container.invalidate(subscriptionStatusProvider);
    listHolder(seam::NeighbourHolder::billingPlans);
    container.invalidate(usageSummaryProvider);
    listHolder(seam::NeighbourHolder::pointsSummary);
    listHolder(seam::NeighbourHolder::billingOrders);
    listHolder(seam::NeighbourHolder::usageRecords);
    container.invalidate(trialEligibilityProvider);
    listHolder(seam::NeighbourHolder::recordingAddons);
    listHolder(seam::NeighbourHolder::pointsPackages);
    listHolder(seam::NeighbourHolder::pendingSubscriptions);
}

} // namespace

// Covers the seven holders that billingStateInvalidateIn sends through the hook. A holder added to
// that list needs a branch here too, or this answers false and leaves it as it was. Usage records
// are invalidated as a family, not for a single ability code.
bool invalidateBillingListHolder(ProviderContainer &container, seam::NeighbourHolder holder)
{
    using H = seam::NeighbourHolder;
    if (holder == H::billingPlans)
        container.invalidate(billingPlansProvider);
    else if (holder == H::pointsSummary)
        container.invalidate(pointsSummaryProvider);
    else if (holder == H::billingOrders)
        container.invalidate(billingOrdersProvider);
    else if (holder == H::usageRecords)
        container.invalidate(usageRecordsProvider);
    else if (holder == H::recordingAddons)
        container.invalidate(recordingAddonsProvider);
    else if (holder == H::pointsPackages)
        container.invalidate(pointsPackagesProvider);
    else if (holder == H::pendingSubscriptions)
        container.invalidate(pendingSubscriptionsProvider);
    else
        return false;
    return true;
}

std::shared_ptr<const BillingRepository> makeBillingRepository()
{
    return std::make_shared<const BillingRepository>();
}

void SubscriptionStatusNotifier::watchInputs(Ref &ref)
{
    watchAuthSessionIdentity(ref);
}

// Runs for the build and for quiet refreshes alike, so it only reads providers; the dependency on
// the identity is registered in watchInputs.
QCoro::Task<AsyncResult<SubscriptionStatus>> SubscriptionStatusNotifier::fetch(Ref ref)
{
    return billingStateLoad(ref.read(billingRepositoryProvider)->fetchSubscriptionStatus());
}

QCoro::Task<bool> SubscriptionStatusNotifier::refreshIfChanged()
{
    // Must come before ref(): a holder with changed inputs rebuilds here, and the Ref taken next
    // then belongs to the current build.
    static_cast<void>(state());
    return refreshIfChangedIn(this, ref());
}

// Static, with the Ref held in the coroutine frame, so that after the await the Ref can be checked
// before self is touched.
QCoro::Task<bool> SubscriptionStatusNotifier::refreshIfChangedIn(SubscriptionStatusNotifier *self, Ref ref)
{
    if (!ref.isAlive())
        co_return false;
    // Taken before the await, because a load that finishes or a pushed status may replace the
    // shown value meanwhile. It is empty while loading or after a failed load.
    const std::optional<SubscriptionStatus> before = self->currentValue();
    // Joins a request that is already running instead of sending a second one.
    QCoro::Task<AsyncResult<SubscriptionStatus>> fetching = self->sharedFetch(ref);
    const AsyncResult<SubscriptionStatus> fresh = co_await std::move(fetching);
    if (!fresh || !ref.isAlive())
        co_return false;
    const bool changed = !subscriptionStatusSnapshotEquals(before, fresh.value());
    // With nothing shown before, the fresh status is set whatever the snapshot comparison says.
    // setDataIfChanged then compares with the value shown by now, so a load that shared this
    // request and already published the same status causes no second notification.
    if (changed || !before)
        self->setDataIfChanged(fresh.value());
    co_return changed;
}

// A status equal to the shown one notifies no one. While loading or after a failure there is no
// current value to compare with, so the status replaces that state.
void SubscriptionStatusNotifier::applySilentStatus(SubscriptionStatus status)
{
    setDataIfChanged(std::move(status));
}

void UsageSummaryNotifier::watchInputs(Ref &ref)
{
    watchAuthSessionIdentity(ref);
}

QCoro::Task<AsyncResult<UsageSummary>> UsageSummaryNotifier::fetch(Ref ref)
{
    return billingStateLoad(ref.read(billingRepositoryProvider)->fetchUsageSummary());
}

// Watches the identity although the answer is the same default value for everyone, so the holder
// is rebuilt along with the others.
QCoro::Task<AsyncResult<TrialEligibility>> TrialEligibilityNotifier::build(Ref ref)
{
    watchAuthSessionIdentity(ref);
    co_return TrialEligibility {};
}

// Not a coroutine itself: the identity is watched while build is still running, before the request
// is sent. The other one-line builds below work the same way.
QCoro::Task<AsyncResult<BillingPlansCatalog>> BillingPlansNotifier::build(Ref ref)
{
    return billingStateLoad(billingStateRepository(ref)->fetchPlansList());
}

QCoro::Task<AsyncResult<PointsSummary>> PointsSummaryNotifier::build(Ref ref)
{
    return billingStateLoad(billingStateRepository(ref)->fetchPointsSummary());
}

QCoro::Task<bool> PointsSummaryNotifier::refreshWithStatus()
{
    // Brings a holder whose inputs changed up to date first.
    static_cast<void>(state());
    // The Ref is fetched after state(), so it belongs to the build that state() may just have
    // started.
    return refreshWithStatusIn(this, ref());
}

// Sends its own request on each call, since this holder has no single flight. The task is created
// apart from the co_await, as in billingStateLoad.
QCoro::Task<bool> PointsSummaryNotifier::refreshWithStatusIn(PointsSummaryNotifier *self, Ref ref)
{
    if (!ref.isAlive())
        co_return false;
    // Kept so that a failed request can show this balance again.
    const std::optional<PointsSummary> before = self->state().value();
    QCoro::Task<BillingResult<PointsSummary>> fetching = ref.read(billingRepositoryProvider)->fetchPointsSummary();
    const BillingResult<PointsSummary> fresh = co_await std::move(fetching);
    // A rebuild since (another user or environment) owns the state now.
    if (!ref.isAlive())
        co_return false;
    if (fresh) {
        // Published without comparing, so listeners are told even when the balance is the same.
        self->setState(AsyncValue<PointsSummary>::data(fresh.value()));
        co_return true;
    }
    // Without an earlier balance there is nothing to put back, and the state stays as it is.
    if (before)
        self->setState(AsyncValue<PointsSummary>::data(*before));
    co_return false;
}

// Touches no member after the await, so it does not matter whether the holder still exists by
// then.
QCoro::Task<> PointsSummaryNotifier::refreshSilently()
{
    QCoro::Task<bool> refreshing = refreshWithStatus();
    static_cast<void>(co_await std::move(refreshing));
}

void PointsSummaryNotifier::applySilentBalance(qint64 balance)
{
    if (balance < 0)
        return;
    // Zero is a valid balance. The summary is made from the pushed balance alone; nothing is
    // carried over from the one shown.
    setState(AsyncValue<PointsSummary>::data(PointsSummary {balance}));
}

QCoro::Task<AsyncResult<BillingAddonsCatalog>> RecordingAddonsNotifier::build(Ref ref)
{
    return billingStateLoad(billingStateRepository(ref)->fetchAddonsList());
}

QCoro::Task<AsyncResult<PointsPackagesCatalog>> PointsPackagesNotifier::build(Ref ref)
{
    return billingStateLoad(billingStateRepository(ref)->fetchPointsPackages());
}

QCoro::Task<AsyncResult<QList<SubscriptionBillingItem>>> BillingOrdersNotifier::build(Ref ref)
{
    const std::shared_ptr<const BillingRepository> repository = billingStateRepository(ref);
    // Watching the filter, not just reading it, makes a newly chosen product type rebuild the
    // list.
    return billingStateLoad(repository->fetchBillingOrders(ref.watch(productTypeFilterProvider)));
}

QCoro::Task<AsyncResult<PendingSubscriptionsResult>> PendingSubscriptionsNotifier::build(Ref ref)
{
    return billingStateLoad(billingStateRepository(ref)->fetchPendingSubscriptions());
}

QCoro::Task<AsyncResult<UsageRecordsPage>> UsageRecordsNotifier::build(Ref ref)
{
    return billingStateLoad(billingStateRepository(ref)->fetchUsageRecords(m_abilityCode));
}

void invalidateBillingCaches(const Ref &ref)
{
    // A Ref may have no container; then there is nothing to invalidate.
    if (ProviderContainer *container = ref.container())
        billingStateInvalidateIn(*container);
}

void invalidateBillingCachesForWidget(ProviderContainer &container)
{
    billingStateInvalidateIn(container);
}

} // namespace nolk
