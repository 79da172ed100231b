/*
 * Holds the shared list of connector apps and wires the authorisation flow to it. The list is
 * fetched from the API service, and later status changes are patched into the loaded value without
 * another request. The authorisation service gets a callback that reads that same list on demand,
 * so it sees patches made after it was built.
 */
#include "app/providers/connector_providers.h"

#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"

namespace nolk {

const Provider<std::shared_ptr<ConnectorApiService>> connectorApiServiceProvider {
    QStringLiteral("connectorApiServiceProvider"), [](Ref &) { return std::make_shared<ConnectorApiService>(); }};
const Provider<std::shared_ptr<ConnectorOAuthService>> connectorOAuthServiceProvider {
    QStringLiteral("connectorOAuthServiceProvider"), [](Ref &ref) { return buildConnectorOAuthService(ref); }};

const AsyncNotifierProvider<ConnectorAppsNotifier> connectorAppsProvider {QStringLiteral("connectorAppsProvider")};

// These watches tie the list to the session identity and the locale. The fetch itself only reads
// its service, so a new input that should reload the list belongs here.
void ConnectorAppsNotifier::watchInputs(Ref &ref)
{
    watchAuthSessionIdentity(ref);
    ref.watch(localeProvider);
}

QCoro::Task<AsyncResult<QList<ConnectorApp>>> ConnectorAppsNotifier::fetch(Ref ref)
{
    const std::shared_ptr<ConnectorApiService> service = ref.read(connectorApiServiceProvider);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<Result<ConnectorAppsResponse, ConnectorApiException>> listing = service->listApps();
    const Result<ConnectorAppsResponse, ConnectorApiException> catalogue = co_await std::move(listing);
    if (!catalogue)
        co_return AsyncError {catalogue.error().message, {}};
    co_return catalogue.value().apps;
}

void ConnectorAppsNotifier::applyPartial(const QString &code, const std::optional<QString> &accountId)
{
    _patchApp(code, [&accountId](const ConnectorApp &app) { return app.copyWithPartial(accountId); });
}

void ConnectorAppsNotifier::applyAuthorized(const QString &code, const std::optional<QString> &accountId)
{
    _patchApp(code, [&accountId](const ConnectorApp &app) { return app.copyWithConnected(accountId); });
}

// A pushed " Connected " is stored as "connected".
void ConnectorAppsNotifier::applySilentStatus(const QString &code, const QString &status)
{
    const QString pushed = status.trimmed().toLower();
    if (pushed.isEmpty())
        return;
    _patchApp(code, [&pushed](const ConnectorApp &app) { return app.copyWith(pushed); });
}

// Works on a copy of the loaded list and keeps its order. The trimmed code must match exactly,
// including case, and duplicates are all transformed: for codes a, b, a, patching "a" changes the
// first and third entries.
void ConnectorAppsNotifier::_patchApp(const QString &code,
                                      const std::function<ConnectorApp(const ConnectorApp &)> &transform)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return;
    const std::optional<QList<ConnectorApp>> current = currentValue();
    if (!current)
        return;
    QList<ConnectorApp> next;
    bool matched = false;
    for (const ConnectorApp &app : *current) {
        const bool hit = app.code == trimmed;
        matched = matched || hit;
        next.append(hit ? transform(app) : app);
    }
    // Without a match the copy is dropped, so an unknown code does not touch the state.
    if (matched)
        setDataIfChanged(std::move(next));
}

std::shared_ptr<ConnectorOAuthService> buildConnectorOAuthService(Ref &ref)
{
    // The list shown now (or last shown while it reloads); read when a flow starts.
    const QPointer<ProviderContainer> container = ref.container();
    // The guarded pointer turns null once the container is destroyed. Then, or while the container
    // is ending, the flow gets no catalogue instead of reading a provider during teardown.
    auto catalogue = [container]() -> std::optional<QList<ConnectorApp>> {
        if (!container || container->isEnding())
            return std::nullopt;
        return container->read(connectorAppsProvider).value();
    };
    return std::make_shared<ConnectorOAuthService>(ref.read(connectorApiServiceProvider), std::move(catalogue));
}

} // namespace nolk
