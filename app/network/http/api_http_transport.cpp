/*
 * Performs one HTTP request and turns what happens on the wire into one ApiHttpResult.
 * ApiHttpTransport::perform creates an Exchange and waits on the Outcome they share; the Exchange
 * validates the request, opens an ApiHttpWireCall for each hop and moves through its phases as the
 * call's handlers fire, with a single timer for the present phase. The body goes to a file, to a
 * byte stream or into memory. Ends of a running call pass through callFinished and finish, refused
 * redirects go to finish directly, and complete hands over the result just once. The Exchange owns
 * itself and goes by deleteLater.
 */
#include "app/network/http/api_http_transport.h"

#include "app/network/http/api_http_wire.h"
#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cerrno>

#include <stdio.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace api_http_transport_internal {

// Twenty redirects are followed; the twenty-first is refused.
constexpr int kMaxRedirects = 20;
// What a redirect to another origin leaves behind: the user's credentials.
constexpr const char *kSessionHeaders[] = {"x-user-token", "x-app-user-token", "Authorization"};

// Shared by perform and the Exchange, so that it stays valid whichever of them goes first. The
// result is set before done fires, because perform reads it as soon as it wakes.
struct Outcome {
    SignalLatch done;
    std::optional<ApiHttpResult> result;
};

// A substring test on the lower-cased header, so "what" must be lower case: "json" matches both
// "application/json; charset=utf-8" and "application/problem+json".
bool isContentType(const QByteArray &contentType, QByteArrayView what)
{
    return contentType.toLower().contains(what);
}

// Returns the bytes to send and appends a matching Content-Type to headers, unless the caller's
// options name one in any letter case.
QByteArray encodeBody(const ApiHttpRequest &request, ApiHttpWireHeaders &headers)
{
    const bool hasContentType = request.options.headers.valueIgnoringCase(u"content-type").has_value();
    if (const auto *json = std::get_if<QJsonValue>(&request.data)) {
        if (!hasContentType)
            headers.emplaceBack("Content-Type", "application/json");
        if (json->isObject())
            return QJsonDocument(json->toObject()).toJson(QJsonDocument::Compact);
        if (json->isArray())
            return QJsonDocument(json->toArray()).toJson(QJsonDocument::Compact);
        // A scalar: serialise it as the single element of an array and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray {*json}).toJson(QJsonDocument::Compact);
        // The number 5 becomes "[5]", three bytes, of which the middle one is kept.
        return wrapped.mid(1, wrapped.size() - 2);
    }
    if (const auto *text = std::get_if<QString>(&request.data)) {
        if (!hasContentType)
            headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
        return text->toUtf8();
    }
    if (const auto *bytes = std::get_if<QByteArray>(&request.data)) {
        if (!hasContentType)
            headers.emplaceBack("Content-Type", "application/octet-stream");
        return *bytes;
    }
    // A request without data gets neither a body nor a Content-Type.
    return {};
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ApiHttpErrorKind kindOf(ApiHttpWireError::Kind kind)
{
    switch (kind) {
    case ApiHttpWireError::Kind::connection: return ApiHttpErrorKind::connectionError;
    case ApiHttpWireError::Kind::certificate: return ApiHttpErrorKind::badCertificate;
    case ApiHttpWireError::Kind::unknown: break;
    }
    return ApiHttpErrorKind::unknown;
}

// One request, redirects included. Lives until its answer is whole, also
// after the caller got a stream response; deletes itself then.
class Exchange final : public QObject {
public:
    // The order counts: the sent handler compares phases with <=. The phase also selects the
    // timer's limit and the error kind when that limit runs out.
    enum class Phase { connect, send, head, body };

    Exchange(ApiHttpRequest request, ApiHttpConfig config, std::shared_ptr<Outcome> outcome)
        : m_request(std::move(request))
        , m_config(std::move(config))
        , m_outcome(std::move(outcome))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &Timer::timeout, this, &Exchange::timedOut);
    }

    // Checks everything that can be refused before a connection is opened. These early failures
    // call complete while m_call is still null, so the Exchange is scheduled for deletion and
    // perform finds the outcome already fired.
    void start()
    {
        m_url = m_request.uri();
        if (!isWebUrl(m_url)) {
            complete(failure(ApiHttpErrorKind::unknown, u"unsupported URL: "_s + m_url.toDisplayString()));
            return;
        }
        // The cancelled signal is connected only further down, so a token cancelled earlier has to
        // be asked here.
        if (m_request.cancelToken && m_request.cancelToken->isCancelled()) {
            complete(failure(ApiHttpErrorKind::cancel, cancelMessage()));
            return;
        }
        // The caller's headers go in first; encodeBody then adds its Content-Type to the same
        // list.
        for (const auto &[name, value] : m_request.options.headers.entries())
            m_headers.append({name.toUtf8(), value.toUtf8()});
        m_body = encodeBody(m_request, m_headers);
        m_method
            = m_request.options.method.isEmpty() ? QByteArray("GET") : m_request.options.method.toUpper().toLatin1();
        const QString invalid = ApiHttpWireCall::invalidRequest({m_method, m_url, m_headers, {}});
        if (!invalid.isEmpty()) {
            complete(failure(ApiHttpErrorKind::unknown, invalid));
            return;
        }
        // Connected just before send, because abortWith does nothing while there is no call. With
        // this as the context object, the connection ends with the Exchange even if the token
        // lives on.
        if (m_request.cancelToken) {
            connect(m_request.cancelToken.get(), &ApiHttpCancelToken::cancelled, this, [this] { abortWith({}); });
        }
        send();
    }

