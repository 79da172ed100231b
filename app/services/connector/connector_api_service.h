#pragma once

#include "app/network/api_http_types.h"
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

    static constexpr QStringView kSignInFirstText = u"请先登录后再使用连接器";
    static constexpr QStringView kNetworkErrorText = u"网络异常，请稍后重试";
    static constexpr QStringView kSessionAnswerIncompleteText = u"授权会话响应缺少必要字段";
    static constexpr QStringView kMissingSessionIdText = u"缺少授权会话 id";
    static constexpr QStringView kMissingDisconnectParametersText = u"缺少解绑参数";
    // A path segment that would name another endpoint ("", ".", ".."); the
    // request is not sent.
    static constexpr QStringView kInvalidParameterText = u"连接器参数无效";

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
