/*
 * Runs the update check and publishes its progress and outcome as state. checkForUpdate sends
 * callers through the single flight to performCheck, which marks the state as checking, awaits the
 * repository and then writes the new state. The caller gets the same outcome as a return value, so
 * it still learns the result when the state can no longer be written.
 */
#include "app/services/update/app_update_controller.h"

#include "app/services/update/app_update_repository.h"

namespace nolk {

AppUpdateState AppUpdateState::copyWith(std::optional<bool> checking, std::optional<AppUpdateError> error,
                                        bool clearError) const
{
    AppUpdateState next = *this;
    if (checking)
        next.isChecking = *checking;
    // lastError is replaced, not carried over: leaving `error` out drops the old one even without
    // clearError.
    next.lastError = clearError ? std::nullopt : std::move(error);
    return next;
}

// hasUpdate is tested too, because a release can carry the force type without being an update.
std::optional<AppUpdateRelease> appUpdateForcedRelease(const AppUpdateState &state)
{
    if (state.release && state.release->hasUpdate && state.release->updateType == AppUpdateType::force)
        return state.release;
    return std::nullopt;
}

std::optional<AppUpdateRelease> appUpdateOptionalRelease(const AppUpdateState &state)
{
    if (state.release && state.release->hasUpdate && state.release->updateType == AppUpdateType::optional)
        return state.release;
    return std::nullopt;
}

AppUpdateCheckResult AppUpdateCheckResult::available(AppUpdateRelease release)
{
    return {AppUpdateCheckOutcome::updateAvailable, std::move(release), std::nullopt};
}

AppUpdateCheckResult AppUpdateCheckResult::failed(AppUpdateError error)
{
    return {AppUpdateCheckOutcome::failed, std::nullopt, std::move(error)};
}

AppUpdateCheckResult AppUpdateCheckResult::upToDate()
{
    return {AppUpdateCheckOutcome::upToDate, std::nullopt, std::nullopt};
}

AppUpdateState AppUpdateController::build(Ref &)
{
    return AppUpdateState {};
}

QCoro::Task<AppUpdateCheckResult> AppUpdateController::checkForUpdate()
{
    // The operation stays a named local, so it lives in the coroutine frame for the whole await.
    const std::function<QCoro::Task<AppUpdateCheckResult>()> operation = [this] { return performCheck(); };
    auto awaited = co_await m_pending.run(operation);
    co_return awaited;
}

QCoro::Task<AppUpdateCheckResult> AppUpdateController::performCheck()
{
    // Taken before the await, so that it can be asked afterwards whether the provider is still
    // alive.
    const Ref ref = this->ref();
    setState(state().copyWith(true, std::nullopt, true));
    const std::shared_ptr<AppUpdateRepository> repository = ref.read(appUpdateRepositoryProvider);
    const AppUpdateFetch fetch = co_await repository->checkForUpdate();
    // Once the provider is gone the state must not be touched, so this branch only turns the fetch
    // into a result.
    if (!ref.isAlive()) {
        if (fetch.error)
            co_return AppUpdateCheckResult::failed(*fetch.error);
        co_return fetch.release &&fetch.release->hasUpdate ? AppUpdateCheckResult::available(*fetch.release)
                                                           : AppUpdateCheckResult::upToDate();
    }
    if (fetch.error) {
        // copyWith keeps a release found earlier, so a failed check does not withdraw an update
        // already on offer.
        setState(state().copyWith(false, fetch.error));
        co_return AppUpdateCheckResult::failed(*fetch.error);
    }
    if (fetch.release && fetch.release->hasUpdate) {
        setState(AppUpdateState {fetch.release, false, std::nullopt});
        co_return AppUpdateCheckResult::available(*fetch.release);
    }
    // A successful check without an update clears the earlier release as well.
    setState(AppUpdateState {});
    co_return AppUpdateCheckResult::upToDate();
}

} // namespace nolk
