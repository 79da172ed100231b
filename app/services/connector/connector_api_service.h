#pragma once

#include "app/network/http/api_http_types.h"
#include "app/services/connector/connector_models.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// The client of the connector service, an origin of its own beside the
// gateway: plain JSON answers, the signed-in user's token as a Bearer
// authorisation, none of the gateway's common headers.
class ConnectorApiService final {
public:
    static constexpr QStringView kAppsPath = u"/connector/v1/apps";

    [[nodiscard]] QCoro::Task<Result<ConnectorAppsResponse, ConnectorApiException>> listApps() const;
    [[nodiscard]] QCoro::Task<Result<ConnectorOAuthSessionStart, ConnectorApiException>>
    createAppSession(QString appCode, QString provider, QString returnUri) const;
    [[nodiscard]] QCoro::Task<Result<ConnectorOAuthSessionStatus, ConnectorApiException>>
    fetchSessionStatus(QString sessionId, std::shared_ptr<ApiHttpCancelToken> cancelToken = {}) const;
    [[nodiscard]] QCoro::Task<Result<void, ConnectorApiException>>
    disconnect(QString appCode, std::shared_ptr<ApiHttpCancelToken> cancelToken, QString accountId) const;

    // The text a failed request shows: the server's message in the body, else
    // the network or the status code.
    static QString connectorErrorMessageFromHttpError(const ApiHttpError &error);
    // One path segment, percent-encoded whole ("/", "?" and "#" included);
    // none for an empty, "." or ".." segment.
    static std::optional<QString> pathSegment(const QString &segment);
};

} // namespace nolk
