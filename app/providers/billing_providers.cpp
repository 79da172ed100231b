/*
 * Fetches subscription status and usage, turns the results into the value-or-error form providers
 * hold, and drops the billing holders together on request. Status, usage and trial eligibility
 * watch the auth identity, so a change of user or environment rebuilds them. A silent check
 * fetches the status, compares it with the held one and reports whether it changed.
 */
#include "app/providers/billing_providers.h"

#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/billing/billing_repository.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

template<typename T>
AsyncResult<T> billingStateResult(const Result<T, BillingApiException> &result)
{
    if (result)
        return result.value();
    const BillingApiException &failure = result.error();
    // Prefers the response message; with an empty message and the code "X", the error text is "X".
    // The whole exception goes along for callers that need more than text.
    return AsyncError {failure.resMessage.isEmpty() ? failure.resCode : failure.resMessage, failure};
}

QCoro::Task<AsyncResult<SubscriptionStatus>> billingStateFetchStatus()
{
    // The repository lives in this coroutine's frame, so it outlasts the request it starts.
    const BillingRepository repository;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<Result<SubscriptionStatus, BillingApiException>> fetching = repository.fetchSubscriptionStatus();
    const Result<SubscriptionStatus, BillingApiException> status = co_await std::move(fetching);
    co_return billingStateResult(status);
}

QCoro::Task<AsyncResult<UsageSummary>> billingStateFetchUsage()
{
    const BillingRepository repository;
    QCoro::Task<Result<UsageSummary, BillingApiException>> fetching = repository.fetchUsageSummary();
    const Result<UsageSummary, BillingApiException> usage = co_await std::move(fetching);
    co_return billingStateResult(usage);
}

// The holders of the billing subsystem that are not in this library, in their place in the order.
void billingStateInvalidateIn(ProviderContainer &container)
{
    const auto neighbour = [&container](seam::NeighbourHolder holder) {
        seam::AppStateNeighbourServices::current().invalidateHolder(container, holder);
    };
    // Holders of this library and hooked ones alternate on purpose; keep a holder's place when its
    // hook is replaced by a real provider.
    container.invalidate(subscriptionStatusProvider);
    neighbour(seam::NeighbourHolder::billingPlans);
    container.invalidate(usageSummaryProvider);
    neighbour(seam::NeighbourHolder::pointsSummary);
    neighbour(seam::NeighbourHolder::billingOrders);
    neighbour(seam::NeighbourHolder::usageRecords);
    container.invalidate(trialEligibilityProvider);
    neighbour(seam::NeighbourHolder::recordingAddons);
    neighbour(seam::NeighbourHolder::pointsPackages);
    neighbour(seam::NeighbourHolder::pendingSubscriptions);
}

} // namespace

void SubscriptionStatusNotifier::watchInputs(Ref &ref)
{
    watchAuthSessionIdentity(ref);
}

QCoro::Task<AsyncResult<SubscriptionStatus>> SubscriptionStatusNotifier::fetch(Ref)
{
    return billingStateFetchStatus();
}

QCoro::Task<bool> SubscriptionStatusNotifier::refreshIfChanged()
{
    static_cast<void>(state());
    return refreshIfChangedIn(this, ref());
}

// Being static, it reaches the notifier through self, which may be gone after the await. Hence ref
// is tested again before self is used.
QCoro::Task<bool> SubscriptionStatusNotifier::refreshIfChangedIn(SubscriptionStatusNotifier *self, Ref ref)
{
    if (!ref.isAlive())
        co_return false;
    // Taken before the await, so the comparison is with the value held when the check began.
    const std::optional<SubscriptionStatus> before = self->currentValue();
    QCoro::Task<AsyncResult<SubscriptionStatus>> fetching = self->sharedFetch(ref);
    const AsyncResult<SubscriptionStatus> fresh = co_await std::move(fetching);
    if (!fresh || !ref.isAlive())
        co_return false;
    const bool changed = !subscriptionStatusSnapshotEquals(before, fresh.value());
    // With nothing held before, the fresh value is stored whatever the comparison says. A failed
    // fetch returns earlier and leaves the held value alone.
    if (changed || !before)
        self->setDataIfChanged(fresh.value());
    co_return changed;
}

void SubscriptionStatusNotifier::applySilentStatus(SubscriptionStatus status)
{
    setDataIfChanged(std::move(status));
}

void UsageSummaryNotifier::watchInputs(Ref &ref)
{
    watchAuthSessionIdentity(ref);
}

QCoro::Task<AsyncResult<UsageSummary>> UsageSummaryNotifier::fetch(Ref)
{
    return billingStateFetchUsage();
}

QCoro::Task<AsyncResult<TrialEligibility>> TrialEligibilityNotifier::build(Ref ref)
{
    watchAuthSessionIdentity(ref);
    co_return TrialEligibility {};
}

void invalidateBillingCaches(const Ref &ref)
{
    if (ProviderContainer *container = ref.container())
        billingStateInvalidateIn(*container);
}

void invalidateBillingCachesForWidget(ProviderContainer &container)
{
    billingStateInvalidateIn(container);
}

} // namespace nolk
