/*
 * Holds back user-scoped requests that have no credentials and watches the answers for a session
 * the server no longer accepts. An outgoing request passes, passes after recovery, or is rejected
 * while the guard starts in the background. Successes and errors share one check on the way back,
 * which neither changes nor delays the answer. No state is kept here; the guard sees to it that
 * overlapping starts give one reaction.
 */
#include "app/network/session/auth_session_interceptor.h"

#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_guard.h"
#include "app/network/session/auth_session_requirement.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAuthSessionInterceptorTag = u"AuthSessionInterceptor";

} // namespace

QString AuthSessionInterceptor::name() const
{
    return u"AuthSessionInterceptor"_s;
}

QCoro::Task<ApiHttpRequestStep> AuthSessionInterceptor::onRequest(ApiHttpRequest request)
{
    // Such a request does not use the cached headers, so their lack of a user says nothing about
    // it.
    if (request.options.flag(ApiHttpFlags::skipCommonHeaders.toString()))
        co_return ApiHttpRequestStep::next(std::move(request));
    const QString path = request.path;
    if (!AuthSessionRequirement::requiresUserSession(path)
        || AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders()))
        co_return ApiHttpRequestStep::next(std::move(request));
    const QString method = request.options.method;
    Log::info(kAuthSessionInterceptorTag,
              u"empty uid, try recover before reject path="_s + path + u" method="_s + method);
    const bool recovered = co_await AuthSessionGuard::tryRecoverHeadersFromPrefs();
    // The headers are read again because they, not the earlier result, are what the request will
    // carry.
    if (recovered && AuthSessionRequirement::hasUserCredentials(ApiHttpManager::syncHeaders())) {
        Log::info(kAuthSessionInterceptorTag, u"recovered, continue request path="_s + path);
        co_return ApiHttpRequestStep::next(std::move(request));
    }
    Log::warning(kAuthSessionInterceptorTag,
                 u"recover failed, reject + notify path="_s + path + u" method="_s + method);
    // Not awaited: the caller learns of the rejection now, the guard reacts on its own.
    spawn(kAuthSessionInterceptorTag, u"handleMissingUserSession"_s, AuthSessionGuard::handleMissingUserSession(path));
    ApiHttpError error;
    // The request was never sent, so the error carries no response and _checkResponse would find
    // nothing to judge in it.
    error.kind = ApiHttpErrorKind::cancel;
    error.message = kMissingUserSession.toString();
    error.request = std::move(request);
    co_return ApiHttpRequestStep::reject(std::move(error));
}

void AuthSessionInterceptor::_checkResponse(const ApiHttpResponse *response)
{
    if (!response || !shouldHandleAuthenticationRequired(*response))
        return;
    // The message is extracted before the guard starts, as the response is moved on to the caller
    // once this returns.
    spawn(kAuthSessionInterceptorTag, u"handleServerSessionRejection"_s,
          AuthSessionGuard::handleServerSessionRejection(authenticationRequiredMessage(response->data)));
}

QCoro::Task<ApiHttpResult> AuthSessionInterceptor::onResponse(ApiHttpResponse response)
{
    _checkResponse(&response);
    co_return ApiHttpResult(std::move(response));
}

QCoro::Task<ApiHttpResult> AuthSessionInterceptor::onError(ApiHttpError error)
{
    // A failure without any answer, such as a lost connection, gives null and is passed over.
    _checkResponse(error.response ? &*error.response : nullptr);
    co_return ApiHttpResult(std::move(error));
}

} // namespace nolk
