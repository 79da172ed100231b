#pragma once

#include "app/providers/quiet_async_notifier.h"
#include "app/services/connector/connector_api_service.h"
#include "app/services/connector/connector_oauth_service.h"
#include "runtime/state/provider.h"

#include <functional>
#include <memory>

namespace nolk {

// The connector service's client that the connectors page, the chat and the composer share.
extern const Provider<std::shared_ptr<ConnectorApiService>> connectorApiServiceProvider;

// The connector apps that the connector page, the chat and the composer share.
class ConnectorAppsNotifier final : public QuietAsyncNotifier<QList<ConnectorApp>> {
public:
    [[nodiscard]] QCoro::Task<> refreshQuietly() { return refreshSilently(); }
    void applyPartial(const QString &code, const std::optional<QString> &accountId);
    void applyAuthorized(const QString &code, const std::optional<QString> &accountId);
    // The pushed status, lower-cased; a blank status changes nothing.
    void applySilentStatus(const QString &code, const QString &status);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<QList<ConnectorApp>>> fetch(Ref ref) override;

private:
    // Every app with the trimmed code; dropped when none matches or nothing is loaded.
    void _patchApp(const QString &code, const std::function<ConnectorApp(const ConnectorApp &)> &transform);
};

extern const AsyncNotifierProvider<ConnectorAppsNotifier> connectorAppsProvider;

// The one authorisation flow of the container, checking its apps against the loaded catalogue.
std::shared_ptr<ConnectorOAuthService> buildConnectorOAuthService(Ref &ref);
extern const Provider<std::shared_ptr<ConnectorOAuthService>> connectorOAuthServiceProvider;

} // namespace nolk
