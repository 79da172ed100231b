#pragma once

#include "app/network/http/api_http_interceptor.h"
#include "app/network/http/api_http_types.h"

#include <qcoro/qcorotask.h>

namespace nolk {

// The headers every backend request, event stream and WebSocket carries:
// client, version, language, user, time zone and market.
class CommonRequestHeaders final {
public:
    // Fresh from the preferences (user id and token), the version cache, the
    // time zone and the language tag; always the overseas region.
    [[nodiscard]] static QCoro::Task<ApiHttpHeaders> build();
    static ApiHttpHeaders buildSync(const QString &acceptLanguage, const QString &clientVersion, bool overseas,
                                    const QString &timeZone, const QString &userId, const QString &userToken);
    // A copy of `base` plus every entry of `extra` whose name is not one of
    // the common ones (letter case ignored).
    static ApiHttpHeaders mergeExtra(const ApiHttpHeaders &base, const ApiHttpHeaders &extra);
    static bool isProtectedName(const QString &name);

    // The cached version: the build's (kAppVersion) once refreshed, "0.0.0" before.
    static QString clientVer();
    [[nodiscard]] static QCoro::Task<> refreshClientVersionCache();

    static void resetForTesting();
};

// Writes the common headers (the cached set, the flags' region and client
// type, the current language) into every request that does not skip them;
// the request's own headers follow, never overriding a common one.
class HeaderInterceptor final : public ApiHttpInterceptor {
public:
    QString name() const override;
    bool hasAnswerStep() const override { return false; }
    [[nodiscard]] QCoro::Task<ApiHttpRequestStep> onRequest(ApiHttpRequest request) override;

    // The step itself, without a coroutine.
    static ApiHttpRequest apply(ApiHttpRequest request);
};

} // namespace nolk
