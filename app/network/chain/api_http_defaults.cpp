#include "app/network/chain/accept_language.h"
#include "app/network/chain/api_http_log_interceptor.h"
#include "app/network/chain/common_request_headers.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "app/network/session/auth_session_interceptor.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Awaits the proxy refresh before every request; the proxy rules themselves live with the system proxy.
class SystemProxyInterceptor final : public ApiHttpInterceptor {
public:
    QString name() const override { return u"_SystemProxyInterceptor"_s; }
    bool hasAnswerStep() const override { return false; }
    QCoro::Task<ApiHttpRequestStep> onRequest(ApiHttpRequest request) override
    {
        co_await refreshSystemProxyHttpOverrides();
        co_return ApiHttpRequestStep::next(std::move(request));
    }
};

// Ends the chain: errors reach the caller unchanged.
class ErrorInterceptor final : public ApiHttpInterceptor {
public:
    QString name() const override { return u"_ErrorInterceptor"_s; }
    bool hasRequestStep() const override { return false; }
    bool hasAnswerStep() const override { return false; }
};

std::vector<std::shared_ptr<ApiHttpInterceptor>> defaultChain()
{
    return {
        std::make_shared<SystemProxyInterceptor>(), std::make_shared<AuthSessionInterceptor>(),
        std::make_shared<HeaderInterceptor>(),      std::make_shared<LogInterceptor>(),
        std::make_shared<ErrorInterceptor>(),
    };
}

QCoro::Task<ApiHttpHeaders> buildCommonHeaders()
{
    co_await AcceptLanguage::refreshFromPrefs();
    co_await CommonRequestHeaders::refreshClientVersionCache();
    co_return co_await CommonRequestHeaders::build();
}

// Installed as the library loads, so that every client the manager builds,
// in the app, a helper process or a test, carries the whole chain.
const bool installed = [] {
    ApiHttpManager::installDefaults({.interceptors = &defaultChain, .buildHeaders = &buildCommonHeaders});
    return true;
}();

} // namespace
} // namespace nolk
