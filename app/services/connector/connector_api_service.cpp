/*
 * Talks to the connector backend: lists the apps, starts an OAuth session, reads its status and
 * disconnects an account. The public methods check and encode what goes into the path, then hand
 * over to free coroutines that own their parameters by value, so a suspended call does not depend
 * on the service object or the caller's variables. Those coroutines share requestConnectorJson,
 * which adds the sign-in headers, sends the request and turns a failure into a
 * ConnectorApiException. A call refused for a bad argument or a missing sign-in sends nothing.
 */
#include "app/services/connector/connector_api_service.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/chain/accept_language.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/connector/connector_config.h"

#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace connector_api_service_internal {

constexpr QStringView kConnectorViewedEvent = u"connector_viewed";

// Holds its values itself, because the coroutine that takes it goes on after its caller has
// returned. A data of std::monostate means a request without a body.
struct ConnectorRequest {
    QString method;
    QString path;
    ApiHttpData data;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
};

// Built afresh for each request from the cached common headers; none when
// the user is not signed in.
std::optional<ApiHttpHeaders> connectorHeaders()
{
    const ApiHttpHeaders common = ApiHttpManager::syncHeaders();
    const QString userId = common.value(u"x-user-id"_s).value_or(QString()).trimmed();
    const QString userToken = common.value(u"x-user-token"_s).value_or(QString()).trimmed();
    // Both are needed; a value of only blanks was trimmed to nothing and counts as signed out.
    if (userId.isEmpty() || userToken.isEmpty())
        return std::nullopt;
    return ApiHttpHeaders {{u"Accept"_s, u"application/json"_s},
                           {u"accept-language"_s, AcceptLanguage::current()},
                           {u"Authorization"_s, u"Bearer "_s + userToken},
                           {u"X-App-User-Id"_s, userId},
                           {u"X-App-User-Token"_s, userToken}};
}

// The token is asked as well as the error kind, so a request that fails in some other way after
// being cancelled is still reported as a cancellation.
ConnectorApiException connectorExceptionOf(const ApiHttpError &error,
                                           const std::shared_ptr<ApiHttpCancelToken> &cancelToken)
{
    if (error.kind == ApiHttpErrorKind::cancel || (cancelToken && cancelToken->isCancelled()))
        return ConnectorApiException::cancellation();
    return {ConnectorApiService::connectorErrorMessageFromHttpError(error)};
}

QCoro::Task<Result<QJsonObject, ConnectorApiException>> requestConnectorJson(ConnectorRequest request)
{
    const std::optional<ApiHttpHeaders> headers = connectorHeaders();
    if (!headers)
        co_return ConnectorApiException {S::current().connectorSignInFirst()};
    ApiHttpOptions options;
    options.headers = *headers;
    options.responseType = ApiHttpResponseType::json;
    if (!std::holds_alternative<std::monostate>(request.data))
        options.headers.set(u"Content-Type"_s, u"application/json"_s);
    // The headers above are the full set, so the common ones are skipped. The token is copied, not
    // moved, as the error path after the await asks it again.
    ApiHttpRequestArgs args {
        .data = std::move(request.data), .cancelToken = request.cancelToken, .skipCommonHeaders = true};
    QString url = ConnectorConfig::baseUrl() + request.path;
    QCoro::Task<ApiHttpResult> sending
        = ApiHttpManager::instance().request(std::move(url), std::move(request.method), options, std::move(args));
    const ApiHttpResult result = co_await std::move(sending);
    if (!result)
        co_return connectorExceptionOf(result.error(), request.cancelToken);
    co_return ApiHttpJson::asMap(result.value());
}

QCoro::Task<Result<ConnectorAppsResponse, ConnectorApiException>> listConnectorApps()
{
    QCoro::Task<Result<QJsonObject, ConnectorApiException>> getting
        = requestConnectorJson({u"GET"_s, ConnectorApiService::kAppsPath.toString(), {}, {}});
    const Result<QJsonObject, ConnectorApiException> body = co_await std::move(getting);
    Result<ConnectorAppsResponse, ConnectorApiException> apps
        = body ? ConnectorAppsResponse::fromJson(body.value()) : body.error();
    // The event follows apps, not body, so an answer that arrives but cannot be read as a list is
    // recorded as a failure too.
    if (apps)
        BusinessAnalytics::success(kConnectorViewedEvent.toString());
    else
        BusinessAnalytics::failure(kConnectorViewedEvent.toString(), apps.error().message);
    co_return apps;
}

QCoro::Task<Result<ConnectorOAuthSessionStart, ConnectorApiException>>
createConnectorAppSession(QString path, QString appCode, QString returnUri)
{
    const QJsonObject payload {{u"return_uri"_s, returnUri}, {u"app"_s, appCode}};
    QCoro::Task<Result<QJsonObject, ConnectorApiException>> posting
        = requestConnectorJson({u"POST"_s, std::move(path), QJsonValue(payload), {}});
    const Result<QJsonObject, ConnectorApiException> body = co_await std::move(posting);
    if (!body)
        co_return body.error();
    const ConnectorOAuthSessionStart start = ConnectorOAuthSessionStart::fromJson(body.value());
    // An answer lacking either value is an error even though the request succeeded; the id is what
    // fetchSessionStatus asks with later.
    if (start.sessionId.isEmpty() || start.authorizationUrl.isEmpty())
        co_return ConnectorApiException {S::current().connectorSessionAnswerIncomplete()};
    co_return start;
}

