#include "app/services/push/sse/push_session_binding.h"

#include "app/services/auth/auth_service.h"
#include "app/services/push/sse/sse_silent_push_service.h"

namespace nolk {
namespace {

QString pushBindingUserId(const std::shared_ptr<AuthService> &authService)
{
    if (!authService || !authService->session())
        return {};
    return authService->session()->userId.trimmed();
}

} // namespace

void PushSessionBinding::tryBind(std::shared_ptr<AuthService> authService)
{
    if (pushBindingUserId(authService).isEmpty())
        return;
    SseSilentPushService::instance().setAuthService(authService);
    SseSilentPushSession::instance().start();
}

QCoro::Task<Result<void, QString>> PushSessionBinding::unbind(std::shared_ptr<AuthService> authService)
{
    static_cast<void>(authService);
    SseSilentPushSession::instance().stop();
    co_return Result<void, QString>::success();
}

} // namespace nolk
