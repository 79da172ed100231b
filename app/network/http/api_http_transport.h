#pragma once

#include "app/network/http/api_http_config.h"
#include "app/network/http/api_http_types.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// Sends one request over the engine's own HTTP/1.1 connections
// (ApiHttpWireCall), with the connect, send and receive time-outs on the
// runtime clock (the connect limit also bounds the wait for a free
// connection), redirects (one to another origin leaves the session's
// credentials behind), the status check (an error with the response attached
// for every status outside 200..299) and failures classified from the
// socket's errors. A body shorter than its Content-Length, or chunks that are
// broken or cut before the last one, are a connection failure, never a
// success. A download goes to a file beside its target that takes the
// target's name once the body is whole.
class ApiHttpTransport final {
public:
    [[nodiscard]] static QCoro::Task<ApiHttpResult> perform(ApiHttpRequest request, ApiHttpConfig config);

    // Decodes a body as the json kind does: JSON when the content type says so
    // and it parses (a bare number or text included), else the text.
    static QJsonValue decodeBody(const QByteArray &body, const QByteArray &contentType);

    // The most a json, plain or bytes body may hold in memory (64 MiB) unless
    // the request says less or more; downloads to a file and streams are not
    // bounded.
    static qint64 maxBodyBytes();
    static void setMaxBodyBytesForTesting(qint64 bytes);
};

} // namespace nolk
