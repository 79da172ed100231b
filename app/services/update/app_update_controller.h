#pragma once

#include "app/services/update/app_update_repository.h"
#include "runtime/async/single_flight.h"
#include "runtime/state/notifier_provider.h"

#include <optional>

namespace nolk {

struct AppUpdateState {
    // The latest release that has an update.
    std::optional<AppUpdateRelease> release;
    bool isChecking = false;
    // The failure of the latest check.
    std::optional<AppUpdateError> lastError;

    // Keeps the release.
    AppUpdateState copyWith(std::optional<bool> checking, std::optional<AppUpdateError> error = std::nullopt,
                            bool clearError = false) const;

    friend bool operator==(const AppUpdateState &, const AppUpdateState &) = default;
};

// The release when it is a forced update, which blocks the window.
std::optional<AppUpdateRelease> appUpdateForcedRelease(const AppUpdateState &state);
// The release when it is an optional update, which is offered.
std::optional<AppUpdateRelease> appUpdateOptionalRelease(const AppUpdateState &state);

enum class AppUpdateCheckOutcome { updateAvailable, upToDate, failed };

struct AppUpdateCheckResult {
    AppUpdateCheckOutcome outcome = AppUpdateCheckOutcome::upToDate;
    std::optional<AppUpdateRelease> release; // set for updateAvailable
    std::optional<AppUpdateError> error; // set for failed

    static AppUpdateCheckResult available(AppUpdateRelease release);
    static AppUpdateCheckResult failed(AppUpdateError error);
    static AppUpdateCheckResult upToDate();
};

// The app-level update state. One check at a time: concurrent callers share
// the running one. Never fails its caller.
class AppUpdateController final : public Notifier<AppUpdateState> {
public:
    AppUpdateState build(Ref &ref) override;

    [[nodiscard]] QCoro::Task<AppUpdateCheckResult> checkForUpdate();

private:
    [[nodiscard]] QCoro::Task<AppUpdateCheckResult> performCheck();

    SingleFlight<AppUpdateCheckResult> m_pending;
};

} // namespace nolk
