#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {

using ApiHttpWireHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The final head of an answer, interim 1xx heads skipped.
struct ApiHttpWireHead {
    int statusCode = 0;
    ApiHttpWireHeaders headers; // as they came, duplicates included

    QByteArray header(QByteArrayView name) const;
};

// Reads one answer from the bytes of a connection, strictly: a status line
// "HTTP/1.x NNN reason", header lines without folding, a bounded head, and a
// body framed by its chunks, its Content-Length or the close. Anything else
// fails the answer, never passes as an end.
class ApiHttpWireResponseReader final {
public:
    enum class Event { needMore, head, data, done, failed };

    explicit ApiHttpWireResponseReader(bool headRequest)
        : m_headRequest(headRequest)
    {
    }

    void append(const QByteArray &bytes);
    // What the bytes so far make: the head once, then pieces of the body into
    // `data`, then done or failed.
    Event next(QByteArray &data);
    // The connection closed: the end of a body read until the close, else a failure.
    Event closed();

    const ApiHttpWireHead &head() const { return m_head; }
    QString failure() const { return m_failure; }
    // Nothing of an answer arrived before the connection closed.
    bool closedBeforeAnswer() const { return m_closedBeforeAnswer; }
    // The connection may carry another request once this answer is done.
    bool keepsConnection() const;

private:
    enum class State {
        statusLine,
        headers,
        length,
        chunkSize,
        chunkData,
        chunkDataEnd,
        trailers,
        untilClose,
        done,
        failed
    };
    enum class Line { complete, incomplete, bad };

    Line takeLine(QByteArrayView &line, bool crlfOnly);
    Event fail(QString message);
    bool readStatusLine(QByteArrayView line);
    bool readHeaderLine(QByteArrayView line, bool trailer);
    // needMore after an interim head: the final one follows.
    Event endOfHead();
    Event readChunkSize(QByteArrayView line);
    // A piece of the body, at most what the framing has left of it.
    Event takeBody(QByteArray &data, State whenComplete);

    QByteArray m_input;
    qsizetype m_pos = 0;
    bool m_headRequest = false;
    State m_state = State::statusLine;
    ApiHttpWireHead m_head;
    qsizetype m_headBytes = 0;
    int m_headerCount = 0;
    bool m_http10 = false;
    bool m_keepAlive = true;
    qint64 m_left = 0; // of the Content-Length or the current chunk
    qint64 m_announced = -1;
    qint64 m_received = 0;
    bool m_anyByte = false;
    bool m_closedBeforeAnswer = false;
    QString m_failure;
};

struct ApiHttpWireError {
    enum class Kind { connection, certificate, unknown };
    Kind kind = Kind::connection;
    QString message;
    QString cause; // the socket's own description, when there is one
};

// One request over a pooled HTTP/1.1 connection: http over QTcpSocket, https
// over QSslSocket, through the application's proxy. At most six connections
// per origin are busy; further calls wait for one (the caller bounds the wait). A request that may not
// reach the server twice (POST, PATCH) is never sent again; another one whose
// connection closes before any byte of the answer is sent once more on a
// fresh connection. Event-driven on the caller's thread; no handler is called
// after abort().
class ApiHttpWireCall final : public QObject {
public:
    struct Request {
        QByteArray method;
        QUrl url;
        ApiHttpWireHeaders headers; // the caller's; framing headers are the call's own
        QByteArray body;
    };

    struct Handlers {
        std::function<void()> connecting; // a new connection is being opened
        std::function<void()> sending; // a connection is ready; the request goes out
        std::function<void(qint64 sent, qint64 total)> bodySent;
        std::function<void()> sent; // all of the request is out
        std::function<void(const ApiHttpWireHead &)> head;
        std::function<void(const QByteArray &)> data;
        std::function<void(const std::optional<ApiHttpWireError> &)> finished; // nullopt: the answer is whole
    };

    ApiHttpWireCall(Request request, Handlers handlers, QObject *parent = nullptr);
    ~ApiHttpWireCall() override;

    // Why a request cannot be sent (a line break in a header, say); empty when it can.
    static QString invalidRequest(const Request &request);
    static bool isIdempotent(QByteArrayView method);
    bool maySendTwice() const { return isIdempotent(m_request.method); }

    void start();
    void abort();

    // Used by the connection pool.
    class Connection;
    struct Route;
    void attach(Connection *connection, bool reused);

private:
    void connected();
    void writeMore();
    void readAnswer();
    void socketFailed();
    void finish(std::optional<ApiHttpWireError> error);
    void release(bool reusable);

    Request m_request;
    Handlers m_handlers;
    std::unique_ptr<Route> m_route;
    Connection *m_connection = nullptr;
    std::optional<ApiHttpWireResponseReader> m_reader;
    bool m_retried = false;
    bool m_stopped = false;
    bool m_waiting = false; // queued in the pool
    bool m_sentAll = false;
    QByteArray m_head;
    qint64 m_total = 0; // head and body
    qint64 m_queued = 0;
    qint64 m_bodyReported = 0;
};

} // namespace nolk
