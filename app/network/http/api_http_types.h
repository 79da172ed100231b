#pragma once

#include "runtime/async/result.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace nolk {

// Header names and values in the order they were set. A later set() with
// exactly the same name replaces the value in place.
class ApiHttpHeaders final {
public:
    using Entry = std::pair<QString, QString>;

    ApiHttpHeaders() = default;
    ApiHttpHeaders(std::initializer_list<Entry> entries);

    void set(const QString &name, const QString &value);
    void remove(const QString &name);
    std::optional<QString> value(const QString &name) const;
    // The first entry whose name matches regardless of letter case.
    std::optional<QString> valueIgnoringCase(QStringView name) const;
    bool contains(const QString &name) const { return value(name).has_value(); }
    QStringList names() const;

    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

    friend bool operator==(const ApiHttpHeaders &, const ApiHttpHeaders &) = default;

private:
    QList<Entry> m_entries;
};

enum class ApiHttpResponseType {
    json, // decoded: JSON when the body parses, else its text
    stream, // handed over chunk by chunk (ApiHttpByteStream)
    bytes, // raw bytes
    plain, // text
};

// Per-request options. `extra` holds the request flags that interceptors read.
struct ApiHttpOptions {
    QString method;
    ApiHttpHeaders headers;
    ApiHttpResponseType responseType = ApiHttpResponseType::json;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    QVariantMap extra;

    // True only when the flag's value is the boolean true.
    bool flag(const QString &name) const;
};

// Keys of ApiHttpOptions::extra.
namespace ApiHttpFlags {
inline constexpr QStringView skipCommonHeaders = u"skipCommonHeaders";
inline constexpr QStringView requireEnvironmentRegion = u"requireEnvironmentRegion";
inline constexpr QStringView uppercaseDesktopMarketHeaders = u"uppercaseDesktopMarketHeaders";
} // namespace ApiHttpFlags

// A request body: a JSON value (sent as JSON when no content type is set),
// text (UTF-8) or bytes.
using ApiHttpData = std::variant<std::monostate, QJsonValue, QString, QByteArray>;

// Query parameters in order; values are sent percent-encoded.
using ApiHttpQuery = QList<std::pair<QString, QString>>;

class ApiHttpCancelToken final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static std::shared_ptr<ApiHttpCancelToken> create() { return std::make_shared<ApiHttpCancelToken>(); }

    void cancel(const QString &reason = {});
    bool isCancelled() const { return m_cancelled; }
    QString reason() const { return m_reason; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
    QString m_reason;
};

struct ApiHttpRequest {
    QString path; // relative to baseUrl, or an absolute http(s) URL
    QUrl baseUrl;
    ApiHttpOptions options;
    ApiHttpData data;
    ApiHttpQuery queryParameters;
    std::shared_ptr<ApiHttpCancelToken> cancelToken;
    std::optional<QString> downloadPath; // the body goes to this file
    // (sent, total) of the body as it leaves; object-store uploads show it.
    std::function<void(qint64 sent, qint64 total)> onSendProgress;
    // (received, total) of the answer's body as it arrives, total -1 when
    // not announced; called with what passes a bound before the request fails.
    std::function<void(qint64 received, qint64 total)> onReceiveProgress;
    // The most a body held in memory may have for this request; unset: the transport's.
    std::optional<qint64> maxBodyBytes;

    // The path before any "?" (what the session rules look at).
    QString pathWithoutQuery() const;
    QUrl uri() const;
};

class ApiHttpByteStream;

struct ApiHttpResponse {
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // json and plain kinds: the decoded body; Undefined when there was none.
    QJsonValue data = QJsonValue(QJsonValue::Undefined);
    QByteArray rawBody; // bytes kind (and the raw text of the others)
    std::shared_ptr<ApiHttpByteStream> stream; // stream kind
    ApiHttpRequest request;

    QByteArray header(QByteArrayView name) const;
};

enum class ApiHttpErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse, // a status outside 200..299; `response` is set
    cancel,
    connectionError,
    unknown,
};

QString apiHttpErrorKindName(ApiHttpErrorKind kind);

struct ApiHttpError {
    ApiHttpErrorKind kind = ApiHttpErrorKind::unknown;
    QString message;
    QString cause; // the transport's own description, when there is one
    std::optional<ApiHttpResponse> response;
    ApiHttpRequest request;

    // The message, else the kind's name.
    QString describe() const;
};

// What a request ends in: a response, or an error.
using ApiHttpResult = Result<ApiHttpResponse, ApiHttpError>;

// The response of a success, or the one an error carries.
const ApiHttpResponse *anyResponseOf(const ApiHttpResult &result);

// The idle guard's verdict on an event stream that went silent or whose
// backend stopped answering.
struct SseIdleTimeoutException {
    QString message; // "idle 60s" or "network unreachable"

    QString toString() const;
};

// Why a byte stream ended early: the transport's error or the idle guard's.
using ApiHttpStreamError = std::variant<ApiHttpError, SseIdleTimeoutException>;

QString describeStreamError(const ApiHttpStreamError &error);

// The body of a stream response, chunk by chunk. The receive time-out runs
// between chunks; a silence longer than it fails the stream.
class ApiHttpByteStream final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Everything that arrived since the last call.
    QByteArray takeAvailable();
    qint64 bytesReceived() const { return m_total; }
    bool isFinished() const { return m_finished; }
    // Set when the stream failed (time-out, cut connection, cancellation, idle guard).
    const std::optional<ApiHttpStreamError> &error() const { return m_error; }
    // The error when it is the transport's; null otherwise.
    const ApiHttpError *httpError() const;
    // The error when it is the idle guard's; null otherwise.
    const SseIdleTimeoutException *idleTimeout() const;
    // Stops the transfer; the stream finishes with a cancellation.
    void cancel();

    // Used by the transport and the stream filters.
    void append(const QByteArray &bytes);
    void finish(std::optional<ApiHttpStreamError> error);

Q_SIGNALS:
    void readyRead();
    void finished();
    void cancelRequested();

private:
    QByteArray m_buffer;
    qint64 m_total = 0;
    bool m_finished = false;
    std::optional<ApiHttpStreamError> m_error;
};

} // namespace nolk
