/*
 * Runs a calendar account's OAuth authorisation from the desktop: it gets an authorisation page
 * from the backend, opens it in the browser and polls until there is an outcome. authorize() goes
 * through run() to runCalendarOAuth, which starts the attempt and hands over to
 * pollCalendarOAuthUntilSettled. The poller and its run share one CalendarOAuthPollState, through
 * which cancel() and nudge() reach a waiting run. Its flags are plain bools without a lock, so all
 * of these calls belong on one thread.
 */
#include "app/services/calendar_sync/calendar_oauth_pollers.h"

#include "app/services/auth/app_market.h"
#include "app/services/calendar_sync/calendar_sync_repository.h"
#include "app/services/calendar_sync/calendar_sync_state.h"
#include "app/utils/open_external_url.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {

namespace detail {

// Held by shared pointer from the poller and from the coroutine frames, so it outlasts whichever
// of them goes first.
struct CalendarOAuthPollState {
    std::shared_ptr<const CalendarSyncRepository> repository;
    QString provider;
    bool cancelled = false;
    // Asks the loop to skip its next wait; the loop clears it just before a check.
    bool nudged = false;
    // The latch of the wait in progress, null when no wait is running.
    std::shared_ptr<SignalLatch> wake;
};

} // namespace detail

// Named, not anonymous: coroutine frames over anonymous types warn in a unity batch.
inline namespace calendar_oauth_pollers_internal {

using detail::CalendarOAuthPollState;

constexpr QStringView kCalendarOAuthTag = u"CalendarOAuth";

bool calendarOAuthIsGoogle(const CalendarOAuthPollState &state)
{
    // An exact comparison with the name the Google service passes to the base; every other
    // provider takes the Outlook calls and limits.
    return state.provider == u"google"_s;
}

// Only a web page goes to the browser, and only over TLS (or on this machine).
bool openCalendarAuthorizationPage(const QString &authUrl)
{
    const QUrl url = parseExternalUrl(authUrl);
    if (!url.isValid())
        return false;
    if (!isHttpsOrLoopbackUrl(url)) {
        // Logs the scheme alone, since the rest of an authorisation URL carries the request's
        // parameters.
        Log::warning(kCalendarOAuthTag, u"refused an authorization page with scheme "_s + url.scheme());
        return false;
    }
    return ExternalUrlLauncher::launch(url);
}

QCoro::Task<bool> calendarOAuthIsBound(std::shared_ptr<CalendarOAuthPollState> state)
{
    QCoro::Task<CalendarSyncActionResult> asking = calendarOAuthIsGoogle(*state)
        ? state->repository->manageGoogleCalendar(1)
        : state->repository->manageExternalCalendar(1);
    const CalendarSyncActionResult answer = co_await std::move(asking);
    co_return calendar_sync::reportsBound(answer);
}

// A result once the authorisation has settled or the account shows as bound; none while pending.
QCoro::Task<std::optional<CalendarSyncActionResult>>
checkCalendarOAuthSettled(std::shared_ptr<CalendarOAuthPollState> state, QString requestId)
{
    // None can also mean a failed request, so a network fault during polling counts as pending and
    // the next round asks again.
    QCoro::Task<std::optional<CalendarOAuthResult>> fetching
        = state->repository->fetchExternalCalendarOAuthResult(state->provider, requestId);
    const std::optional<CalendarOAuthResult> settled = co_await std::move(fetching);
    if (settled) {
        const QVariant content = QVariant::fromValue(*settled);
        if (settled->isSuccess())
            co_return CalendarSyncActionResult::ok(content);
        if (settled->isExpired())
            co_return CalendarSyncActionResult::fail(u"授权已过期，请重新连接"_s, content);
        if (settled->isFailed()) {
            // The backend's own reason is preferred; a missing or blank one gives way to the fixed
            // text.
            const QString message = settled->errorMessage.value_or(QString()).trimmed();
            co_return CalendarSyncActionResult::fail(message.isEmpty() ? u"连接失败，请重新授权。"_s : message,
                                                     content);
        }
    }
    // Reached when there is no result or an undecided one. The account may be bound already
    // although the attempt's result does not say so.
    QCoro::Task<bool> binding = calendarOAuthIsBound(state);
    if (co_await std::move(binding))
        co_return CalendarSyncActionResult::ok(settled ? QVariant::fromValue(*settled) : QVariant());
    co_return std::nullopt;
}

QCoro::Task<> waitForCalendarOAuthWake(std::shared_ptr<CalendarOAuthPollState> state)
{
    // Each wait gets a fresh latch, because a fired one would end the next wait at once. The wait
    // ends when the latch fires or after kPollInterval.
    const auto latch = std::make_shared<SignalLatch>();
    state->wake = latch;
    QCoro::Task<> waiting = waitForLatch(latch, CalendarOAuthPoller::kPollInterval);
    co_await std::move(waiting);
    // Clears the field only if it still holds this wait's latch, so that a latch put there since
    // is not lost.
    if (state->wake == latch)
        state->wake.reset();
}

// Named, not a lambda: a lambda kept in a coroutine's frame has no linkage.
bool calendarOAuthPastDeadline(const std::optional<qint64> &expiresAt, std::chrono::milliseconds deadline)
{
    return expiresAt ? Clock::current().nowMs() >= *expiresAt : Clock::current().monotonic() >= deadline;
}

QCoro::Task<CalendarSyncActionResult> pollCalendarOAuthUntilSettled(std::shared_ptr<CalendarOAuthPollState> state,
                                                                    CalendarOAuthStart start)
{
    const bool google = calendarOAuthIsGoogle(*state);
    // Google's own expiry is a wall time; the fixed limits run on the monotonic clock.
    const std::optional<qint64> expiresAt
        = google && start.expiresAt.value_or(0) >= 1 ? start.expiresAt : std::optional<qint64>();
    const std::chrono::milliseconds limit
        = google ? DesktopGoogleCalendarAuthService::kDefaultDeadline : DesktopOutlookCalendarOAuthService::kDeadline;
    const std::chrono::milliseconds deadline = Clock::current().monotonic() + limit;
    while (!state->cancelled) {
        if (calendarOAuthPastDeadline(expiresAt, deadline))
            break;
        if (!state->nudged) {
            QCoro::Task<> waiting = waitForCalendarOAuthWake(state);
            co_await std::move(waiting);
        }
        // Cleared before the check and not after it: a nudge that arrives while the check is under
        // way then survives and makes the next round skip its wait.
        state->nudged = false;
        // Tested again because a cancel may have come during the wait; it spares the request.
        if (state->cancelled)
            break;
        QCoro::Task<std::optional<CalendarSyncActionResult>> checking
            = checkCalendarOAuthSettled(state, start.requestId);
        if (std::optional<CalendarSyncActionResult> settled = co_await std::move(checking))
            co_return std::move(*settled);
    }
    if (state->cancelled)
        co_return CalendarSyncActionResult::fail(u"已取消授权"_s);
    // One last look after the deadline, so an authorisation finished since the last check still
    // counts. It succeeds without content. A cancelled run does not get this far.
    QCoro::Task<bool> binding = calendarOAuthIsBound(state);
    if (co_await std::move(binding))
        co_return CalendarSyncActionResult::ok();
    Log::info(kCalendarOAuthTag, state->provider + u": no authorization before the deadline"_s);
    co_return CalendarSyncActionResult::fail(google ? u"Google 授权超时，请重试"_s : u"Outlook 授权超时，请重试"_s);
}

QCoro::Task<CalendarSyncActionResult> runCalendarOAuth(std::shared_ptr<CalendarOAuthPollState> state)
{
    // A new run forgets an earlier cancel. One that comes while the page is being requested stays
    // set, and the polling loop ends on its first test.
    state->cancelled = false;
    // Makes the first check follow the opening of the browser without a wait.
    state->nudged = true;
    state->wake.reset();
    QCoro::Task<CalendarSyncActionResult> starting = state->repository->createExternalCalendarAuthUrl(
        state->provider, DesktopCustomProtocol::calendarOAuthSchemeTemplate());
    const CalendarSyncActionResult started = co_await std::move(starting);
    // The type is checked because QVariant::value would otherwise quietly give a
    // default-constructed start with no request id to poll for.
    if (!started.success || started.resContent.metaType() != QMetaType::fromType<CalendarOAuthStart>())
        co_return CalendarSyncActionResult::fail(started.resMessage.value_or(u"获取授权链接失败"_s));
    const CalendarOAuthStart start = started.resContent.value<CalendarOAuthStart>();
    if (!openCalendarAuthorizationPage(start.authUrl)) {
        Log::warning(kCalendarOAuthTag, state->provider + u": the browser did not open"_s);
        co_return CalendarSyncActionResult::fail(u"无法打开浏览器，请重试"_s);
    }
    QCoro::Task<CalendarSyncActionResult> polling = pollCalendarOAuthUntilSettled(state, start);
    co_return co_await std::move(polling);
}

} // namespace calendar_oauth_pollers_internal

