#include "app/services/connector/connector_api_service.h"

#include "app/network/api_http_json.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QCoro::Task<Result<QList<ConnectorApp>, QString>> connectorApiListApps()
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(ConnectorApiService::kAppsPath.toString());
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess())
        co_return result.error().describe();
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope)) {
        const QString message = jsonTextOrEmpty(envelope.value(u"resMessage"_s));
        co_return message.isEmpty() ? u"加载连接器列表失败"_s : message;
    }
    const QJsonValue content = ApiHttpJson::content(envelope);
    if (!content.isObject())
        co_return u"加载连接器列表失败"_s;
    QList<ConnectorApp> apps;
    for (const QJsonValue &element : content.toObject().value(u"apps"_s).toArray()) {
        if (element.isObject())
            apps.append(ConnectorApp::fromJson(element.toObject()));
    }
    co_return apps;
}

} // namespace

ConnectorApp ConnectorApp::fromJson(const QJsonObject &json)
{
    return ConnectorApp {jsonTextOrEmpty(json.value(u"code"_s)).trimmed(), jsonTextOrEmpty(json.value(u"name"_s)),
                         jsonTextOrEmpty(json.value(u"icon"_s)), jsonTextOrEmpty(json.value(u"status"_s)),
                         jsonTextOrEmpty(json.value(u"accountId"_s))};
}

ConnectorApp ConnectorApp::copyWithPartial(const QString &account) const
{
    ConnectorApp copy = *this;
    copy.status = u"partial"_s;
    copy.accountId = account;
    return copy;
}

ConnectorApp ConnectorApp::copyWithConnected(const QString &account) const
{
    ConnectorApp copy = *this;
    copy.status = u"connected"_s;
    copy.accountId = account;
    return copy;
}

ConnectorApp ConnectorApp::copyWithStatus(const QString &nextStatus) const
{
    ConnectorApp copy = *this;
    copy.status = nextStatus;
    return copy;
}

QCoro::Task<Result<QList<ConnectorApp>, QString>> ConnectorApiService::listApps() const
{
    return connectorApiListApps();
}

} // namespace nolk