private:
    static bool isWebUrl(const QUrl &url)
    {
        return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s);
    }

    // One hop: the first request or a redirect's.
    void send()
    {
        // The connect limit bounds the wait for a free connection too, and
        // starts again once the connection is being opened.
        enter(Phase::connect);
        // The handlers capture this; the call is created as a child of the Exchange, so it does
        // not outlive it.
        ApiHttpWireCall::Handlers handlers;
        handlers.connecting = [this] { enter(Phase::connect); };
        handlers.sending = [this] { enter(Phase::send); };
        // Every piece of the body restarts the send limit.
        handlers.bodySent = [this](qint64 sent, qint64 total) {
            if (m_request.onSendProgress)
                m_request.onSendProgress(sent, total);
            // Only while still sending: if the answer begins before the body is all out, late
            // progress must not pull the phase back from body to send.
            if (m_phase == Phase::send)
                enter(Phase::send);
        };
        // The wait for the head starts once all of the request is out.
        handlers.sent = [this] {
            // For the same reason the phase moves to head only from connect or send, not from
            // body.
            if (m_phase <= Phase::send)
                enter(Phase::head);
        };
        handlers.head = [this](const ApiHttpWireHead &head) { headArrived(head); };
        handlers.data = [this](const QByteArray &bytes) { readBody(bytes); };
        handlers.finished = [this](const std::optional<ApiHttpWireError> &error) { callFinished(error); };
        m_call = new ApiHttpWireCall({m_method, m_url, m_headers, m_body}, std::move(handlers), this);
        m_call->start();
    }

    std::chrono::milliseconds receiveTimeout() const
    {
        // The request's own limit wins over the config's; streams rely on this for their longer
        // waits.
        return m_request.options.receiveTimeout.value_or(std::chrono::milliseconds(m_config.receiveTimeout));
    }

    // Starting the single-shot timer again discards the time already used. Entering the same phase
    // once more therefore renews its limit, which is how each piece sent or received buys more
    // time.
    void enter(Phase phase)
    {
        m_phase = phase;
        switch (phase) {
        case Phase::connect: m_timer.start(std::chrono::milliseconds(m_config.connectTimeout)); break;
        case Phase::send: m_timer.start(std::chrono::milliseconds(m_config.sendTimeout)); break;
        case Phase::head:
        case Phase::body: m_timer.start(receiveTimeout()); break;
        }
    }

    QString cancelMessage() const
    {
        // The fixed text also serves a stream cancelled by its reader, where there may be no token
        // or no reason.
        const QString reason = m_request.cancelToken ? m_request.cancelToken->reason() : QString();
        return reason.isEmpty() ? u"The request was cancelled."_s : reason;
    }

    void timedOut()
    {
        switch (m_phase) {
        case Phase::connect: abortWith(ApiHttpErrorKind::connectionTimeout); break;
        case Phase::send: abortWith(ApiHttpErrorKind::sendTimeout); break;
        case Phase::head:
        case Phase::body: abortWith(ApiHttpErrorKind::receiveTimeout); break;
        }
    }

    // Empty kind: a cancellation.
    void abortWith(std::optional<ApiHttpErrorKind> kind)
    {
        // The first abort decides the error kind, and without a call there is nothing left to
        // abort. A timeout after a cancellation is thus ignored.
        if (!m_call || m_abortKind)
            return;
        // Stored before callFinished runs, since outcomeOf reads it to tell an abort from an
        // ordinary end.
        m_abortKind = kind.value_or(ApiHttpErrorKind::cancel);
        m_call->abort();
        callFinished(std::nullopt);
    }

    // The next hop of a redirect; the answer to this one is not read.
    void redirect(const ApiHttpWireHead &head)
    {
        m_call->abort();
        // The head handler of this very call is still running, so the call is deleted later, not
        // at once. Clearing m_call lets the next hop take its place.
        m_call->deleteLater();
        m_call = nullptr;
        // A relative Location is resolved against the present hop: "c" from the path /a/b gives
        // /a/c.
        const QUrl target = m_url.resolved(QUrl(QString::fromUtf8(head.header("Location")), QUrl::StrictMode));
        std::optional<QString> refused;
        // The counter is raised before the comparison, so with a limit of 20 the value 21 is the
        // first refused. Going from http to https is allowed, the opposite direction is not.
        if (++m_redirects > kMaxRedirects)
            refused = u"more than "_s + QString::number(kMaxRedirects) + u" redirects"_s;
        else if (!isWebUrl(target))
            refused = u"a redirect to an unsupported URL"_s;
        else if (m_url.scheme() == u"https"_s && target.scheme() == u"http"_s)
            refused = u"a redirect from https to http"_s;
        if (refused) {
            finish(failure(ApiHttpErrorKind::connectionError, u"The connection failed (connectionError)"_s,
                           *refused + u": "_s + target.toDisplayString()));
            return;
        }
        // 307 and 308 repeat the request as it was; the others fetch the target.
        if (head.statusCode != 307 && head.statusCode != 308 && m_method != "HEAD") {
            // A POST answered with 303 goes on as a GET without a body, and Content-Type leaves
            // with the body it described. HEAD keeps its method on every redirect status.
            m_method = "GET";
            m_body.clear();
            m_headers.removeIf(
                [](const auto &header) { return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
        }
        // Another origin gets none of the session's credentials.
        if (originOf(target) != originOf(m_url)) {
            // Has to run before m_url takes the target, as the old origin is needed for the
            // comparison. The headers are removed from the member itself, so a later redirect back
            // to the first origin does not restore them.
            m_headers.removeIf([](const auto &header) {
                return std::any_of(std::begin(kSessionHeaders), std::end(kSessionHeaders), [&](const char *name) {
                    return header.first.compare(name, Qt::CaseInsensitive) == 0;
                });
            });
        }
        m_url = target;
        send();
    }

    // Scheme, host and port with the default filled in, so an https URL without a port equals the
    // same one with port 443.
    static QString originOf(const QUrl &url)
    {
        return url.scheme() + u"://"_s + url.host().toLower() + u':'
            + QString::number(url.port(url.scheme() == u"https"_s ? 443 : 80));
    }

    void headArrived(const ApiHttpWireHead &head)
    {
        // Tested before m_head is stored, so a hop that is followed leaves no trace in the answer.
        // With redirects off, or without a Location, a 3xx is read like any other answer and ends
        // as badResponse.
        if (m_config.followRedirects && isRedirect(head.statusCode) && !head.header("Location").isEmpty()) {
            redirect(head);
            return;
        }
        m_head = head;
        enter(Phase::body);
        const bool success = status() >= 200 && status() <= 299;
        bool announced = false;
        m_announced = head.header("Content-Length").trimmed().toLongLong(&announced);
        // A missing or non-numeric length is reported to the progress callback as -1, for unknown.
        if (!announced)
            m_announced = -1;
        if (m_request.onReceiveProgress)
            m_request.onReceiveProgress(0, m_announced);
        // Refuses a body by its announced length before any of it is kept. Downloads and streams
        // are exempt here, but when they get an error status their body is collected in memory and
        // readBody applies the limit.
        if (!m_request.downloadPath && m_request.options.responseType != ApiHttpResponseType::stream
            && m_announced > maxBodyBytes()) {
            // Set before abortWith, which builds the final error before it returns.
            m_tooLarge = true;
            abortWith(ApiHttpErrorKind::unknown);
            return;
        }
        if (success && m_request.downloadPath) {
            // The body goes to a file beside the target that takes its name
            // once the body is whole: a failed download leaves the target as
            // it was. Named as the runtime's atomic writes name theirs, so
            // that one a killed process left is recognised.
            m_partPath = *m_request.downloadPath + u".tmp-"_s + QString::number(QCoreApplication::applicationPid())
                + u'-' + QString::number(QRandomGenerator::global()->generate(), 16);
            m_file = std::make_unique<QFile>(m_partPath);
            // NewOnly fails when the name already exists, so no other file is overwritten. The
            // error text is taken before the QFile goes, and with m_file reset, finish neither
            // renames nor unlinks a file this Exchange did not create.
            if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                m_fileError = m_file->errorString();
                m_file.reset();
                abortWith(ApiHttpErrorKind::unknown);
                return;
            }
        }
        if (success && m_request.options.responseType == ApiHttpResponseType::stream) {
            m_stream = std::make_shared<ApiHttpByteStream>();
            connect(m_stream.get(), &ApiHttpByteStream::cancelRequested, this, [this] { abortWith({}); });
            // The caller gets status and headers now, with an empty body, and reads the rest from
            // the stream. m_call is still set, so complete does not delete the Exchange, which
            // goes on feeding the stream.
            ApiHttpResponse response = buildResponse({});
            response.stream = m_stream;
            complete(std::move(response));
        }
    }

    void readBody(const QByteArray &bytes)
    {
        enter(Phase::body);
        // Counted apart from m_received, which stays empty when the body goes to a file or a
        // stream.
        m_bodyBytes += bytes.size();
        if (m_request.onReceiveProgress)
            m_request.onReceiveProgress(m_bodyBytes, m_announced);
        if (m_file) {
            // A short write, as on a full disk, counts as a failure; finish then removes the
            // partial file.
            if (m_file->write(bytes) != bytes.size()) {
                m_fileError = m_file->errorString();
                abortWith(ApiHttpErrorKind::unknown);
                return;
            }
            // What has arrived is on disk, not in the file's buffer, while the rest is awaited.
            if (!m_file->flush()) {
                m_fileError = m_file->errorString();
                abortWith(ApiHttpErrorKind::unknown);
            }
            return;
        }
        // Streamed bytes are handed on and not held against maxBodyBytes.
        if (m_stream) {
            m_stream->append(bytes);
            return;
        }
        // Tested before appending, so m_received does not grow past the limit. This also covers
        // answers whose length was missing or announced too small.
        if (m_received.size() + bytes.size() > maxBodyBytes()) {
            m_tooLarge = true;
            m_received.clear();
            abortWith(ApiHttpErrorKind::unknown);
            return;
        }
        m_received += bytes;
    }

    int status() const { return m_head.statusCode; }

    // A limit set on the request replaces the transport-wide one, in either direction.
    qint64 maxBodyBytes() const { return m_request.maxBodyBytes.value_or(ApiHttpTransport::maxBodyBytes()); }

    ApiHttpResponse buildResponse(const QByteArray &body) const
    {
        ApiHttpResponse response;
        response.statusCode = status();
        // One value per name, repeated ones joined, as Qt's replies hold them.
        for (const auto &[name, value] : m_head.headers) {
            const auto &header = name;
            auto same = std::find_if(response.headers.begin(), response.headers.end(), [&](const auto &pair) {
                return pair.first.compare(header, Qt::CaseInsensitive) == 0;
            });
            // The first spelling of a name is kept: "X: a" and "x: b" become one X with "a, b".
            // Set-Cookie values are joined by a newline, since a cookie's expiry date can itself
            // contain a comma.
            if (same == response.headers.end())
                response.headers.append({name, value});
            else
                same->second += (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
        }
        response.request = m_request;
        switch (m_request.options.responseType) {
        case ApiHttpResponseType::bytes: response.rawBody = body; break;
        case ApiHttpResponseType::plain:
            response.rawBody = body;
            // Undefined tells an empty body apart from data that is present; decodeBody does the
            // same for the json case.
            response.data = body.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(QString::fromUtf8(body));
            break;
        case ApiHttpResponseType::json:
        case ApiHttpResponseType::stream:
            response.rawBody = body;
            response.data = ApiHttpTransport::decodeBody(body, response.header("Content-Type"));
            break;
        }
        return response;
    }

    ApiHttpError failure(ApiHttpErrorKind kind, QString message, QString cause = {}) const
    {
        ApiHttpError error;
        error.kind = kind;
        error.message = std::move(message);
        error.cause = std::move(cause);
        error.request = m_request;
        return error;
    }

    ApiHttpResult outcomeOf(const std::optional<ApiHttpWireError> &error)
    {
        // An abort is examined first, because abortWith passes no wire error and the answer may be
        // incomplete. A failed write and an oversized body both abort with the kind unknown, so
        // m_fileError and m_tooLarge tell them apart; what remains is a timeout.
        if (m_abortKind) {
            if (*m_abortKind == ApiHttpErrorKind::cancel)
                return failure(ApiHttpErrorKind::cancel, cancelMessage());
            if (!m_fileError.isEmpty())
                return failure(ApiHttpErrorKind::unknown, u"cannot write "_s + *m_request.downloadPath, m_fileError);
            if (m_tooLarge)
                return failure(ApiHttpErrorKind::unknown,
                               u"The response body is larger than "_s + QString::number(maxBodyBytes()) + u" bytes"_s);
            // m_phase is still the phase whose limit ran out, so the message names that limit.
            const QString limit = QString::number(m_phase == Phase::connect    ? m_config.connectTimeout
                                                      : m_phase == Phase::send ? m_config.sendTimeout
                                                                               : receiveTimeout().count());
            return failure(*m_abortKind,
                           u"The request took longer than "_s + limit + u" ms ("_s + apiHttpErrorKindName(*m_abortKind)
                               + u")"_s);
        }
        if (error)
            return failure(kindOf(error->kind), error->message, error->cause);
        ApiHttpResponse response = buildResponse(m_received);
        if (response.statusCode >= 200 && response.statusCode <= 299)
            return response;
        // A status outside 200 to 299 is an error, but it carries the whole response so that
        // callers can still read its status and body.
        ApiHttpError failed = failure(ApiHttpErrorKind::badResponse,
                                      u"The server answered with status "_s + QString::number(response.statusCode));
        failed.response = std::move(response);
        return failed;
    }

    void callFinished(const std::optional<ApiHttpWireError> &error)
    {
        // A null m_call means this hop has already been dealt with, so a second notice of its end
        // does nothing.
        if (!m_call)
            return;
        m_call->deleteLater();
        m_call = nullptr;
        finish(outcomeOf(error));
    }

    void finish(ApiHttpResult result)
    {
        m_timer.stop();
        if (m_file) {
            // Closed before the rename, which puts the finished file in the target's place in one
            // step. If the rename fails, result becomes a failure, and the next test then removes
            // the partial file.
            m_file->close();
            m_file.reset();
            const QByteArray part = QFile::encodeName(m_partPath);
            if (result.isSuccess()
                && ::rename(part.constData(), QFile::encodeName(*m_request.downloadPath).constData()) != 0) {
                result = failure(ApiHttpErrorKind::unknown, u"cannot write "_s + *m_request.downloadPath,
                                 qt_error_string(errno));
            }
            if (!result.isSuccess())
                ::unlink(part.constData());
        }
        // With a stream the caller already has its response, so the end, good or bad, is reported
        // through the stream instead of the outcome.
        if (m_stream)
            m_stream->finish(result.isSuccess() ? std::nullopt : std::optional<ApiHttpStreamError>(result.error()));
        else
            complete(std::move(result));
        deleteLater();
    }

    void complete(ApiHttpResult result)
    {
        // The first result stands; perform may already have moved it out.
        if (m_outcome->result)
            return;
        m_outcome->result = std::move(result);
        m_outcome->done.fire();
        // While a call is running, as after a stream's head, the Exchange must stay; finish
        // deletes it later. A second deleteLater for the same object changes nothing.
        if (!m_call)
            deleteLater();
    }

    ApiHttpRequest m_request;
    ApiHttpConfig m_config;
    std::shared_ptr<Outcome> m_outcome;
    // The URL of the present hop; like m_method, m_headers and m_body it is rewritten by
    // redirects, while m_request keeps what the caller asked for.
    QUrl m_url;
    QByteArray m_method;
    ApiHttpWireHeaders m_headers;
    QByteArray m_body;
    int m_redirects = 0;
    // Null before the first hop, between hops and after the end; several methods use it to tell
    // whether the Exchange is still running.
    ApiHttpWireCall *m_call = nullptr;
    Timer m_timer;
    Phase m_phase = Phase::connect;
    // Empty unless this side ended the call.
    std::optional<ApiHttpErrorKind> m_abortKind;
    ApiHttpWireHead m_head;
    // Only a body that goes neither to a file nor to a stream.
    QByteArray m_received;
    qint64 m_announced = -1; // the Content-Length
    qint64 m_bodyBytes = 0; // of the answer's body so far
    bool m_tooLarge = false;
    std::unique_ptr<QFile> m_file;
    QString m_partPath;
    QString m_fileError;
    std::shared_ptr<ApiHttpByteStream> m_stream;
};

} // namespace api_http_transport_internal

