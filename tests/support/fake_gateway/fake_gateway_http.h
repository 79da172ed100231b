#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace nolk::test::detail {

struct HttpHead {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    FakeHeaders headers;
};

QByteArray headerValue(const FakeHeaders &headers, QByteArrayView name);
QByteArray reasonPhrase(int status);

// Parses the head at the start of `data` (leading empty lines allowed).
// Incomplete until the empty line arrives; Invalid as soon as the bytes seen
// cannot start a request, so garbage is answered without waiting for more.
struct HeadParse {
    enum class Status { Incomplete, Complete, Invalid };
    Status status = Status::Incomplete;
    qsizetype length = 0; // bytes of the head, its empty line included
    HttpHead head;
    int errorStatus = 400;
    QString error;
};
HeadParse parseHttpHead(QByteArrayView data);

// Splits a byte stream into requests: Content-Length and chunked bodies,
// pipelined requests kept for the next call.
class HttpRequestParser final {
public:
    enum class Status { NeedMore, Ready, Invalid };

    struct Request {
        HttpHead head;
        QByteArray body;
    };

    void append(QByteArrayView data);
    Status parse();
    // After Ready: the request; parsing starts over on the bytes after it.
    Request take();
    // Nothing buffered: the next bytes start a request.
    bool isEmpty() const { return m_buffer.size() == m_pos; }
    // After Invalid.
    int errorStatus() const { return m_errorStatus; }
    QString errorString() const { return m_error; }
    // The current request asked for "100-continue" and has not been told yet.
    bool takeContinueRequest();

private:
    enum class Stage { Head, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Failed };

    enum class Line { Incomplete, Complete, BareLineFeed };

    Status fail(int status, QString error);
    Line readLine(QByteArrayView &line); // one CRLF line from m_pos, without its CRLF

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    Stage m_stage = Stage::Head;
    HttpHead m_head;
    QByteArray m_body;
    qsizetype m_remaining = 0;
    int m_trailerCount = 0;
    bool m_continuePending = false;
    int m_errorStatus = 400;
    QString m_error;
};

} // namespace nolk::test::detail
