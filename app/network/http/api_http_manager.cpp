/*
 * Keeps the process-wide HTTP client and sends calls, downloads and event streams through it. The
 * verb methods pack their arguments into ApiHttpRequestArgs and meet in request, while download
 * builds its own ApiHttpRequest; both end in ApiHttpClient::fetch, which runs the interceptors'
 * request steps, the transport and then the answer steps. The client is built by init or by the
 * first call that needs it, with the defaults installed by then, so installDefaults has to come
 * earlier. The common headers' cache is separate state that is replaced whole.
 */
#include "app/network/http/api_http_manager.h"

#include "app/network/http/api_http_transport.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The three statics here sit inside functions so that each is constructed on its first use, even
// when installDefaults is called while other static objects are still being set up.
ApiHttpHeaders &syncHeaderCache()
{
    static ApiHttpHeaders headers;
    return headers;
}

// Empty until instance() has run, which lets hasInstance answer without creating the manager.
std::optional<ApiHttpManager *> &instanceSlot()
{
    static std::optional<ApiHttpManager *> slot;
    return slot;
}

ApiHttpDefaults &installedDefaults()
{
    static ApiHttpDefaults defaults;
    return defaults;
}

} // namespace

ApiHttpRequestStep ApiHttpRequestStep::next(ApiHttpRequest request)
{
    ApiHttpRequestStep step;
    step.request = std::move(request);
    return step;
}

// Kind and payload are set together: fetch dereferences response for Kind::resolve and error for
// Kind::reject without checking them.
ApiHttpRequestStep ApiHttpRequestStep::resolve(ApiHttpResponse response)
{
    ApiHttpRequestStep step;
    step.kind = Kind::resolve;
    step.response = std::move(response);
    return step;
}

ApiHttpRequestStep ApiHttpRequestStep::reject(ApiHttpError error)
{
    ApiHttpRequestStep step;
    step.kind = Kind::reject;
    step.error = std::move(error);
    return step;
}

// This default and the two below hand on what they get unchanged, so the chain goes on as if the
// step were absent.
QCoro::Task<ApiHttpRequestStep> ApiHttpInterceptor::onRequest(ApiHttpRequest request)
{
    co_return ApiHttpRequestStep::next(std::move(request));
}

QCoro::Task<ApiHttpResult> ApiHttpInterceptor::onResponse(ApiHttpResponse response)
{
    co_return ApiHttpResult(std::move(response));
}

QCoro::Task<ApiHttpResult> ApiHttpInterceptor::onError(ApiHttpError error)
{
    co_return ApiHttpResult(std::move(error));
}

ApiHttpClient::ApiHttpClient(ApiHttpConfig config, std::vector<std::shared_ptr<ApiHttpInterceptor>> interceptors)
    : m_config(std::move(config))
    , m_interceptors(std::move(interceptors))
{
}

QStringList ApiHttpClient::interceptorNames() const
{
    QStringList names;
    for (const auto &interceptor : m_interceptors)
        names.append(interceptor->name());
    return names;
}

// The client is a shared_ptr by value, held in the coroutine's frame: m_interceptors is walked
// across co_await, and init may replace the manager's client meanwhile.
QCoro::Task<ApiHttpResult> ApiHttpClient::fetch(std::shared_ptr<const ApiHttpClient> client, ApiHttpRequest request)
{
    request.baseUrl = QUrl(client->m_config.baseUrl);
    for (const auto &interceptor : client->m_interceptors) {
        if (!interceptor->hasRequestStep())
            continue;
        ApiHttpRequestStep step = co_await interceptor->onRequest(std::move(request));
        switch (step.kind) {
        case ApiHttpRequestStep::Kind::next: request = std::move(step.request); break;
        // Straight to the caller: no later step and no answer phase sees it.
        case ApiHttpRequestStep::Kind::resolve: co_return ApiHttpResult(std::move(*step.response));
        // Like resolve, a rejection ends the call here, so no interceptor's onError is told of it.
        case ApiHttpRequestStep::Kind::reject: co_return ApiHttpResult(std::move(*step.error));
        }
    }
    ApiHttpResult result = co_await ApiHttpTransport::perform(request, client->m_config);
    // The answer phase walks the chain in the same order as the request phase, not in reverse.
    // Each step gets what the one before returned: when onError turns a failure into a success,
    // the next step's onResponse is called.
    for (const auto &interceptor : client->m_interceptors) {
        if (!interceptor->hasAnswerStep())
            continue;
        if (result.isSuccess())
            result = co_await interceptor->onResponse(std::move(result.value()));
        else
            result = co_await interceptor->onError(std::move(result.error()));
    }
    co_return result;
}