CalendarOAuthPoller::CalendarOAuthPoller(std::shared_ptr<const CalendarSyncRepository> repository, QString provider)
    : m_state(std::make_shared<detail::CalendarOAuthPollState>())
{
    m_state->repository = std::move(repository);
    m_state->provider = std::move(provider);
}

CalendarOAuthPoller::~CalendarOAuthPoller()
{
    // A run still waiting ends at its next wake-up as cancelled.
    m_state->cancelled = true;
}

void CalendarOAuthPoller::cancel()
{
    m_state->cancelled = true;
}

void CalendarOAuthPoller::nudge()
{
    // The flag is set before the latch fires, so it holds even when no wait is running. The local
    // pointer keeps the latch alive if the woken run resets the field meanwhile.
    m_state->nudged = true;
    if (const std::shared_ptr<SignalLatch> latch = m_state->wake; latch && !latch->isFired())
        latch->fire();
}

void CalendarOAuthPoller::onAppLifecycleChanged(AppLifecycleState state)
{
    if (state == AppLifecycleState::Resumed)
        nudge();
}

bool CalendarOAuthPoller::isCancelled() const
{
    return m_state->cancelled;
}

QCoro::Task<CalendarSyncActionResult> CalendarOAuthPoller::run()
{
    // Passes the shared state by value to a free coroutine, so the run does not hold on to this
    // object.
    return runCalendarOAuth(m_state);
}

