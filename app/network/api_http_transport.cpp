/*
 * Sends an HTTP request over a shared QNetworkAccessManager and turns its reply into an
 * ApiHttpResult. perform() creates an Exchange, which is driven by the reply's signals and deletes
 * itself, and waits on the Outcome they share. The exchange moves through connect, send, head and
 * body under one timer that each step restarts, and puts the data into a file, a stream or memory.
 * It ends in replyFinished(), or directly in complete() when it fails before a reply exists. A
 * stream response is handed over at its head, so later errors travel through the stream.
 */
#include "app/network/api_http_transport.h"

#include "runtime/async/signal_latch.h"
#include "runtime/clock/timer.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorosignal.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace api_http_transport_internal {

// What Qt holds of a body before it stops reading the socket: the most a
// download keeps in memory, whatever the size of the file.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// Held by shared_ptr from both the waiting coroutine and the exchange, so it outlasts whichever
// goes first. The result must be in place before the latch fires.
struct Outcome {
    SignalLatch done;
    std::optional<ApiHttpResult> result;
};

bool isContentType(const QByteArray &contentType, QByteArrayView what)
{
    // Only the content type is lowered, so what must be given in lower case. Matching a part
    // accepts "application/problem+json; charset=utf-8" for "json".
    return contentType.toLower().contains(what);
}

// Returns the bytes to send and, as a side effect, sets a Content-Type on the network request when
// the caller named none. Data that is neither JSON, text nor bytes gives an empty body and no
// header.
QByteArray encodeBody(const ApiHttpRequest &request, QNetworkRequest &network)
{
    const bool hasContentType = request.options.headers.valueIgnoringCase(u"content-type").has_value();
    if (const auto *json = std::get_if<QJsonValue>(&request.data)) {
        if (!hasContentType)
            network.setRawHeader("Content-Type", "application/json");
        if (json->isObject())
            return QJsonDocument(json->toObject()).toJson(QJsonDocument::Compact);
        if (json->isArray())
            return QJsonDocument(json->toArray()).toJson(QJsonDocument::Compact);
        // A scalar: serialise it as the single element of an array and strip the brackets.
        const QByteArray wrapped = QJsonDocument(QJsonArray {*json}).toJson(QJsonDocument::Compact);
        // For example, 42 is written as [42] and cut back to 42, and the text ok becomes "ok" with
        // its quotes.
        return wrapped.mid(1, wrapped.size() - 2);
    }
    if (const auto *text = std::get_if<QString>(&request.data)) {
        if (!hasContentType)
            network.setRawHeader("Content-Type", "text/plain; charset=utf-8");
        return text->toUtf8();
    }
    if (const auto *bytes = std::get_if<QByteArray>(&request.data)) {
        if (!hasContentType)
            network.setRawHeader("Content-Type", "application/octet-stream");
        return *bytes;
    }
    return {};
}

// GET, HEAD, PUT, DELETE, OPTIONS and TRACE may reach the server twice without harm.
bool isIdempotent(const QByteArray &method)
{
    // The comparison is exact, so the method must already be in upper case, as start() makes it.
    // POST, PATCH and unknown methods count as not repeatable.
    return method == "GET" || method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS"
        || method == "TRACE";
}

// A body that Qt can send once but not rewind. Qt's HTTP layer sends a
// request again when its connection closes before the answer, after
// rewinding the body; this body refuses, so the request fails instead of
// reaching the server a second time.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data)
        : m_data(std::move(data))
    {
        // Without a buffer in QIODevice nothing is read ahead, so m_read matches what has really
        // been handed out.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool replayRefused() const { return m_replayRefused; }

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_data.size(); }
    qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_read >= m_data.size(); }
    bool reset() override
    {
        // Remembers that a replay was asked for, which lets outcomeOfReply() tell this failure
        // from other ones.
        m_replayRefused = true;
        return false;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_data.size()) - m_read);
        // -1 marks the end of the body, at once for an empty one; 0 only means that no bytes were
        // asked for.
        if (count <= 0)
            return m_read >= m_data.size() ? -1 : 0;
        std::memcpy(data, m_data.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
    bool m_replayRefused = false;
};

// These ranges are numbers of Qt's error enum, not HTTP statuses: a 404 arrives as
// ContentNotFoundError (203), a 500 as InternalServerError (401). Such errors mean that the server
// did answer.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

