#pragma once

#include "app/models/calendar/calendar_sync_models.h"
#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk {

class CalendarSyncRepository;

// What a successful Google authorisation gives: the settled result, or none
// when only the backend's binding told it.
struct CalendarAuthOutcome {
    std::optional<CalendarOAuthResult> result;
};

namespace detail {
struct CalendarOAuthPollState;
}

// One backend-side OAuth authorisation at a time: asks for the authorisation
// page, opens it in the browser and checks the backend at once, then every
// 2 s on the runtime clock, until it settles, the account shows as bound, the
// deadline passes or the user cancels. A nudge only makes the next check come
// at once. The poller may go while a run goes on: the run keeps its own state.
class CalendarOAuthPoller {
public:
    static constexpr std::chrono::milliseconds kPollInterval {2000};

    virtual ~CalendarOAuthPoller();
    CalendarOAuthPoller(const CalendarOAuthPoller &) = delete;
    CalendarOAuthPoller &operator=(const CalendarOAuthPoller &) = delete;

    // Seen by the run after its present wait (at most 2 s later).
    void cancel();
    void nudge();
    // Resumed nudges; other states do nothing.
    void onAppLifecycleChanged(AppLifecycleState state);
    bool isCancelled() const;

protected:
    CalendarOAuthPoller(std::shared_ptr<const CalendarSyncRepository> repository, QString provider);
    // Ok when bound; a failure keeps the settled result as its content.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> run();

    std::shared_ptr<detail::CalendarOAuthPollState> m_state;
};

class DesktopGoogleCalendarAuthService final : public CalendarOAuthPoller {
public:
    static constexpr std::chrono::milliseconds kDefaultDeadline {600000};
    explicit DesktopGoogleCalendarAuthService(std::shared_ptr<const CalendarSyncRepository> repository);
    // Ok with a CalendarAuthOutcome.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> authorize();
};

class DesktopOutlookCalendarOAuthService final : public CalendarOAuthPoller {
public:
    static constexpr std::chrono::milliseconds kDeadline {900000};
    explicit DesktopOutlookCalendarOAuthService(std::shared_ptr<const CalendarSyncRepository> repository);
    // Ok with the settled CalendarOAuthResult, or nothing.
    [[nodiscard]] QCoro::Task<CalendarSyncActionResult> authorize();
};

} // namespace nolk
