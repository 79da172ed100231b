/*
 * Decides whether the signed-in home shows the first-run onboarding and provides the callback that
 * ends it. The decision combines two sources: a dismissed flag kept in memory and the onboarding
 * context fetched for the signed-in user. Each one is watched, so a dismissal, an auth change or
 * the arrival of the context rebuilds the decision. The completion callback sets the flag first
 * and then invalidates the decision.
 */
#include "app/providers/settings/onboarding_providers.h"

#include "app/providers/auth_state_provider.h"
#include "runtime/async/signal_latch.h"

#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

namespace nolk {

const Provider<std::shared_ptr<ProfileOnboardingRepository>> profileOnboardingRepositoryProvider {
    QStringLiteral("profileOnboardingRepositoryProvider"),
    [](Ref &) { return std::make_shared<ProfileOnboardingRepository>(); }};
const Provider<std::shared_ptr<OnboardingCalendarSync>> onboardingCalendarSyncProvider {
    QStringLiteral("onboardingCalendarSyncProvider"), [](Ref &) { return makeUnavailableOnboardingCalendarSync(); }};
const Provider<OnboardingCompletion> onboardingCompletionProvider {QStringLiteral("onboardingCompletionProvider"),
                                                                   &makeOnboardingCompletion};

const AsyncNotifierProvider<ProfileOnboardingContextNotifier> profileOnboardingContextProvider {
    QStringLiteral("profileOnboardingContextProvider")};
const NotifierProvider<OnboardingSessionDismissedNotifier> onboardingSessionDismissedProvider {
    QStringLiteral("onboardingSessionDismissedProvider")};
const AsyncNotifierProvider<NeedsFirstOnboardingNotifier> needsFirstOnboardingProvider {
    QStringLiteral("needsFirstOnboardingProvider")};

QCoro::Task<AsyncResult<std::optional<ProfileOnboardingContext>>> ProfileOnboardingContextNotifier::build(Ref ref)
{
    const AuthState auth = ref.watch(authStateProvider);
    // A signed-in state without a user id is handled like signed out: the result is none and no
    // request goes out.
    if (auth.status != AuthStatus::signedIn || auth.userId.value_or(QString()).isEmpty())
        co_return std::optional<ProfileOnboardingContext>();
    const std::shared_ptr<ProfileOnboardingRepository> repository = ref.read(profileOnboardingRepositoryProvider);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<ProfileOnboardingContext>> fetching = repository->fetchContext();
    co_return co_await std::move(fetching);
}

bool OnboardingSessionDismissedNotifier::build(Ref &ref)
{
    // The watch is what resets the flag: a changed session identity runs this build again, and it
    // starts from false.
    watchAuthSessionIdentity(ref);
    return false;
}

QCoro::Task<AsyncResult<bool>> NeedsFirstOnboardingNotifier::build(Ref ref)
{
    // Checked before the context is watched, so once dismissed the answer neither waits for a
    // request nor depends on one.
    if (ref.watch(onboardingSessionDismissedProvider))
        co_return false;
    const AsyncValue<std::optional<ProfileOnboardingContext>> context = ref.watch(profileOnboardingContextProvider);
    if (context.isLoading()) {
        // The context's answer rebuilds this provider; until then this build
        // waits, and its end (superseded, invalidated) lets it go.
        const auto latch = std::make_shared<SignalLatch>();
        ref.onDispose([latch] { latch->fire(); });
        co_await qCoro(latch.get(), &SignalLatch::fired);
        // Reached only after the dispose callback fired the latch, so this false belongs to a
        // build that has already ended.
        co_return false;
    }
    // False as well when the context ended in an error or is none; only a context that is present
    // and has showGuide set gives true.
    co_return context.value() && *context.value() && (*context.value())->showGuide;
}

OnboardingCompletion makeOnboardingCompletion(Ref &ref)
{
    // The callback may be kept longer than the container lives; the guarded pointer then reads as
    // null and the call does nothing.
    const QPointer<ProviderContainer> container(ref.container());
    return [container] {
        if (!container)
            return;
        if (OnboardingSessionDismissedNotifier *dismissed = container->notifier(onboardingSessionDismissedProvider))
            dismissed->dismiss();
        // Comes after the dismissal, so the rebuilt decision already finds the flag set.
        container->invalidate(needsFirstOnboardingProvider);
    };
}

} // namespace nolk