ApiHttpManager &ApiHttpManager::instance()
{
    static ApiHttpManager *const instance = new ApiHttpManager;
    instanceSlot() = instance;
    return *instance;
}

bool ApiHttpManager::hasInstance()
{
    return instanceSlot().has_value();
}

std::vector<std::shared_ptr<ApiHttpInterceptor>> ApiHttpManager::defaultInterceptors()
{
    // Without an installed function the chain is empty and requests go straight to the transport.
    const ApiHttpDefaults &defaults = installedDefaults();
    return defaults.interceptors ? defaults.interceptors() : std::vector<std::shared_ptr<ApiHttpInterceptor>> {};
}

void ApiHttpManager::installDefaults(ApiHttpDefaults defaults)
{
    installedDefaults() = defaults;
}

void ApiHttpManager::init(std::optional<ApiHttpConfig> config)
{
    // No argument means a default-constructed config, not the one from the previous init.
    m_config = config.value_or(ApiHttpConfig {});
    m_client = std::make_shared<const ApiHttpClient>(m_config, defaultInterceptors());
}

std::shared_ptr<const ApiHttpClient> ApiHttpManager::client()
{
    if (!m_client)
        init();
    return m_client;
}

ApiHttpOptions ApiHttpManager::mergeOptions(const std::optional<ApiHttpOptions> &options, bool skipCommonHeaders,
                                            bool requireEnvironmentRegion)
{
    ApiHttpOptions merged = options.value_or(ApiHttpOptions {});
    // Flags are only added: a false argument leaves a flag that the caller already put into extra
    // as it is.
    if (skipCommonHeaders)
        merged.extra.insert(ApiHttpFlags::skipCommonHeaders.toString(), true);
    if (requireEnvironmentRegion)
        merged.extra.insert(ApiHttpFlags::requireEnvironmentRegion.toString(), true);
    return merged;
}

QCoro::Task<ApiHttpResult> ApiHttpManager::request(QString path, QString method, std::optional<ApiHttpOptions> options,
                                                   ApiHttpRequestArgs args)
{
    std::shared_ptr<const ApiHttpClient> current = client();
    ApiHttpRequest request;
    request.path = std::move(path);
    request.options = mergeOptions(options, args.skipCommonHeaders, args.requireEnvironmentRegion);
    // Set after the merge, so the method argument wins over one given in the options.
    request.options.method = std::move(method);
    request.data = std::move(args.data);
    request.queryParameters = std::move(args.queryParameters);
    request.cancelToken = std::move(args.cancelToken);
    co_return co_await ApiHttpClient::fetch(std::move(current), std::move(request));
}

QCoro::Task<ApiHttpResult> ApiHttpManager::get(QString path, ApiHttpGetArgs args)
{
    ApiHttpRequestArgs forwarded {.queryParameters = std::move(args.queryParameters),
                                  .cancelToken = std::move(args.cancelToken),
                                  .skipCommonHeaders = args.skipCommonHeaders,
                                  .requireEnvironmentRegion = args.requireEnvironmentRegion};
    QCoro::Task<ApiHttpResult> task = request(std::move(path), u"GET"_s, std::move(args.options), std::move(forwarded));
    co_return co_await std::move(task);
}

QCoro::Task<ApiHttpResult> ApiHttpManager::post(QString path, ApiHttpPostArgs args)
{
    // ApiHttpPostArgs has no skipCommonHeaders, so that argument stays false here; a flag in the
    // options' extra still gets through, as mergeOptions keeps it.
    ApiHttpRequestArgs forwarded {.data = std::move(args.data),
                                  .queryParameters = std::move(args.queryParameters),
                                  .cancelToken = std::move(args.cancelToken),
                                  .requireEnvironmentRegion = args.requireEnvironmentRegion};
    QCoro::Task<ApiHttpResult> task
        = request(std::move(path), u"POST"_s, std::move(args.options), std::move(forwarded));
    co_return co_await std::move(task);
}

