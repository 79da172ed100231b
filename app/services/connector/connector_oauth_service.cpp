/*
 * Runs one OAuth authorisation at a time: checks the app against the catalogue, creates a session,
 * opens its page in the browser and polls until the session settles, the flow is stopped or the
 * deadline passes. The service holds only the newest flow, while each coroutine shares ownership
 * of its own and can outlive the service's interest in it. Control reaches a coroutine through the
 * flow's flags and latch, so the flags must be tested again after an await. A return address from
 * the browser settles nothing by itself; it only brings the next poll forward.
 */
#include "app/services/connector/connector_oauth_service.h"

#include "app/network/http/api_http_types.h"
#include "app/services/auth/app_market.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/services/connector/connector_api_service.h"
#include "app/utils/open_external_url.h"
#include "runtime/async/finish_on_exit.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kConnectorOAuthTag = u"ConnectorOAuth";

} // namespace

namespace detail {

// One authorisation's state. The service points at the running one; a flow
// that a newer one superseded or that was cancelled keeps its own fields, so
// its clean-up never touches the newer flow.
class ConnectorOAuthFlow final : public std::enable_shared_from_this<ConnectorOAuthFlow> {
public:
    bool stopped() const { return cancelled || superseded; }

    // The flag is set even when nobody is waiting, so a nudge that arrives during a request is not
    // lost: the loop then skips its next wait.
    void nudge()
    {
        pollNow = true;
        // A copy: the waiting flow drops its latch once it resumes.
        if (const std::shared_ptr<SignalLatch> latch = wake; latch && !latch->isFired())
            latch->fire();
    }

    void cancelPoll(const QString &reason)
    {
        // The member is emptied before the token is cancelled, so a repeated call, such as
        // finish() after cancel(), finds nothing to do.
        if (const std::shared_ptr<ApiHttpCancelToken> token = std::exchange(pollCancelToken, nullptr))
            token->cancel(reason);
    }

    void cancel()
    {
        // Set before the token and the latch are touched, since either may resume the coroutine,
        // which must then find stopped() true.
        cancelled = true;
        cancelPoll(u"abandoned"_s);
        nudge();
    }

    // A newer authorize took over: this flow ends at once as a failure.
    void supersede()
    {
        // The cancelled flag stays false, which is what makes the older caller receive a failure
        // instead of a cancellation.
        superseded = true;
        cancelPoll(u"restart"_s);
        nudge();
    }

    void bindProtocolBridge(QObject *context)
    {
        unbindProtocolBridge();
        DesktopProtocolBridge &bridge = DesktopProtocolBridge::instance();
        bridge.ensureBound();
        // The flow stores the connection, and the handler holds the flow only weakly, so the
        // subscription does not keep the flow alive.
        const std::weak_ptr<ConnectorOAuthFlow> weak = weak_from_this();
        protocolSubscription
            = QObject::connect(&bridge, &DesktopProtocolBridge::urlOpened, context, [weak](const QUrl &url) {
                  if (const auto flow = weak.lock())
                      flow->onProtocolUrl(url);
              });
    }

    void unbindProtocolBridge()
    {
        QObject::disconnect(protocolSubscription);
        protocolSubscription = {};
    }

    void onProtocolUrl(const QUrl &url)
    {
        if (!ConnectorOAuthService::isConnectorOAuthCallback(url))
            return;
        // Only an id that differs from ours rules the address out. With "s1" active, "s2" is
        // ignored, while "s1" or no id at all leads to a poll.
        const QString sent = QUrlQuery(url).queryItemValue(u"connect_session_id"_s, QUrl::FullyDecoded).trimmed();
        if (!sent.isEmpty() && activeSessionId && !activeSessionId->isEmpty() && *activeSessionId != sent) {
            Log::info(kConnectorOAuthTag, u"ignored the return address of another session"_s);
            return;
        }
        Log::info(kConnectorOAuthTag, u"return address received"_s);
        nudge();
    }

    // Whatever the outcome: nothing of the flow stays armed.
    void finish()
    {
        unbindProtocolBridge();
        cancelPoll(u"done"_s);
        activeSessionId.reset();
        // From here on the service's cancel() and nudge() pass this flow by.
        running = false;
    }

