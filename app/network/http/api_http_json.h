#pragma once

#include "app/common/text/json_text_form.h"
#include "app/network/http/api_http_manager.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <optional>

namespace nolk {

// The envelope's success test on a bare code: "OK" or "200" after trimming
// and upper-casing.
bool isApiSuccess(const std::optional<QString> &code);
bool isApiSuccess(const QJsonValue &code);
// The stricter test a few endpoints keep (the account service, the upload
// credentials): exactly "OK", no trimming, no case folding, "200" is no success.
bool isApiSuccessExactly(const std::optional<QString> &code);
bool isApiSuccessExactly(const QJsonValue &code);

struct ApiHttpJsonGetArgs {
    ApiHttpQuery queryParameters;
    bool jsonContentType = false;
    bool requireEnvironmentRegion = false;
};

struct ApiHttpJsonPostArgs {
    ApiHttpData data;
    ApiHttpQuery queryParameters;
    bool requireEnvironmentRegion = false;
};

// Short forms over ApiHttpManager::instance() and the readers of the
// backend's envelope {resCode, resMessage, resContent}.
class ApiHttpJson final {
public:
    static ApiHttpOptions jsonOptions();

    using GetArgs = ApiHttpJsonGetArgs;
    using PostArgs = ApiHttpJsonPostArgs;

    [[nodiscard]] static QCoro::Task<ApiHttpResult> get(QString path, GetArgs args = {});
    [[nodiscard]] static QCoro::Task<ApiHttpResult> post(QString path, PostArgs args = {});
    [[nodiscard]] static QCoro::Task<ApiHttpResult> put(QString path, ApiHttpData data);

    // The body when it is an object; an empty object for text, lists and nothing.
    static QJsonObject asMap(const ApiHttpResponse &response);
    static QJsonObject asMap(const QJsonValue &body);
    // resCode as text, trimmed and upper-cased; "" when missing or null.
    static QString resCode(const QJsonObject &envelope);
    static bool isOk(const QJsonObject &envelope);
    // resContent when isOk, else null.
    static QJsonValue content(const QJsonObject &envelope);
    // The resContent object of a request that succeeded with an ok answer; none otherwise.
    static std::optional<QJsonObject> contentObject(const ApiHttpResult &result);
    // Only an HTTP error that carries a response with status 503.
    static bool isHttpServiceUnavailable(const ApiHttpResult &result);
    static bool isHttpServiceUnavailable(const ApiHttpError &error);
};

} // namespace nolk