ApiHttpErrorKind classifyTransportError(QNetworkReply::NetworkError error)
{
    // The three named errors lie inside the 1 to 199 range tested below, so they must be picked
    // out first or they would all become connectionError.
    switch (error) {
    case QNetworkReply::TimeoutError: return ApiHttpErrorKind::connectionTimeout;
    case QNetworkReply::OperationCanceledError: return ApiHttpErrorKind::cancel;
    case QNetworkReply::SslHandshakeFailedError: return ApiHttpErrorKind::badCertificate;
    default: break;
    }
    const int code = static_cast<int>(error);
    if ((code >= 1 && code <= 199) || (code >= 301 && code <= 399))
        return ApiHttpErrorKind::connectionError;
    return ApiHttpErrorKind::unknown;
}

// One request on the wire. Lives until the reply finishes, also after the
// caller got a stream response; deletes itself then.
class Exchange final : public QObject {
public:
    // The order of the values matters: phases are compared with > and <= so that a late signal
    // cannot move the exchange backwards.
    enum class Phase { connect, send, head, body };

    Exchange(ApiHttpRequest request, ApiHttpConfig config, std::shared_ptr<Outcome> outcome)
        : m_request(std::move(request))
        , m_config(std::move(config))
        , m_outcome(std::move(outcome))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &Timer::timeout, this, &Exchange::timedOut);
    }

    // May finish the request before it returns, for a bad URL or a token that is already
    // cancelled. No reply exists then, and complete() arranges the deletion.
    void start()
    {
        const QUrl url = m_request.uri();
        if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
            complete(failure(ApiHttpErrorKind::unknown, u"unsupported URL: "_s + url.toDisplayString()));
            return;
        }
        if (m_request.cancelToken && m_request.cancelToken->isCancelled()) {
            complete(failure(ApiHttpErrorKind::cancel, cancelMessage()));
            return;
        }
        QNetworkRequest network(url);
        // Manual keeps Qt from adding or storing cookies on its own, so a Cookie header among the
        // caller's headers goes out as given. The cache is bypassed in both directions.
        network.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        network.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        network.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        network.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Left unset, Qt's own redirect policy applies; the manual policy hands the 3xx answer
        // back as it is.
        if (!m_config.followRedirects)
            network.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : m_request.options.headers.entries())
            network.setRawHeader(name.toUtf8(), value.toUtf8());
        const QByteArray body = encodeBody(m_request, network);
        m_bodySize = body.size();
        const QByteArray method
            = m_request.options.method.isEmpty() ? QByteArray("GET") : m_request.options.method.toUpper().toLatin1();

        if (isIdempotent(method) && body.isEmpty()) {
            // No body device, not even an empty one: Qt reports requestSent only
            // for a request without one, and the wait for the head starts there.
            if (method != "GET" && method != "HEAD" && method != "TRACE")
                network.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            m_reply = ApiHttpTransport::network().sendCustomRequest(network, method);
        } else if (isIdempotent(method)) {
            // Qt keeps these bytes in a form it can rewind, so it may send the request again after
            // a lost connection; the methods allowed here tolerate that.
            m_reply = ApiHttpTransport::network().sendCustomRequest(network, method, body);
        } else {
            // Unbuffered, so that the body Qt holds is this one and not a copy it can rewind.
            auto *oneShot = new OneShotBody(body);
            // Qt needs the length up front to send a sequential device unbuffered; without it, it
            // would buffer the body after all.
            network.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
            network.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            m_reply = ApiHttpTransport::network().sendCustomRequest(network, method, oneShot);
            // The reply reads from the device while it sends, so the device lives and dies with
            // the reply.
            oneShot->setParent(m_reply);
            m_oneShotBody = oneShot;
        }
        m_reply->setReadBufferSize(kReadBufferBytes);
        // Queued behind other requests until here: the connect limit starts now.
        connect(m_reply, &QNetworkReply::socketStartedConnecting, this, [this] {
            // Entering the same phase again only restarts its limit. Once the exchange has moved
            // on, another connect must not pull it back.
            if (m_phase == Phase::connect)
                enter(Phase::connect);
        });
        // Every piece of the body restarts the send limit; the wait for the head
        // starts once all of it is out. Qt's requestSent comes after the first
        // piece already, so it cannot end the send phase.
        connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            // Qt's closing (0, 0) says nothing about the body.
            if (m_request.onSendProgress && (sent > 0 || total > 0))
                m_request.onSendProgress(sent, total);
            if (sent <= 0 || m_phase > Phase::send)
                return;
            // With a body of 100000 bytes, a report of 65536 restarts the send limit and one of
            // 100000 begins the wait for the head.
            enter(sent >= m_bodySize ? Phase::head : Phase::send);
        });
        // Without a body Qt reports no upload progress: the request is out once its head is.
        // (A bodiless request that must not be sent twice keeps its empty one-shot body,
        // for which Qt reports neither: it waits on the connect limit until the head.)
        connect(m_reply, &QNetworkReply::requestSent, this, [this] {
            // The head may already have been seen when this signal comes, and the phase must then
            // stay at body.
            if (m_bodySize == 0 && m_phase <= Phase::send)
                enter(Phase::head);
        });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &Exchange::headArrived);
        connect(m_reply, &QNetworkReply::readyRead, this, &Exchange::readBody);
        connect(m_reply, &QNetworkReply::finished, this, &Exchange::replyFinished);
        if (m_request.cancelToken) {
            connect(m_request.cancelToken.get(), &ApiHttpCancelToken::cancelled, this, [this] { abortWith({}); });
        }
        // Arms the limit right away, since a request over a connection that is already open need
        // not announce a connect.
        enter(Phase::connect);
    }

