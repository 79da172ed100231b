/*
 * Turns each account operation into one HTTP request and each HTTP result into an ApiResponse. The
 * public methods only pick a path and lay out query and body; _get, _post and _delete add the
 * service prefix, go through the shared ApiHttpManager and await it. Their results meet in
 * ApiResponse::fromResult, which reads the JSON envelope or substitutes NETWORK_ERROR. No state is
 * kept between calls, so tokens and user ids come in as arguments each time.
 */
#include "app/services/core/api_service.h"

#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Paths passed in need their own leading slash, since the two parts are joined as they are:
// "/tokens" becomes "/pellax-account/tokens".
QString accountPath(QStringView path)
{
    return ApiService::kPathPrefix + path;
}

} // namespace

bool ApiResponse::isSuccess() const
{
    return isApiSuccessExactly(std::optional(resCode));
}

ApiResponse ApiResponse::networkError(QString message)
{
    return ApiResponse {kNetworkError.toString(), std::move(message), std::nullopt};
}

// Only a missing or null body yields nothing. Any other body gives a response, even one whose
// fields are all empty, so callers must still check isSuccess().
std::optional<ApiResponse> ApiResponse::fromBody(const QJsonValue &body)
{
    if (body.isUndefined() || body.isNull())
        return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(body);
    ApiResponse response;
    // A code or message that has no text form becomes an empty string instead of failing the whole
    // parse.
    response.resCode = jsonTextForm(envelope.value(u"resCode"_s)).value_or(QString());
    response.resMessage = jsonTextForm(envelope.value(u"resMessage"_s)).value_or(QString());
    const QJsonValue content = envelope.value(u"resContent"_s);
    // Content that is not an object is dropped: "resContent": [] leaves the optional unset, while
    // "resContent": {} sets it to an empty object.
    if (content.isObject())
        response.resContent = content.toObject();
    return response;
}

// Two cases end as NETWORK_ERROR: a failed HTTP result, with its description as the message, and a
// successful one without a body. An envelope that arrives keeps the server's own resCode, whatever
// it says.
ApiResponse ApiResponse::fromResult(const ApiHttpResult &result)
{
    if (!result.isSuccess())
        return networkError(result.error().describe());
    return fromBody(result.value().data).value_or(networkError(u"Empty response"_s));
}

// Parameters are taken by value because a coroutine can outlive the caller's arguments; the copies
// stay in its frame across the co_await.
QCoro::Task<ApiResponse> ApiService::_get(QString path, ApiHttpQuery query)
{
    ApiHttpGetArgs args {.queryParameters = std::move(query), .options = ApiHttpJson::jsonOptions()};
    QCoro::Task<ApiHttpResult> task = ApiHttpManager::instance().get(accountPath(path), std::move(args));
    const ApiHttpResult result = co_await std::move(task);
    co_return ApiResponse::fromResult(result);
}

// Body and query are independent, and loginWithCaptcha uses both. The query defaults to empty for
// calls that send only a body.
QCoro::Task<ApiResponse> ApiService::_post(QString path, QJsonObject body, ApiHttpQuery query)
{
    ApiHttpPostArgs args {.data = QJsonValue(std::move(body)),
                          .queryParameters = std::move(query),
                          .options = ApiHttpJson::jsonOptions()};
    QCoro::Task<ApiHttpResult> task = ApiHttpManager::instance().post(accountPath(path), std::move(args));
    const ApiHttpResult result = co_await std::move(task);
    co_return ApiResponse::fromResult(result);
}

// Sends no body, so whatever identifies the resource has to be in the query.
QCoro::Task<ApiResponse> ApiService::_delete(QString path, ApiHttpQuery query)
{
    QCoro::Task<ApiHttpResult> task
        = ApiHttpManager::instance().deleteRequest(accountPath(path), ApiHttpJson::jsonOptions(), std::move(query));
    const ApiHttpResult result = co_await std::move(task);
    co_return ApiResponse::fromResult(result);
}