QCoro::Task<ApiHttpResult> ApiHttpTransport::perform(ApiHttpRequest request, ApiHttpConfig config)
{
    auto outcome = std::make_shared<Outcome>();
    // Not held by a smart pointer: the Exchange deletes itself, and for a stream it outlives this
    // coroutine.
    auto *exchange = new Exchange(std::move(request), std::move(config), outcome);
    exchange->start();
    // start may finish at once, for example on an unsupported URL. Awaiting a signal that has
    // already fired would wait forever.
    if (!outcome->done.isFired())
        co_await qCoro(&outcome->done, &SignalLatch::fired);
    co_return std::move(*outcome->result);
}

namespace {
// 67108864 bytes, the limit for bodies held in memory when the request sets none.
qint64 s_maxBodyBytes = 64 * 1024 * 1024;
} // namespace

qint64 ApiHttpTransport::maxBodyBytes()
{
    return s_maxBodyBytes;
}

void ApiHttpTransport::setMaxBodyBytesForTesting(qint64 bytes)
{
    // Read again at each check, so a change also reaches exchanges already running, unless their
    // request has its own limit.
    s_maxBodyBytes = bytes;
}

// Turns a body into a JSON value by its content type. Anything that is not labelled JSON, or is
// but does not parse, comes back as a string and not as an error.
QJsonValue ApiHttpTransport::decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    if (body.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    if (isContentType(contentType, "json")) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // A parsed document holds either an object or an array, so the second branch is the array.
        if (error.error == QJsonParseError::NoError)
            return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        // A bare scalar ("200", "\"ok\"", "true") parses as the one element of an array.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
        // The size test refuses text that becomes valid only through the added brackets: "200"
        // gives one element, while "1,2" gives two and falls through to plain text.
        if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().first();
    }
    return QJsonValue(QString::fromUtf8(body));
}

} // namespace nolk