DesktopGoogleCalendarAuthService::DesktopGoogleCalendarAuthService(
    std::shared_ptr<const CalendarSyncRepository> repository)
    : CalendarOAuthPoller(std::move(repository), u"google"_s)
{
}

QCoro::Task<CalendarSyncActionResult> DesktopGoogleCalendarAuthService::authorize()
{
    // run() is called before the first suspension and no member is used after it, so the poller
    // may go while this waits. Keep it that way when adding steps.
    QCoro::Task<CalendarSyncActionResult> running = run();
    CalendarSyncActionResult result = co_await std::move(running);
    if (!result.success)
        co_return result;
    CalendarAuthOutcome outcome;
    // A run that ended on the binding alone may carry no content; the outcome then succeeds with
    // an empty result.
    if (result.resContent.metaType() == QMetaType::fromType<CalendarOAuthResult>())
        outcome.result = result.resContent.value<CalendarOAuthResult>();
    co_return CalendarSyncActionResult::ok(QVariant::fromValue(outcome));
}

DesktopOutlookCalendarOAuthService::DesktopOutlookCalendarOAuthService(
    std::shared_ptr<const CalendarSyncRepository> repository)
    : CalendarOAuthPoller(std::move(repository), u"outlook"_s)
{
}

QCoro::Task<CalendarSyncActionResult> DesktopOutlookCalendarOAuthService::authorize()
{
    return run();
}

} // namespace nolk