QCoro::Task<ApiResponse> ApiService::verifyToken(int platformType, QString userId, QString userToken)
{
    // Query values are strings, so the platform type is converted here, 5 becoming "5"; in the
    // JSON bodies it stays a number.
    ApiHttpQuery query {
        {u"userId"_s, userId}, {u"platformType"_s, QString::number(platformType)}, {u"userToken"_s, userToken}};
    QCoro::Task<ApiResponse> task = _get(u"/tokens"_s, std::move(query));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::logout(int platformType, QString userId)
{
    ApiHttpQuery query {{u"userId"_s, userId}, {u"platformType"_s, QString::number(platformType)}};
    // Sign-out shares "/tokens" with the token check and the captcha login; only the HTTP verb
    // tells the three apart.
    QCoro::Task<ApiResponse> task = _delete(u"/tokens"_s, std::move(query));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::loginWithCaptcha(QString code, QString mobile)
{
    // The phone number and code travel in the query even though this is a POST; the body holds
    // just the platform type.
    ApiHttpQuery query {{u"userMobile"_s, mobile}, {u"mobileCaptcha"_s, code}};
    QJsonObject body {{u"platformType"_s, kPlatformType}};
    QCoro::Task<ApiResponse> task = _post(u"/tokens"_s, std::move(body), std::move(query));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::sendMobileCaptcha(QString mobile)
{
    QJsonObject body {{u"userMobile"_s, mobile}, {u"mobileCaptchaType"_s, u"CREATE_USER_TOKEN"_s}};
    QCoro::Task<ApiResponse> task = _post(u"/mobile-captchas"_s, std::move(body));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::loginWithGoogle(QString idToken)
{
    QJsonObject body {{u"idToken"_s, idToken}, {u"platformType"_s, kPlatformType}};
    QCoro::Task<ApiResponse> task = _post(u"/auth/login/google"_s, std::move(body));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::loginWithApple(std::optional<QString> email, std::optional<QString> fullName,
                                                    QString identityToken)
{
    // Email and name are optional extras: a key is added only when text remains after trimming. "
    // Ann " is sent as "Ann", while "  " or an unset value leaves the key out altogether.
    QJsonObject body {{u"identityToken"_s, identityToken}, {u"platformType"_s, kPlatformType}};
    if (const QString trimmed = email.value_or(QString()).trimmed(); !trimmed.isEmpty())
        body.insert(u"email"_s, trimmed);
    if (const QString trimmed = fullName.value_or(QString()).trimmed(); !trimmed.isEmpty())
        body.insert(u"fullName"_s, trimmed);
    QCoro::Task<ApiResponse> task = _post(u"/auth/login/apple"_s, std::move(body));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::startDesktopGoogleOAuth(QString scheme)
{
    QJsonObject body {{u"platformType"_s, kPlatformType}, {u"scheme"_s, scheme}};
    QCoro::Task<ApiResponse> task = _post(u"/auth/google/web/start"_s, std::move(body));
    co_return co_await std::move(task);
}

// Asks once and returns that answer. Repeating the question until the login settles is up to the
// caller.
QCoro::Task<ApiResponse> ApiService::getDesktopGoogleOAuthStatus(QString loginToken)
{
    ApiHttpQuery query {{u"loginToken"_s, loginToken}};
    QCoro::Task<ApiResponse> task = _get(u"/auth/google/web/status"_s, std::move(query));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::startDesktopAppleOAuth(QString scheme)
{
    QJsonObject body {{u"platformType"_s, kPlatformType}, {u"scheme"_s, scheme}};
    QCoro::Task<ApiResponse> task = _post(u"/auth/apple/web/start"_s, std::move(body));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::getDesktopAppleOAuthStatus(QString loginToken)
{
    ApiHttpQuery query {{u"loginToken"_s, loginToken}};
    QCoro::Task<ApiResponse> task = _get(u"/auth/apple/web/status"_s, std::move(query));
    co_return co_await std::move(task);
}

// The address is sent as given, without the trimming that loginWithApple applies.
QCoro::Task<ApiResponse> ApiService::sendEmailMagicLink(QString email)
{
    QJsonObject body {{u"email"_s, email}, {u"platformType"_s, kPlatformType}};
    QCoro::Task<ApiResponse> task = _post(u"/auth/email/send-magic-link"_s, std::move(body));
    co_return co_await std::move(task);
}

QCoro::Task<ApiResponse> ApiService::getMagicLinkStatus(QString loginToken)
{
    ApiHttpQuery query {{u"loginToken"_s, loginToken}};
    // The status path is "/auth/magic/status", not below the "/auth/email" path that sends the
    // link.
    QCoro::Task<ApiResponse> task = _get(u"/auth/magic/status"_s, std::move(query));
    co_return co_await std::move(task);
}

} // namespace nolk