    std::shared_ptr<const ConnectorApiService> api;
    bool running = true;
    bool cancelled = false;
    bool superseded = false;
    // Asks the poll loop to skip its next wait; cleared just before each request.
    bool pollNow = false;
    // Set only while the loop waits between two polls.
    std::shared_ptr<SignalLatch> wake;
    QMetaObject::Connection protocolSubscription;
    // Unset until the session is created, and again after finish(); may hold an empty string when
    // the answer had no id.
    std::optional<QString> activeSessionId;
    // One token serves all the requests of a flow's poll loop.
    std::shared_ptr<ApiHttpCancelToken> pollCancelToken;
};

} // namespace detail

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace connector_oauth_service_internal {

using detail::ConnectorOAuthFlow;

// The outcome of a flow that stopped before it settled.
ConnectorOAuthOutcome connectorOAuthStoppedOutcome(const ConnectorOAuthFlow &flow)
{
    // Cancellation wins when both flags are set. A flow that ran out of time has neither and ends
    // as a failure.
    return flow.cancelled ? ConnectorOAuthOutcome::canceled() : ConnectorOAuthOutcome::failure();
}

// Only a web page goes to the browser, and only over TLS (or on this machine).
bool openConnectorAuthorizationPage(const QString &authorizationUrl)
{
    const QUrl url = parseExternalUrl(authorizationUrl);
    if (!url.isValid())
        return false;
    if (!isHttpsOrLoopbackUrl(url)) {
        Log::warning(kConnectorOAuthTag, u"refused an authorization page with scheme "_s + url.scheme());
        return false;
    }
    const bool opened = ExternalUrlLauncher::launch(url);
    if (!opened)
        Log::warning(kConnectorOAuthTag, u"could not open the browser"_s);
    return opened;
}

// Returns when the latch fires or the poll interval has passed; the caller does not need to know
// which. The flow is taken by value so that it stays alive while this is suspended.
QCoro::Task<> waitForConnectorOAuthWake(std::shared_ptr<ConnectorOAuthFlow> flow)
{
    const auto latch = std::make_shared<SignalLatch>();
    flow->wake = latch;
    QCoro::Task<> waiting = waitForLatch(latch, ConnectorOAuthService::kPollInterval);
    co_await std::move(waiting);
    // Clears only the latch it installed itself.
    if (flow->wake == latch)
        flow->wake.reset();
}

QCoro::Task<ConnectorOAuthOutcome> pollConnectorOAuthUntilSettled(std::shared_ptr<ConnectorOAuthFlow> flow,
                                                                  QString sessionId)
{
    // Measured on the monotonic clock, so a change of the system time neither shortens nor extends
    // the flow. The check stands at the top of each turn: a turn begun just before the deadline
    // still waits and sends its request, and a settled answer to it counts.
    const std::chrono::milliseconds deadline = Clock::current().monotonic() + ConnectorOAuthService::kFlowDeadline;
    flow->pollCancelToken = ApiHttpCancelToken::create();
    while (!flow->stopped()) {
        if (Clock::current().monotonic() >= deadline) {
            Log::info(kConnectorOAuthTag, u"no settled session within 900 s"_s);
            break;
        }
        // The first turn waits too, unless a nudge has already come in.
        if (!flow->pollNow) {
            QCoro::Task<> waiting = waitForConnectorOAuthWake(flow);
            co_await std::move(waiting);
        }
        // Cleared before the request, not after it: a nudge that arrives while the answer is on
        // its way must survive to cause another poll at once.
        flow->pollNow = false;
        if (flow->stopped())
            break;
        // A copy, because cancelPoll() empties the member while the request may still be running.
        const std::shared_ptr<ApiHttpCancelToken> token = flow->pollCancelToken;
        QCoro::Task<Result<ConnectorOAuthSessionStatus, ConnectorApiException>> fetching
            = flow->api->fetchSessionStatus(sessionId, token);
        const Result<ConnectorOAuthSessionStatus, ConnectorApiException> answer = co_await std::move(fetching);
        // A stop outranks the answer, even one that reports success.
        if (flow->stopped())
            break;
        if (!answer) {
            Log::info(kConnectorOAuthTag, u"poll failed: "_s + answer.error().message);
            // A cancelled request (a restart) ends the flow; any other failure waits for the next check.
            if (answer.error().isCancellation())
                break;
            continue;
        }
        const ConnectorOAuthSessionStatus &status = answer.value();
        Log::info(kConnectorOAuthTag, u"poll answered status="_s + status.status);
        // The order matters, because missing permissions arrive as a failed status as well.
        // "failed" with APPROVE_ALL_PERMISSIONS gives incompletePermissions, "expired" with the
        // same action gives a plain failure, and "pending" goes round again.
        if (status.isSucceeded())
            co_return ConnectorOAuthOutcome::success(status);
        if (status.isFailed() && !status.isExpired() && status.nextAction
            && status.nextAction->isApproveAllPermissions())
            co_return ConnectorOAuthOutcome::incompletePermissions(status);
        if (status.isFailed())
            co_return ConnectorOAuthOutcome::failure();
    }
    co_return connectorOAuthStoppedOutcome(*flow);
}

// The catalogue's entry for the app, when its provider is the one asked for.
std::optional<ConnectorApp> findConnectorCatalogueApp(const QList<ConnectorApp> &apps, const QString &appCode,
                                                      const QString &provider)
{
    // The code must match exactly, the provider in any letter case; the first match is taken.
    for (const ConnectorApp &app : apps) {
        if (app.code == appCode && app.provider.compare(provider, Qt::CaseInsensitive) == 0)
            return app;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ConnectorApp>> resolveConnectorOAuthApp(std::shared_ptr<ConnectorOAuthFlow> flow,
                                                                  ConnectorCatalogueLookup catalogue, QString appCode,
                                                                  QString provider)
{
    // No value means the catalogue is not loaded yet and has to be requested. A loaded but empty
    // list is taken as it is, so the app is refused without a request.
    std::optional<QList<ConnectorApp>> apps = catalogue ? catalogue() : std::nullopt;
    if (!apps) {
        QCoro::Task<Result<ConnectorAppsResponse, ConnectorApiException>> listing = flow->api->listApps();
        const Result<ConnectorAppsResponse, ConnectorApiException> loaded = co_await std::move(listing);
        if (!loaded) {
            Log::warning(kConnectorOAuthTag, u"no catalogue to check the app against: "_s + loaded.error().message);
            co_return std::nullopt;
        }
        apps = loaded.value().apps;
    }
    co_return findConnectorCatalogueApp(*apps, appCode, provider);
}

// The context is the service itself and may be gone after an await. Its destructor cancels the
// flow, so the stopped() test before the bridge is bound returns before the pointer is used; keep
// that test between the last await and the binding.
QCoro::Task<ConnectorOAuthOutcome> runConnectorOAuthFlow(std::shared_ptr<ConnectorOAuthFlow> flow, QObject *context,
                                                         ConnectorCatalogueLookup catalogue, QString appCode,
                                                         QString provider)
{
    // Lives as long as the coroutine's body, so the early returns below are cleaned up like the
    // normal end.
    const FinishOnExit<ConnectorOAuthFlow> finish(flow);
    // The app and provider may come from a reply's content: only a catalogue entry starts a flow.
    QCoro::Task<std::optional<ConnectorApp>> resolving
        = resolveConnectorOAuthApp(flow, std::move(catalogue), appCode.trimmed(), provider.trimmed());
    const std::optional<ConnectorApp> app = co_await std::move(resolving);
    if (flow->stopped())
        co_return connectorOAuthStoppedOutcome(*flow);
    if (!app) {
        Log::warning(kConnectorOAuthTag, u"refused an app or provider that is not in the catalogue"_s);
        co_return ConnectorOAuthOutcome::failure();
    }
    QString returnUri = DesktopCustomProtocol::connectorOAuthReturnUri();
    // Sends the catalogue's own spelling of code and provider, not the caller's.
    QCoro::Task<Result<ConnectorOAuthSessionStart, ConnectorApiException>> creating
        = flow->api->createAppSession(app->code, app->provider, std::move(returnUri));
    const Result<ConnectorOAuthSessionStart, ConnectorApiException> start = co_await std::move(creating);
    // The user gave up, or a newer flow began, while the session was on its way: no browser.
    if (flow->stopped())
        co_return connectorOAuthStoppedOutcome(*flow);
    if (!start) {
        Log::warning(kConnectorOAuthTag, u"session not created: "_s + start.error().message);
        co_return ConnectorOAuthOutcome::failure();
    }
    // The id is stored and the bridge bound before the browser opens, so that a quick return is
    // neither missed nor compared with an unset id.
    flow->activeSessionId = start.value().sessionId;
    flow->bindProtocolBridge(context);
    if (!openConnectorAuthorizationPage(start.value().authorizationUrl)) {
        flow->unbindProtocolBridge();
        co_return ConnectorOAuthOutcome::failure();
    }
    QCoro::Task<ConnectorOAuthOutcome> settling = pollConnectorOAuthUntilSettled(flow, start.value().sessionId);
    co_return co_await std::move(settling);
}

} // namespace connector_oauth_service_internal

ConnectorOAuthOutcome ConnectorOAuthOutcome::success(ConnectorOAuthSessionStatus status)
{
    return {ConnectorOAuthOutcomeKind::success, std::move(status)};
}

ConnectorOAuthOutcome ConnectorOAuthOutcome::incompletePermissions(ConnectorOAuthSessionStatus status)
{
    return {ConnectorOAuthOutcomeKind::incompletePermissions, std::move(status)};
}

// Carries no status and stands for many endings: a refused app, a session not created, a browser
// that did not open, a failed or expired session, the deadline, or a newer flow.
ConnectorOAuthOutcome ConnectorOAuthOutcome::failure()
{
    return {ConnectorOAuthOutcomeKind::failure, std::nullopt};
}

ConnectorOAuthOutcome ConnectorOAuthOutcome::canceled()
{
    return {ConnectorOAuthOutcomeKind::canceled, std::nullopt};
}

ConnectorOAuthService::ConnectorOAuthService(std::shared_ptr<const ConnectorApiService> api,
                                             ConnectorCatalogueLookup catalogue, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_catalogue(std::move(catalogue))
{
}

// The coroutine may still be suspended when the service goes, so the bridge is unbound here
// without waiting for the flow's own clean-up.
ConnectorOAuthService::~ConnectorOAuthService()
{
    if (m_flow) {
        m_flow->cancel();
        m_flow->unbindProtocolBridge();
    }
}

QCoro::Task<ConnectorOAuthOutcome> ConnectorOAuthService::authorize(QString appCode, QString provider)
{
    // Must come before m_flow is replaced, as the service has no other way to reach the older
    // flow.
    if (m_flow && m_flow->running)
        m_flow->supersede();
    m_flow = std::make_shared<ConnectorOAuthFlow>();
    m_flow->api = m_api;
    return runConnectorOAuthFlow(m_flow, this, m_catalogue, std::move(appCode), std::move(provider));
}

// Only asks the flow to stop; isRunning() turns false once the coroutine has come to its end.
void ConnectorOAuthService::cancel()
{
    if (m_flow && m_flow->running)
        m_flow->cancel();
}

void ConnectorOAuthService::nudge()
{
    if (m_flow && m_flow->running)
        m_flow->nudge();
}

// Coming back to the app may mean the browser part is over, so the session is checked without
// waiting out the interval.
void ConnectorOAuthService::onAppLifecycleChanged(AppLifecycleState state)
{
    if (state == AppLifecycleState::Resumed)
        nudge();
}

bool ConnectorOAuthService::isRunning() const
{
    return m_flow && m_flow->running;
}

std::optional<QString> ConnectorOAuthService::activeSessionId() const
{
    return m_flow ? m_flow->activeSessionId : std::nullopt;
}

bool ConnectorOAuthService::isConnectorOAuthCallback(const QUrl &url)
{
    const QString host = url.host().toLower();
    const QString path = url.path().toLower();
    if (host == u"connector"_s && path.contains(u"oauth-complete"_s))
        return true;
    // Covers addresses where "connector" is part of the path: host "app" with path
    // "/connector/oauth-complete" matches here, while host "connector" with path "/oauth-complete"
    // was accepted above.
    return QString(host + path).contains(u"connector/oauth-complete"_s);
}

} // namespace nolk