QCoro::Task<Result<ConnectorOAuthSessionStatus, ConnectorApiException>>
fetchConnectorSessionStatus(QString path, std::shared_ptr<ApiHttpCancelToken> cancelToken)
{
    QCoro::Task<Result<QJsonObject, ConnectorApiException>> getting
        = requestConnectorJson({u"GET"_s, std::move(path), {}, std::move(cancelToken)});
    const Result<QJsonObject, ConnectorApiException> body = co_await std::move(getting);
    if (!body)
        co_return body.error();
    co_return ConnectorOAuthSessionStatus::fromJson(body.value());
}

QCoro::Task<Result<void, ConnectorApiException>> disconnectConnector(QString path,
                                                                     std::shared_ptr<ApiHttpCancelToken> cancelToken)
{
    QCoro::Task<Result<QJsonObject, ConnectorApiException>> deleting
        = requestConnectorJson({u"DELETE"_s, std::move(path), {}, std::move(cancelToken)});
    const Result<QJsonObject, ConnectorApiException> body = co_await std::move(deleting);
    // Only a failed request counts; what the backend answers on success is not looked at.
    if (!body)
        co_return body.error();
    co_return {};
}

// Lets the public methods, which are not coroutines themselves, answer a bad argument with a task
// that already holds the error.
template<typename T>
QCoro::Task<Result<T, ConnectorApiException>> connectorRefusal(QString text)
{
    co_return ConnectorApiException {std::move(text)};
}

} // namespace connector_api_service_internal

// Makes a value fit for one part of a path: "a/b c" becomes "a%2Fb%20c", so it cannot add parts of
// its own. "." and ".." are refused because percent-encoding leaves dots alone and URL resolution
// would read them as steps within the path. Blanks are not trimmed here.
std::optional<QString> ConnectorApiService::pathSegment(const QString &segment)
{
    if (segment.isEmpty() || segment == u"."_s || segment == u".."_s)
        return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

// The first candidate that is present decides, in the order listed.
// {"error":{"message":"Expired"},"msg":"Bad"} gives "Expired", while
// {"error":"denied","msg":"Bad"} gives "Bad", since a bare error string comes last.
QString ConnectorApiService::connectorErrorMessageFromHttpError(const ApiHttpError &error)
{
    if (error.response && error.response->data.isObject()) {
        const QJsonObject body = error.response->data.toObject();
        const QJsonValue nested = body.value(u"error");
        const QJsonValue candidates[]
            = {nested.isObject() ? nested.toObject().value(u"message") : QJsonValue(), body.value(u"resMessage"),
               body.value(u"message"), body.value(u"msg"), nested.isString() ? nested : QJsonValue()};
        for (const QJsonValue &candidate : candidates) {
            if (candidate.isNull() || candidate.isUndefined())
                continue;
            const QString message = jsonTextOrEmpty(candidate).trimmed();
            if (!message.isEmpty())
                return message;
            // A present but blank message ends the search: with a blank resMessage and a message
            // of "x" the result is the fallback below, not "x".
            break;
        }
    }
    // No response, or a status of 0, means there is no HTTP status to put in the text.
    if (!error.response || error.response->statusCode == 0)
        return S::current().meetingDetailNetworkError();
    return S::current().connectorRequestFailedStatus(error.response->statusCode);
}

QCoro::Task<Result<ConnectorAppsResponse, ConnectorApiException>> ConnectorApiService::listApps() const
{
    return listConnectorApps();
}

QCoro::Task<Result<ConnectorOAuthSessionStart, ConnectorApiException>>
ConnectorApiService::createAppSession(QString appCode, QString provider, QString returnUri) const
{
    // Only the provider goes into the path and needs encoding; the app code travels in the JSON
    // body.
    const std::optional<QString> segment = pathSegment(provider);
    if (!segment)
        return connectorRefusal<ConnectorOAuthSessionStart>(S::current().connectorInvalidParameter());
    return createConnectorAppSession(u"/connector/v1/oauth/"_s + *segment + u"/app-sessions"_s, std::move(appCode),
                                     std::move(returnUri));
}

QCoro::Task<Result<ConnectorOAuthSessionStatus, ConnectorApiException>>
ConnectorApiService::fetchSessionStatus(QString sessionId, std::shared_ptr<ApiHttpCancelToken> cancelToken) const
{
    // Trimmed before the checks, so " .. " is refused like "..", and a blank id gets the
    // missing-id message.
    const QString trimmed = sessionId.trimmed();
    if (trimmed.isEmpty())
        return connectorRefusal<ConnectorOAuthSessionStatus>(S::current().connectorMissingSessionId());
    const std::optional<QString> segment = pathSegment(trimmed);
    if (!segment)
        return connectorRefusal<ConnectorOAuthSessionStatus>(S::current().connectorInvalidParameter());
    return fetchConnectorSessionStatus(u"/connector/v1/oauth/sessions/"_s + *segment, std::move(cancelToken));
}

QCoro::Task<Result<void, ConnectorApiException>>
ConnectorApiService::disconnect(QString appCode, std::shared_ptr<ApiHttpCancelToken> cancelToken,
                                QString accountId) const
{
    const QString code = appCode.trimmed();
    const QString account = accountId.trimmed();
    // Blank values and unusable ones get different messages, so this check comes before
    // pathSegment, which would refuse an empty value as invalid.
    if (code.isEmpty() || account.isEmpty())
        return connectorRefusal<void>(S::current().connectorMissingDisconnectParameters());
    const std::optional<QString> codeSegment = pathSegment(code);
    const std::optional<QString> accountSegment = pathSegment(account);
    if (!codeSegment || !accountSegment)
        return connectorRefusal<void>(S::current().connectorInvalidParameter());
    // Code "mail" and account "a/1" give /connector/v1/apps/mail/connections/a%2F1.
    return disconnectConnector(u"/connector/v1/apps/"_s + *codeSegment + u"/connections/"_s + *accountSegment,
                               std::move(cancelToken));
}

} // namespace nolk