private:
    std::chrono::milliseconds receiveTimeout() const
    {
        return m_request.options.receiveTimeout.value_or(std::chrono::milliseconds(m_config.receiveTimeout));
    }

    // Each call starts the limit anew, also for the phase already running. The limits therefore
    // measure silence, not total time: with a receive timeout of 10 s, a download of minutes goes
    // through as long as no gap reaches 10 s.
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
        const QString reason = m_request.cancelToken ? m_request.cancelToken->reason() : QString();
        return reason.isEmpty() ? u"The request was cancelled."_s : reason;
    }

    void timedOut()
    {
        // The phase is left as it is, because outcomeOfReply() reads it to name the limit that ran
        // out.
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
        // The first reason wins. A timeout or cancellation that comes after the reply was let go
        // does nothing.
        if (!m_reply || m_abortKind)
            return;
        // Must be set before abort(), which can emit finished before it returns, so that
        // replyFinished() already sees the reason. m_reply may be null afterwards; callers
        // therefore return straight after abortWith().
        m_abortKind = kind.value_or(ApiHttpErrorKind::cancel);
        m_reply->abort();
    }

    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // Called for the reply's signal and again from readBody(), so that file or stream exist before
    // the first bytes are handled. m_headSeen lets the work happen once.
    void headArrived()
    {
        // An aborted reply may still report its head after it finished and was let go.
        if (!m_reply || m_headSeen || status() <= 0)
            return;
        m_headSeen = true;
        enter(Phase::body);
        const bool success = status() >= 200 && status() <= 299;
        // Refuses a body that is announced too large before reading it. Downloads and streams are
        // not held in memory and have no such limit; an error answer to a download is held, and is
        // caught by the count in readBody().
        if (!m_request.downloadPath && m_request.options.responseType != ApiHttpResponseType::stream) {
            bool ok = false;
            const qint64 announced = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
            if (ok && announced > ApiHttpTransport::maxBodyBytes()) {
                m_tooLarge = true;
                abortWith(ApiHttpErrorKind::unknown);
                return;
            }
        }
        // The file is opened, and its old content dropped, only on a 2xx status. After an error
        // status an existing file stays untouched and the body goes to memory for the error.
        if (success && m_request.downloadPath) {
            m_file = std::make_unique<QFile>(*m_request.downloadPath);
            if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                m_fileError = m_file->errorString();
                m_file.reset();
                abortWith(ApiHttpErrorKind::unknown);
                return;
            }
        }
        if (success && m_request.options.responseType == ApiHttpResponseType::stream) {
            m_stream = std::make_shared<ApiHttpByteStream>();
            connect(m_stream.get(), &ApiHttpByteStream::cancelRequested, this, [this] { abortWith({}); });
            // The body is still to come, so this response carries status and headers only. The
            // caller resumes with it, while the exchange goes on feeding the stream until the
            // reply finishes.
            ApiHttpResponse response = buildResponse({});
            response.stream = m_stream;
            complete(std::move(response));
        }
    }

    void readBody()
    {
        if (!m_reply || !m_reply->isOpen())
            return;
        headArrived();
        // headArrived() may just have aborted, and m_reply can be null by now.
        if (m_abortKind)
            return;
        // All that is buffered at once (the read buffer bounds it): a block Qt
        // holds alone comes out shared, without a copy.
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return;
        enter(Phase::body);
        const QByteArray bytes = m_reply->read(available);
        // Counts whatever the destination, since shortBody() compares the total with the announced
        // length.
        m_received += bytes.size();
        if (m_file) {
            // A short write, as on a full disk, ends the transfer. The text is kept separately
            // because replyFinished() drops the file object before the outcome is worked out.
            if (m_file->write(bytes) != bytes.size()) {
                m_fileError = m_file->errorString();
                abortWith(ApiHttpErrorKind::unknown);
                return;
            }
            // What has arrived is on disk, not in the file's buffer, while the rest is awaited.
            m_file->flush();
            return;
        }
        if (m_stream) {
            m_stream->append(bytes);
            return;
        }
        // Catches bodies that announced no length or too small a one. The test comes before the
        // append, so memory never holds more than the limit, and the error carries no partial
        // body.
        if (m_received > ApiHttpTransport::maxBodyBytes()) {
            m_tooLarge = true;
            m_body.clear();
            abortWith(ApiHttpErrorKind::unknown);
            return;
        }
        m_body += bytes;
    }

    ApiHttpResponse buildResponse(const QByteArray &body) const
    {
        ApiHttpResponse response;
        response.statusCode = status();
        for (const auto &pair : m_reply->rawHeaderPairs())
            response.headers.append(pair);
        response.request = m_request;
        switch (m_request.options.responseType) {
        case ApiHttpResponseType::bytes: response.rawBody = body; break;
        case ApiHttpResponseType::plain:
            response.rawBody = body;
            // An empty body gives undefined rather than an empty text, as decodeBody() does.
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

    std::optional<QString> shortBody() const
    {
        // An answer to HEAD may announce a length but has no body, so it would always look cut
        // off.
        if (m_request.options.method.compare(u"HEAD"_s, Qt::CaseInsensitive) == 0)
            return std::nullopt;
        const std::optional<qint64> announced = ApiHttpTransport::announcedLengthAbove(*m_reply, m_received);
        if (!announced)
            return std::nullopt;
        return u"the response body ended after "_s + QString::number(m_received) + u" of "_s
            + QString::number(*announced) + u" bytes"_s;
    }

    ApiHttpResult outcomeOfReply()
    {
        // The exchange's own reason comes before Qt's error: Qt reports each abort as
        // OperationCanceledError, which would turn timeouts, write errors and oversized bodies
        // into cancellations.
        if (m_abortKind) {
            if (*m_abortKind == ApiHttpErrorKind::cancel)
                return failure(ApiHttpErrorKind::cancel, cancelMessage());
            if (!m_fileError.isEmpty())
                return failure(ApiHttpErrorKind::unknown, u"cannot write "_s + *m_request.downloadPath, m_fileError);
            if (m_tooLarge)
                return failure(ApiHttpErrorKind::unknown,
                               u"The response body is larger than "_s
                                   + QString::number(ApiHttpTransport::maxBodyBytes()) + u" bytes"_s);
            // Picks the setting that belongs to the phase in which the timer ran out; head and
            // body share the receive timeout.
            const QString limit = QString::number(m_phase == Phase::connect    ? m_config.connectTimeout
                                                      : m_phase == Phase::send ? m_config.sendTimeout
                                                                               : receiveTimeout().count());
            return failure(*m_abortKind,
                           u"The request took longer than "_s + limit + u" ms ("_s + apiHttpErrorKindName(*m_abortKind)
                               + u")"_s);
        }
        const QNetworkReply::NetworkError code = m_reply->error();
        // Must stand before the next test: ContentReSendError (205) falls into the range that
        // isHttpStatusError() takes for an answer from the server.
        if (code == QNetworkReply::ContentReSendError && m_oneShotBody && m_oneShotBody->replayRefused()) {
            return failure(ApiHttpErrorKind::connectionError,
                           u"The connection closed before the answer; the request is not sent again"_s,
                           m_reply->errorString());
        }
        // A usable answer needs both an error code that allows for one and a real status; a reply
        // without error but without status ends as unknown.
        if (!isHttpStatusError(code) || status() <= 0) {
            const ApiHttpErrorKind kind
                = code == QNetworkReply::NoError ? ApiHttpErrorKind::unknown : classifyTransportError(code);
            return failure(kind, u"The connection failed ("_s + apiHttpErrorKindName(kind) + u")"_s,
                           m_reply->errorString());
        }
        // Looked at before the status, so an error answer that was cut off is reported as a
        // connection error and not as badResponse. With 600 of 1000 bytes received, the message
        // names both numbers.
        if (const std::optional<QString> cut = shortBody())
            return failure(ApiHttpErrorKind::connectionError, u"The connection closed early: "_s + *cut);
        ApiHttpResponse response = buildResponse(m_body);
        if (response.statusCode >= 200 && response.statusCode <= 299)
            return response;
        ApiHttpError error = failure(ApiHttpErrorKind::badResponse,
                                     u"The server answered with status "_s + QString::number(response.statusCode));
        error.response = std::move(response);
        return error;
    }

    void replyFinished()
    {
        m_timer.stop();
        // Takes the bytes still buffered when the reply ended. A write error or an oversized body
        // found here still counts, because the outcome is worked out afterwards.
        readBody();
        if (m_file) {
            // Closed before the result goes out, so the caller finds the complete file when it
            // resumes.
            m_file->close();
            m_file.reset();
        }
        ApiHttpResult result = outcomeOfReply();
        if (m_stream) {
            // The caller got its response at the head already, so the end or the error can only
            // reach it through the stream.
            m_stream->finish(result.isSuccess() ? std::nullopt : std::optional<ApiHttpStreamError>(result.error()));
        } else {
            complete(std::move(result));
        }
        m_reply->deleteLater();
        // Null from here on, which is what the guards in headArrived(), readBody() and abortWith()
        // test for late signals.
        m_reply = nullptr;
        deleteLater();
    }

    void complete(ApiHttpResult result)
    {
        if (m_outcome->result)
            return;
        // Stored before the latch fires, because the waiting coroutine takes the result as soon as
        // it resumes.
        m_outcome->result = std::move(result);
        m_outcome->done.fire();
        // Without a reply no finished signal will come, so the deletion has to be arranged here;
        // otherwise replyFinished() does it.
        if (!m_reply)
            deleteLater();
    }

    ApiHttpRequest m_request;
    ApiHttpConfig m_config;
    std::shared_ptr<Outcome> m_outcome;
    QPointer<QNetworkReply> m_reply;
    QPointer<OneShotBody> m_oneShotBody;
    Timer m_timer;
    Phase m_phase = Phase::connect;
    // Set only when this object ended the request itself; empty when the end came from the server
    // or from Qt.
    std::optional<ApiHttpErrorKind> m_abortKind;
    bool m_headSeen = false;
    qint64 m_bodySize = 0;
    qint64 m_received = 0;
    QByteArray m_body;
    bool m_tooLarge = false;
    // Set only while a download with a 2xx status is being written; readBody() chooses the
    // destination by it.
    std::unique_ptr<QFile> m_file;
    QString m_fileError;
    std::shared_ptr<ApiHttpByteStream> m_stream;
};

} // namespace api_http_transport_internal

