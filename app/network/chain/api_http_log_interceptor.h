#pragma once

#include "app/network/http/api_http_interceptor.h"

#include <QtCore/QJsonValue>

#include <optional>

namespace nolk {

// Reports every HTTP answer as reachability evidence, and in debug builds
// writes short summaries of requests, answers and errors at debug level.
// Release builds write no summaries. Credentials and sign-in values are
// redacted in every summary, whatever the build.
class LogInterceptor final : public ApiHttpInterceptor {
public:
#ifdef NDEBUG
    static constexpr bool kBuildsSummaries = false;
#else
    static constexpr bool kBuildsSummaries = true;
#endif
    // Whether summaries are written: kBuildsSummaries unless a test says otherwise.
    static bool tracing();
    static void setTraceForTesting(bool on);
    static constexpr int kMaxStringLength = 240;
    static constexpr int kMaxDepth = 10;
    static constexpr QStringView kRedacted = u"<redacted>";

    QString name() const override;
    [[nodiscard]] QCoro::Task<ApiHttpRequestStep> onRequest(ApiHttpRequest request) override;
    [[nodiscard]] QCoro::Task<ApiHttpResult> onResponse(ApiHttpResponse response) override;
    [[nodiscard]] QCoro::Task<ApiHttpResult> onError(ApiHttpError error) override;

    // The summary rules; none throws.
    static QString requestSummary(const ApiHttpRequest &request);
    static std::optional<QString> _safeRequestBody(const ApiHttpData &body);
    static std::optional<QString> _safeResponseBody(const ApiHttpResponse &response);
    static QString _encodeLogJson(const QJsonValue &value);
    static QJsonValue _summarizeLogValue(const QJsonValue &value, int depth = 0);
    static QString _clipLogString(const QString &text);
    static QString _formatDioError(const ApiHttpError &error);
    // The URI with the values of secret query keys (isSecretKey) replaced.
    static QString redactedUri(const QUrl &uri);
    // The request's URI as a summary shows it: redactedUri for the gateway;
    // for an absolute URL (another service: the map service, pre-signed
    // links) every query value is replaced, as those carry keys,
    // signatures and coordinates.
    static QString loggedUri(const ApiHttpRequest &request);
    // Credential headers: the user's tokens, authorization, cookies, proxy credentials.
    static bool isSecretHeader(const QString &name);
    // Query and body keys of the sign-in values (tokens, phone number, SMS
    // code, password), whatever their letter case.
    static bool isSecretKey(const QString &key);
};

} // namespace nolk
