/*
 * Wraps the HTTP manager for JSON calls and unpacks the backend's reply envelope. Requests are
 * forwarded to the shared manager, with a JSON content type where the call asks for it. Replies
 * are read in steps: asMap takes the body, isOk judges its resCode, and content hands out
 * resContent only when that code means success.
 */
#include "app/network/http/api_http_json.h"

using namespace Qt::StringLiterals;

namespace nolk {

// Accepts "OK" in any letter case and "200", with surrounding blanks ignored, so " ok " passes. A
// missing code counts as failure.
bool isApiSuccess(const std::optional<QString> &code)
{
    if (!code)
        return false;
    const QString normalized = code->trimmed().toUpper();
    return normalized == u"OK"_s || normalized == u"200"_s;
}

bool isApiSuccess(const QJsonValue &code)
{
    return isApiSuccess(jsonTextForm(code));
}

// No trimming or case folding here: "ok" and "200" both fail, and so does a missing code.
bool isApiSuccessExactly(const std::optional<QString> &code)
{
    return code == u"OK"_s;
}

bool isApiSuccessExactly(const QJsonValue &code)
{
    return isApiSuccessExactly(jsonTextForm(code));
}

ApiHttpOptions ApiHttpJson::jsonOptions()
{
    ApiHttpOptions options;
    options.headers.set(u"Content-Type"_s, u"application/json"_s);
    return options;
}

QCoro::Task<ApiHttpResult> ApiHttpJson::get(QString path, GetArgs args)
{
    // Without jsonContentType no options are passed at all, whereas post always sends them.
    ApiHttpGetArgs forwarded {.queryParameters = std::move(args.queryParameters),
                              .options = args.jsonContentType ? std::optional(jsonOptions()) : std::nullopt,
                              .requireEnvironmentRegion = args.requireEnvironmentRegion};
    co_return co_await ApiHttpManager::instance().get(std::move(path), std::move(forwarded));
}

QCoro::Task<ApiHttpResult> ApiHttpJson::post(QString path, PostArgs args)
{
    ApiHttpPostArgs forwarded {.data = std::move(args.data),
                               .queryParameters = std::move(args.queryParameters),
                               .options = jsonOptions(),
                               .requireEnvironmentRegion = args.requireEnvironmentRegion};
    co_return co_await ApiHttpManager::instance().post(std::move(path), std::move(forwarded));
}

QCoro::Task<ApiHttpResult> ApiHttpJson::put(QString path, ApiHttpData data)
{
    co_return co_await ApiHttpManager::instance().put(std::move(path), std::move(data));
}

QJsonObject ApiHttpJson::asMap(const ApiHttpResponse &response)
{
    return asMap(response.data);
}

// A body that is not an object becomes an empty one, so later lookups find no resCode and the
// reply counts as failed.
QJsonObject ApiHttpJson::asMap(const QJsonValue &body)
{
    return body.isObject() ? body.toObject() : QJsonObject();
}

QString ApiHttpJson::resCode(const QJsonObject &envelope)
{
    return jsonTextForm(envelope.value(u"resCode"_s)).value_or(QString()).trimmed().toUpper();
}

bool ApiHttpJson::isOk(const QJsonObject &envelope)
{
    return isApiSuccess(envelope.value(u"resCode"_s));
}

// A failed envelope gives null, while a successful one lacking resContent gives undefined. Callers
// should test for the type they need, as contentObject does.
QJsonValue ApiHttpJson::content(const QJsonObject &envelope)
{
    return isOk(envelope) ? envelope.value(u"resContent"_s) : QJsonValue(QJsonValue::Null);
}

// Empty for a transport error, a failing code and content that is not an object alike; use the
// result itself to tell them apart.
std::optional<QJsonObject> ApiHttpJson::contentObject(const ApiHttpResult &result)
{
    if (!result.isSuccess())
        return std::nullopt;
    const QJsonValue value = content(asMap(result.value()));
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

bool ApiHttpJson::isHttpServiceUnavailable(const ApiHttpResult &result)
{
    return !result.isSuccess() && isHttpServiceUnavailable(result.error());
}

bool ApiHttpJson::isHttpServiceUnavailable(const ApiHttpError &error)
{
    // The response is checked before its status is read, because errors such as time-outs carry
    // none.
    return error.kind == ApiHttpErrorKind::badResponse && error.response && error.response->statusCode == 503;
}

} // namespace nolk
