#pragma once

#include "app/network/http/api_http_types.h"

#include <qcoro/qcorotask.h>

namespace nolk {

// What a request-phase step decides: go on (with the request as it left the
// step), answer the caller with a response, or fail the request at once.
struct ApiHttpRequestStep {
    enum class Kind { next, resolve, reject };

    Kind kind = Kind::next;
    ApiHttpRequest request;
    std::optional<ApiHttpResponse> response;
    std::optional<ApiHttpError> error;

    static ApiHttpRequestStep next(ApiHttpRequest request);
    static ApiHttpRequestStep resolve(ApiHttpResponse response);
    static ApiHttpRequestStep reject(ApiHttpError error);
};

// One step of the client's chain. Every request passes the steps in the order
// they were installed, in the request phase and then in the response or error
// phase. The defaults pass everything on unchanged.
class ApiHttpInterceptor {
public:
    virtual ~ApiHttpInterceptor() = default;

    virtual QString name() const = 0;
    // Whether the step has a request or an answer phase at all; lets the chain
    // skip empty steps without a coroutine frame.
    virtual bool hasRequestStep() const { return true; }
    virtual bool hasAnswerStep() const { return true; }

    [[nodiscard]] virtual QCoro::Task<ApiHttpRequestStep> onRequest(ApiHttpRequest request);
    [[nodiscard]] virtual QCoro::Task<ApiHttpResult> onResponse(ApiHttpResponse response);
    [[nodiscard]] virtual QCoro::Task<ApiHttpResult> onError(ApiHttpError error);
};

} // namespace nolk
