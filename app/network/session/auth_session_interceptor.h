#pragma once

#include "app/network/http/api_http_interceptor.h"

namespace nolk {

// The session check of the chain. Before the headers are written it judges the
// cached header set: a user-scoped request without credentials first tries to
// recover them from the preferences (another window may have signed in), else
// it is rejected with "Missing user session" and the guard reacts. Every answer
// that says the session is gone starts the guard's server-rejection reaction;
// the answer itself reaches the caller unchanged.
class AuthSessionInterceptor final : public ApiHttpInterceptor {
public:
    static constexpr QStringView kMissingUserSession = u"Missing user session";

    QString name() const override;
    [[nodiscard]] QCoro::Task<ApiHttpRequestStep> onRequest(ApiHttpRequest request) override;
    [[nodiscard]] QCoro::Task<ApiHttpResult> onResponse(ApiHttpResponse response) override;
    [[nodiscard]] QCoro::Task<ApiHttpResult> onError(ApiHttpError error) override;

    static void _checkResponse(const ApiHttpResponse *response);
};

} // namespace nolk
