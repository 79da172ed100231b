#pragma once

#include "app/services/onboarding/onboarding_calendar_sync.h"
#include "app/services/onboarding/profile_onboarding_repository.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/notifier_provider.h"
#include "runtime/state/provider.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

extern const Provider<std::shared_ptr<ProfileOnboardingRepository>> profileOnboardingRepositoryProvider;

// The calendar step's sync, replaced by tests.
extern const Provider<std::shared_ptr<OnboardingCalendarSync>> onboardingCalendarSyncProvider;

// The server's onboarding context of the signed-in user; none while signed
// out (no request) and when the request failed. Rebuilt on every auth change.
class ProfileOnboardingContextNotifier : public AsyncNotifier<std::optional<ProfileOnboardingContext>> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<std::optional<ProfileOnboardingContext>>> build(Ref ref) override;
};

extern const AsyncNotifierProvider<ProfileOnboardingContextNotifier> profileOnboardingContextProvider;

// Whether this session put the first-run onboarding away. In memory only,
// false again for each new user or environment.
class OnboardingSessionDismissedNotifier : public Notifier<bool> {
public:
    bool build(Ref &ref) override;
    void dismiss() { setState(true); }
};

extern const NotifierProvider<OnboardingSessionDismissedNotifier> onboardingSessionDismissedProvider;

// Whether the signed-in home shows the first-run onboarding: never once
// dismissed, else exactly when the server's context asks for the guide.
class NeedsFirstOnboardingNotifier : public AsyncNotifier<bool> {
public:
    [[nodiscard]] QCoro::Task<AsyncResult<bool>> build(Ref ref) override;
};

extern const AsyncNotifierProvider<NeedsFirstOnboardingNotifier> needsFirstOnboardingProvider;

// Ends the first-run onboarding for this session; the home then shows the
// shell. Nothing is sent: the profile step writes the server's record.
using OnboardingCompletion = std::function<void()>;
OnboardingCompletion makeOnboardingCompletion(Ref &ref);
extern const Provider<OnboardingCompletion> onboardingCompletionProvider;

} // namespace nolk
