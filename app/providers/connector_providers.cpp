#include "app/providers/connector_providers.h"

#include "app/providers/app_providers.h"
#include "app/providers/auth_state_provider.h"

namespace nolk {

void ConnectorAppsNotifier::watchInputs(Ref &ref)
{
    watchAuthSessionIdentity(ref);
    ref.watch(localeProvider);
}

QCoro::Task<AsyncResult<QList<ConnectorApp>>> ConnectorAppsNotifier::fetch(Ref)
{
    const ConnectorApiService service;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<Result<QList<ConnectorApp>, QString>> listing = service.listApps();
    const Result<QList<ConnectorApp>, QString> apps = co_await std::move(listing);
    if (!apps)
        co_return AsyncError {apps.error(), {}};
    co_return apps.value();
}

void ConnectorAppsNotifier::applyPartial(const QString &code, const QString &accountId)
{
    _patchApp(code, [&accountId](const ConnectorApp &app) { return app.copyWithPartial(accountId); });
}

void ConnectorAppsNotifier::applyAuthorized(const QString &code, const QString &accountId)
{
    _patchApp(code, [&accountId](const ConnectorApp &app) { return app.copyWithConnected(accountId); });
}

void ConnectorAppsNotifier::applySilentStatus(const QString &code, const QString &status)
{
    const QString pushed = status.trimmed().toLower();
    if (pushed.isEmpty())
        return;
    _patchApp(code, [&pushed](const ConnectorApp &app) { return app.copyWithStatus(pushed); });
}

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
    if (matched)
        setDataIfChanged(std::move(next));
}

} // namespace nolk
