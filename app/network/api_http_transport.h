#pragma once

#include "app/network/api_http_config.h"
#include "app/network/api_http_types.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace nolk {

// Sends one request over the engine's own HTTP/1.1 connections (ApiHttpWireCall),
// with the connect, send and receive time-outs on the runtime clock, redirects,
// the status check (an error with the response attached for every status
// outside 200..299) and failures classified from the socket's errors. A body
// shorter than its Content-Length, or chunks that are broken or cut before
// the last one, are a connection failure, never a success.
class ApiHttpTransport final {
public:
    // Qt's client, for the pictures that the media loader fetches itself.
    static QNetworkAccessManager &network();

    [[nodiscard]] static QCoro::Task<ApiHttpResult> perform(ApiHttpRequest request, ApiHttpConfig config);

    // Decodes a body as the json kind does: JSON when the content type says so
    // and it parses (a bare number or text included), else the text.
    static QJsonValue decodeBody(const QByteArray &body, const QByteArray &contentType);

    // The most a json, plain or bytes body may hold in memory (64 MiB);
    // downloads to a file and streams are not bounded.
    static qint64 maxBodyBytes();
    static void setMaxBodyBytesForTesting(qint64 bytes);

    // The Content-Length a finished reply announced when fewer bytes arrived:
    // Qt can report a connection closed inside the body as a clean end. Only
    // for bodies sent as they are (Qt drops the length of one it decompressed).
    static std::optional<qint64> announcedLengthAbove(const QNetworkReply &reply, qint64 received);
};

} // namespace nolk
