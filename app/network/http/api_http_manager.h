#pragma once

#include "app/network/http/api_http_config.h"
#include "app/network/http/api_http_interceptor.h"
#include "app/network/http/api_http_types.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace nolk {

// A configured client: its settings and its chain of steps. Replacing the
// manager's client leaves requests already running on this one to finish here.
class ApiHttpClient final {
public:
    ApiHttpClient(ApiHttpConfig config, std::vector<std::shared_ptr<ApiHttpInterceptor>> interceptors);

    const ApiHttpConfig &config() const { return m_config; }
    const std::vector<std::shared_ptr<ApiHttpInterceptor>> &interceptors() const { return m_interceptors; }
    QStringList interceptorNames() const;

    // Runs the request through the chain and the transport.
    [[nodiscard]] static QCoro::Task<ApiHttpResult> fetch(std::shared_ptr<const ApiHttpClient> client,
                                                          ApiHttpRequest request);

private:
    ApiHttpConfig m_config;
    std::vector<std::shared_ptr<ApiHttpInterceptor>> m_interceptors;
};

struct ApiHttpRequestArgs {
    ApiHttpData data;
    ApiHttpQuery queryParameters;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
    bool skipCommonHeaders = false;
    bool requireEnvironmentRegion = false;
};

struct ApiHttpGetArgs {
    ApiHttpQuery queryParameters;
    std::optional<ApiHttpOptions> options;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
    bool skipCommonHeaders = false;
    bool requireEnvironmentRegion = false;
};

struct ApiHttpPostArgs {
    ApiHttpData data;
    ApiHttpQuery queryParameters;
    std::optional<ApiHttpOptions> options;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
    bool requireEnvironmentRegion = false;
};

// What the layers above the transport lend it: the steps of the default chain
// (system proxy, session check, common headers, logging, error pass-through)
// and the build of the common headers. Those steps read the session, the proxy
// and the headers, which all sit above the transport, so they hand themselves
// down here once rather than the transport reaching up for them.
struct ApiHttpDefaults {
    std::vector<std::shared_ptr<ApiHttpInterceptor>> (*interceptors)() = nullptr;
    // Refreshes the headers' inputs and returns the common headers.
    QCoro::Task<ApiHttpHeaders> (*buildHeaders)() = nullptr;
};

// The engine's one HTTP client. Every REST request passes the default chain.
class ApiHttpManager final {
public:
    static constexpr std::chrono::milliseconds kPostStreamReceiveTimeout {300000};
    static constexpr std::chrono::milliseconds kGetStreamReceiveTimeout {120000};
    static constexpr QStringView kSubscribePath = u"/grpc-central-provider/api/sse/subscribe";

    // Created on first use with a default config and no client.
    static ApiHttpManager &instance();
    static bool hasInstance();

    // Stores the config and builds a new client; running requests finish on the old one.
    void init(std::optional<ApiHttpConfig> config = std::nullopt);
    // The present client, built first when there is none.
    std::shared_ptr<const ApiHttpClient> client();
    bool hasClient() const { return static_cast<bool>(m_client); }
    ApiHttpConfig config() const { return m_config; }

    [[nodiscard]] QCoro::Task<ApiHttpResult> request(QString path, QString method,
                                                     std::optional<ApiHttpOptions> options = std::nullopt,
                                                     ApiHttpRequestArgs args = {});
    [[nodiscard]] QCoro::Task<ApiHttpResult> get(QString path, ApiHttpGetArgs args = {});
    [[nodiscard]] QCoro::Task<ApiHttpResult> post(QString path, ApiHttpPostArgs args = {});
    [[nodiscard]] QCoro::Task<ApiHttpResult> put(QString path, ApiHttpData data);
    // DELETE, without a body or flags.
    [[nodiscard]] QCoro::Task<ApiHttpResult> deleteRequest(QString path, std::optional<ApiHttpOptions> options = {},
                                                           ApiHttpQuery queryParameters = {});
    // To a file, without common headers or session check (pre-signed URLs).
    [[nodiscard]] QCoro::Task<ApiHttpResult> download(QString url, QString filePath);
    // A POST whose answer is a byte stream (server-sent events).
    [[nodiscard]] QCoro::Task<ApiHttpResult>
    postStream(QString path, std::shared_ptr<ApiHttpCancelToken> cancelToken, QJsonValue body, ApiHttpHeaders headers,
               std::chrono::milliseconds receiveTimeout = kPostStreamReceiveTimeout);
    // The silent-push event stream.
    [[nodiscard]] QCoro::Task<ApiHttpResult> getStream(std::shared_ptr<ApiHttpCancelToken> cancelToken);

    // A new client for the gateway of the persisted environment now.
    void refreshFromPersistedEnv();

    // The cached common headers, replaced whole by refreshHeaderCache.
    static ApiHttpHeaders syncHeaders();
    static void replaceSyncHeaders(ApiHttpHeaders headers);
    [[nodiscard]] static QCoro::Task<> refreshHeaderCache();

    // A copy of `options` (or empty ones) whose extras carry the asked flags.
    static ApiHttpOptions mergeOptions(const std::optional<ApiHttpOptions> &options, bool skipCommonHeaders,
                                       bool requireEnvironmentRegion = false);

    // The steps init installs, in order: those installDefaults gave, else none.
    static std::vector<std::shared_ptr<ApiHttpInterceptor>> defaultInterceptors();
    // Installed once, when the library loads (app/network/chain/api_http_defaults.cpp).
    static void installDefaults(ApiHttpDefaults defaults);

private:
    ApiHttpManager() = default;

    ApiHttpConfig m_config;
    std::shared_ptr<const ApiHttpClient> m_client;
};

} // namespace nolk