QCoro::Task<ApiHttpResult> ApiHttpManager::put(QString path, ApiHttpData data)
{
    ApiHttpRequestArgs forwarded {.data = std::move(data)};
    QCoro::Task<ApiHttpResult> task = request(std::move(path), u"PUT"_s, std::nullopt, std::move(forwarded));
    co_return co_await std::move(task);
}

QCoro::Task<ApiHttpResult> ApiHttpManager::deleteRequest(QString path, std::optional<ApiHttpOptions> options,
                                                         ApiHttpQuery queryParameters)
{
    ApiHttpRequestArgs forwarded {.queryParameters = std::move(queryParameters)};
    QCoro::Task<ApiHttpResult> task = request(std::move(path), u"DELETE"_s, std::move(options), std::move(forwarded));
    co_return co_await std::move(task);
}

QCoro::Task<ApiHttpResult> ApiHttpManager::download(QString url, QString filePath)
{
    // Goes to fetch directly because ApiHttpRequestArgs has no field for the file path.
    std::shared_ptr<const ApiHttpClient> current = client();
    ApiHttpRequest request;
    request.path = std::move(url);
    request.options = mergeOptions(std::nullopt, true);
    request.options.method = u"GET"_s;
    // On success the body is in the file and the response's rawBody is empty; on an error status
    // rawBody holds the undecoded answer.
    request.options.responseType = ApiHttpResponseType::bytes;
    request.downloadPath = std::move(filePath);
    co_return co_await ApiHttpClient::fetch(std::move(current), std::move(request));
}

QCoro::Task<ApiHttpResult> ApiHttpManager::postStream(QString path, std::shared_ptr<ApiHttpCancelToken> cancelToken,
                                                      QJsonValue body, ApiHttpHeaders headers,
                                                      std::chrono::milliseconds receiveTimeout)
{
    ApiHttpOptions options;
    options.headers = std::move(headers);
    options.responseType = ApiHttpResponseType::stream;
    // The transport restarts this limit at each piece of the answer, so it bounds the silence
    // between events, not the life of the stream: with the default 300000 ms a stream fails after
    // five minutes without a byte.
    options.receiveTimeout = receiveTimeout;
    ApiHttpPostArgs args {
        .data = std::move(body), .options = std::move(options), .cancelToken = std::move(cancelToken)};
    co_return co_await post(std::move(path), std::move(args));
}

QCoro::Task<ApiHttpResult> ApiHttpManager::getStream(std::shared_ptr<ApiHttpCancelToken> cancelToken)
{
    ApiHttpOptions options;
    options.headers.set(u"accept"_s, u"text/event-stream"_s);
    options.responseType = ApiHttpResponseType::stream;
    options.receiveTimeout = kGetStreamReceiveTimeout;
    ApiHttpGetArgs args {.options = std::move(options), .cancelToken = std::move(cancelToken)};
    QCoro::Task<ApiHttpResult> task = get(kSubscribePath.toString(), std::move(args));
    co_return co_await std::move(task);
}

void ApiHttpManager::refreshFromPersistedEnv()
{
    // A config given to an earlier init is dropped here, and the chain is asked for anew.
    init(ApiHttpConfig {});
}

ApiHttpHeaders ApiHttpManager::syncHeaders()
{
    // Returns a copy, so changes to it do not reach the cache.
    return syncHeaderCache();
}

void ApiHttpManager::replaceSyncHeaders(ApiHttpHeaders headers)
{
    syncHeaderCache() = std::move(headers);
}

QCoro::Task<> ApiHttpManager::refreshHeaderCache()
{
    // Copied before the wait, so a later installDefaults does not affect this build. Without
    // buildHeaders the cache stays as it was.
    const ApiHttpDefaults defaults = installedDefaults();
    if (!defaults.buildHeaders)
        co_return;
    // Readers get the old headers until the build is done. When two refreshes overlap, the one
    // that finishes last decides the content.
    ApiHttpHeaders built = co_await defaults.buildHeaders();
    replaceSyncHeaders(std::move(built));
}

} // namespace nolk
