#pragma once

#include "app/services/connector/connector_models.h"
#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class ConnectorApiService;

enum class ConnectorOAuthOutcomeKind { success, incompletePermissions, failure, canceled };

// How an authorisation ended; the last session status only for a success or an
// incomplete grant. A failure carries no text: owners choose their own words.
struct ConnectorOAuthOutcome {
    ConnectorOAuthOutcomeKind kind = ConnectorOAuthOutcomeKind::failure;
    std::optional<ConnectorOAuthSessionStatus> status;

    static ConnectorOAuthOutcome success(ConnectorOAuthSessionStatus status);
    static ConnectorOAuthOutcome incompletePermissions(ConnectorOAuthSessionStatus status);
    static ConnectorOAuthOutcome failure();
    static ConnectorOAuthOutcome canceled();
};

// The catalogue a flow's app and provider are checked against: the one the
// state container holds, none while it is not loaded (the flow loads it then).
using ConnectorCatalogueLookup = std::function<std::optional<QList<ConnectorApp>>()>;

namespace detail {
class ConnectorOAuthFlow;
}

// Runs the authorisation of one connector app at a time: asks the connector
// service for an OAuth session, opens its page in the browser and polls the
// session until it settles, the user cancels, or 900 s pass on the runtime
// clock. The return address and the application coming back only make the
// next check happen at once: the session status on the server decides.
// A newer authorize ends the older flow at once, as a failure.
class ConnectorOAuthService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval {2000};
    static constexpr std::chrono::milliseconds kFlowDeadline {900000};

    explicit ConnectorOAuthService(std::shared_ptr<const ConnectorApiService> api,
                                   ConnectorCatalogueLookup catalogue = {}, QObject *parent = nullptr);
    // A flow still running ends as cancelled.
    ~ConnectorOAuthService() override;

    // Never fails: every problem is an outcome.
    [[nodiscard]] QCoro::Task<ConnectorOAuthOutcome> authorize(QString appCode, QString provider);
    void cancel();
    void nudge();
    // Resumed nudges; every other state is ignored.
    void onAppLifecycleChanged(AppLifecycleState state);

    bool isRunning() const;
    // The running flow's session, once the service has made it.
    std::optional<QString> activeSessionId() const;

    // The return address the connector service sends the browser back to.
    static bool isConnectorOAuthCallback(const QUrl &url);

private:
    std::shared_ptr<const ConnectorApiService> m_api;
    ConnectorCatalogueLookup m_catalogue;
    std::shared_ptr<detail::ConnectorOAuthFlow> m_flow;
};

} // namespace nolk