QNetworkAccessManager &ApiHttpTransport::network()
{
    // One per engine; replies are deleted by their exchange.
    static QNetworkAccessManager *const manager = [] {
        auto *created = new QNetworkAccessManager();
        created->setAutoDeleteReplies(false);
        created->setCookieJar(nullptr);
        return created;
    }();
    return *manager;
}

QCoro::Task<ApiHttpResult> ApiHttpTransport::perform(ApiHttpRequest request, ApiHttpConfig config)
{
    auto outcome = std::make_shared<Outcome>();
    auto *exchange = new Exchange(std::move(request), std::move(config), outcome);
    exchange->start();
    // start() may have completed already. The signal would then be over, and waiting for it would
    // never end.
    if (!outcome->done.isFired())
        co_await qCoro(&outcome->done, &SignalLatch::fired);
    co_return std::move(*outcome->result);
}

namespace {
qint64 s_maxBodyBytes = 64 * 1024 * 1024;
} // namespace

qint64 ApiHttpTransport::maxBodyBytes()
{
    return s_maxBodyBytes;
}

void ApiHttpTransport::setMaxBodyBytesForTesting(qint64 bytes)
{
    // One value for the whole process. Exchanges read it at each check, so a change also reaches
    // those under way.
    s_maxBodyBytes = bytes;
}

std::optional<qint64> ApiHttpTransport::announcedLengthAbove(const QNetworkReply &reply, qint64 received)
{
    // Qt unpacks compressed bodies, so the bytes received cannot be compared with a length that
    // counts the packed ones.
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return std::nullopt;
    bool ok = false;
    const qint64 announced = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    // A missing or unreadable length proves nothing and gives none. Of 1000 announced bytes, 600
    // received gives 1000, and 1000 received gives none.
    if (!ok || received >= announced)
        return std::nullopt;
    return announced;
}

QJsonValue ApiHttpTransport::decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    // Undefined keeps an empty body apart from the JSON value null.
    if (body.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    if (isContentType(contentType, "json")) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError)
            return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        // A bare scalar ("200", "\"ok\"", "true") parses as the one element of an array.
        const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
        // The size test keeps a body like 1,2 from passing as a scalar: wrapped, it parses as two
        // elements, and it falls through to plain text.
        if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
            return wrapped.array().first();
    }
    // Also the way out for a body declared as JSON that does not parse: the caller gets it as
    // text, not an error.
    return QJsonValue(QString::fromUtf8(body));
}

} // namespace nolk
