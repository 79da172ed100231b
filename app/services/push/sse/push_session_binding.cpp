/*
 * Starts and stops two push sources, native push and the event stream, for the user id found in
 * the auth service's session. Starting needs a non-blank id. Unbinding stops the stream even
 * without one and skips just the native part.
 */
#include "app/services/push/sse/push_session_binding.h"

#include "app/services/auth/auth_service.h"
#include "app/services/push/native_push_strategy.h"
#include "app/services/push/sse/sse_silent_push_service.h"
#include "runtime/async/spawn.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kPushBindingTag = u"PushBinding";

QString pushBindingUserId(const std::shared_ptr<AuthService> &authService)
{
    if (!authService || !authService->session())
        return {};
    return authService->session()->userId.trimmed();
}

} // namespace

void PushSessionBinding::tryBind(std::shared_ptr<AuthService> authService)
{
    const QString userId = pushBindingUserId(authService);
    if (userId.isEmpty())
        return;
    // Has to come before the stream's start() below, which checks the session through this service
    // and returns without one.
    SseSilentPushService::instance().setAuthService(authService);
    spawn(kPushBindingTag, u"native push binding"_s, PushStrategyFactory::instance().initAndBind(userId));
    SseSilentPushSession::instance().start();
}

QCoro::Task<Result<void, QString>> PushSessionBinding::unbind(std::shared_ptr<AuthService> authService)
{
    const QString userId = pushBindingUserId(authService);
    SseSilentPushSession::instance().stop();
    if (!userId.isEmpty()) {
        QCoro::Task<> unbinding = PushStrategyFactory::instance().unbind(userId);
        co_await std::move(unbinding);
    }
    co_return Result<void, QString>::success();
}

} // namespace nolk
