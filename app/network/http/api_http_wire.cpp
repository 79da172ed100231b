/*
 * Carries one HTTP/1.1 request over a pooled connection and reads the answer piece by piece.
 * start() picks the route, builds the head and asks the pool, which attaches an idle or new
 * connection or queues the call. connected() writes the head, writeMore() feeds the body as the
 * socket drains, and readAnswer() pushes received bytes through the response reader and turns its
 * events into handler calls. finish() or abort() ends the call and returns the connection, which
 * lets a waiting call go on. m_stopped is tested again after handlers run, because they may abort
 * the call.
 */
#include "app/network/http/api_http_wire.h"

#include "app/network/http/http_syntax.h"
#include "runtime/clock/clock.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace api_http_wire_internal {

constexpr qsizetype kWireMaxHeadBytes = 64 * 1024;
constexpr int kWireMaxHeaderCount = 256;
constexpr qsizetype kWireMaxChunkLineBytes = 4096;
constexpr int kWireMaxBusyPerOrigin = 6;
constexpr auto kWireIdleLifetime = 30s;
// What the socket holds of an answer before it stops reading: the most a
// download keeps in memory, whatever the size of the file. Chosen by
// measurement (a 128 MiB download on the loopback, network_bench): plain
// sockets are fastest at 32 KiB and TLS ones at 64 KiB; from 48 KiB (plain)
// and 256 KiB (TLS) up, a download takes four to eight times as long, Qt's
// TLS backend copying its whole buffer on every read.
constexpr qint64 kWirePlainReadBufferBytes = 32 * 1024;
constexpr qint64 kWireTlsReadBufferBytes = 64 * 1024;
// The body goes out in pieces, so that a large one is not copied into the
// socket's buffer at once and every piece restarts the send limit.
constexpr qint64 kWirePieceBytes = 64 * 1024;
// The threshold is tested before a piece is added, so the queue can reach just under 256 + 64 =
// 320 KiB.
constexpr qint64 kWireQueuedBytes = 256 * 1024;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Field values: visible characters, blanks and obs-text; no control character but the tab.
bool isFieldValue(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        // A plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // fail the test against 0x20.
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

// Gathers the comma-separated parts of every header with this name, lower-cased, so that repeated
// headers read as one list: "Keep-Alive" and "Foo, Bar" give keep-alive, foo and bar.
QList<QByteArray> tokensOf(const ApiHttpWireHeaders &headers, QByteArrayView name)
{
    QList<QByteArray> tokens;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(','))
            tokens.append(part.trimmed().toLower());
    }
    return tokens;
}

QString quoted(QByteArrayView bytes)
{
    constexpr qsizetype kShown = 40;
    QString text = QString::fromLatin1(bytes.first(std::min(bytes.size(), kShown)));
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    }
    return u'"' + text + (bytes.size() > kShown ? u"…\""_s : u"\""_s);
}

} // namespace api_http_wire_internal

QByteArray ApiHttpWireHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void ApiHttpWireResponseReader::append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_anyByte = true;
    if (m_pos > 0) {
        m_input.remove(0, m_pos);
        m_pos = 0;
    }
    if (m_input.isEmpty())
        m_input = bytes; // shared, not copied
    else
        m_input += bytes;
}

// Bytes left over after the end of the answer rule out reuse: they belong to no request, and the
// next call would take them for its own status line.
bool ApiHttpWireResponseReader::keepsConnection() const
{
    return m_state == State::done && m_keepAlive && m_pos == m_input.size();
}

ApiHttpWireResponseReader::Event ApiHttpWireResponseReader::fail(QString message)
{
    m_state = State::failed;
    m_failure = std::move(message);
    m_input.clear();
    m_pos = 0;
    return Event::failed;
}

// Cuts the next line off the input, without its line end. An unfinished line is incomplete until
// it outgrows its limit and then bad, so one that never ends is not buffered forever. In the head
// the limit is what remains of the shared 64 KiB: after 65000 bytes the next line may have 536,
// its LF included. A lone LF is accepted in the head, while chunk lines and trailers need CRLF.
// The view points into m_input and is void after the next append() or fail().
ApiHttpWireResponseReader::Line ApiHttpWireResponseReader::takeLine(QByteArrayView &line, bool crlfOnly)
{
    const bool inHead = m_state == State::statusLine || m_state == State::headers || m_state == State::trailers;
    const qsizetype limit = inHead ? kWireMaxHeadBytes - m_headBytes : kWireMaxChunkLineBytes;
    const qsizetype end = m_input.indexOf('\n', m_pos);
    if (end < 0)
        return m_input.size() - m_pos > limit ? Line::bad : Line::incomplete;
    if (end - m_pos + 1 > limit)
        return Line::bad;
    line = QByteArrayView(m_input).sliced(m_pos, end - m_pos);
    if (inHead)
        m_headBytes += line.size() + 1;
    m_pos = end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    else if (crlfOnly)
        return Line::bad;
    return line.contains('\r') ? Line::bad : Line::complete;
}

// In "HTTP/1.1 200" the minor version is at index 7, the blank at 8 and the code at 9 to 11, hence
// the minimum of 12 characters.
bool ApiHttpWireResponseReader::readStatusLine(QByteArrayView line)
{
    // "HTTP/1.1 200 OK": the reason may be empty, its blank too.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
        return false;
    int status = 0;
    for (qsizetype i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        status = status * 10 + (line[i] - '0');
    }
    if (status < 100 || status > 599 || (line.size() > 12 && line[12] != ' ') || !isFieldValue(line.sliced(12)))
        return false;
    m_http10 = line[7] == '0';
    m_head = {};
    m_head.statusCode = status;
    m_headerCount = 0;
    return true;
}

bool ApiHttpWireResponseReader::readHeaderLine(QByteArrayView line, bool trailer)
{
    // A line that starts with a blank continues the previous one (obs-fold): refused.
    if (line.startsWith(' ') || line.startsWith('\t'))
        return false;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !http::isToken(line.first(colon)))
        return false;
    const QByteArrayView value = http::trimmedBlanks(line.sliced(colon + 1));
    if (!isFieldValue(value) || ++m_headerCount > kWireMaxHeaderCount)
        return false;
    // Trailer fields are checked and counted but dropped, since the head has already been handed
    // over by then.
    if (!trailer)
        m_head.headers.append({line.first(colon).toByteArray(), value.toByteArray()});
    return true;
}

// Decides from the finished head how the body is framed, and with that the next state. The order
// matters: an answer to HEAD, a 204 or a 304 has no body whatever its headers say, chunked coding
// beats a length, and with neither the body runs until the close. Returning needMore only means
// that an interim answer was passed over and another status line follows.
ApiHttpWireResponseReader::Event ApiHttpWireResponseReader::endOfHead()
{
    const int status = m_head.statusCode;
    if (status == 101)
        return fail(u"malformed response head: a protocol switch nobody asked for"_s);
    if (status < 200) {
        // An interim answer (100 Continue, 103 Early Hints).
        m_state = State::statusLine;
        m_headBytes = 0;
        return Event::needMore;
    }
    const QList<QByteArray> connection = tokensOf(m_head.headers, "Connection");
    // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless told to
    // keep it.
    m_keepAlive = m_http10 ? connection.contains("keep-alive") : !connection.contains("close");

    const QList<QByteArray> codings = tokensOf(m_head.headers, "Transfer-Encoding");
    std::optional<qint64> length;
    for (const QByteArray &value : tokensOf(m_head.headers, "Content-Length")) {
        // Up to 18 digits always fit a qint64. Repeated lengths pass when they agree: "5, 5" is
        // read as 5, while "5, 6" fails because the end of the body would be in doubt.
        bool ok = value.size() <= 18 && !value.isEmpty()
            && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        const qint64 parsed = ok ? value.toLongLong(&ok) : -1;
        if (!ok || (length && *length != parsed))
            return fail(u"malformed response head: Content-Length "_s + quoted(value));
        length = parsed;
    }
    if (m_headRequest || status == 204 || status == 304) {
        m_state = State::done;
        return Event::head;
    }
    if (!codings.isEmpty()) {
        // Chunked is the one coding undone here; "gzip, chunked" fails instead of handing coded
        // bytes on as the body.
        if (codings != QList<QByteArray> {"chunked"})
            return fail(u"unsupported transfer coding: "_s + quoted(m_head.header("Transfer-Encoding")));
        // Both framings: the chunks count, and the connection is not trusted again.
        if (length)
            m_keepAlive = false;
        m_state = State::chunkSize;
        return Event::head;
    }
    if (length) {
        m_announced = *length;
        m_left = *length;
        m_state = *length == 0 ? State::done : State::length;
        return Event::head;
    }
    m_keepAlive = false;
    m_state = State::untilClose;
    return Event::head;
}

ApiHttpWireResponseReader::Event ApiHttpWireResponseReader::readChunkSize(QByteArrayView line)
{
    // chunk-size = 1*HEXDIG, then extensions after a ";" that are not read.
    qsizetype digits = 0;
    quint64 size = 0;
    while (digits < line.size()) {
        const int value = hexValue(line[digits]);
        if (value < 0)
            break;
        // "1a;x=y" gives 1 * 16 + 10 = 26. Sixteen digits fill the 64 bits, so the digit count
        // catches an overflow, and the later check refuses values above the signed maximum.
        size = size * 16 + quint64(value);
        ++digits;
        if (digits > 16)
            return fail(u"malformed chunked body: chunk size "_s + quoted(line) + u" has more than 16 digits"_s);
    }
    const QByteArrayView rest = http::trimmedBlanks(line.sliced(digits));
    if (digits == 0 || (!rest.isEmpty() && !rest.startsWith(';')) || !isFieldValue(rest))
        return fail(u"malformed chunked body: chunk size "_s + quoted(line) + u" is no hex number"_s);
    if (size > quint64(std::numeric_limits<qint64>::max()))
        return fail(u"malformed chunked body: chunk size "_s + quoted(line) + u" is too large"_s);
    m_left = qint64(size);
    m_state = size == 0 ? State::trailers : State::chunkData;
    // Size 0 is the last chunk and leads to the trailers, which get a byte and field budget of
    // their own instead of what the head left over.
    m_headBytes = 0;
    m_headerCount = 0;
    return Event::needMore;
}

// Hands over what is buffered of the body, at most the m_left bytes of the current chunk or
// length; whenComplete names the state to enter when they run out. With 10 bytes left and 25
// buffered it takes 10 and leaves 15 for the next state.
ApiHttpWireResponseReader::Event ApiHttpWireResponseReader::takeBody(QByteArray &data, State whenComplete)
{
    const bool bounded = m_state != State::untilClose;
    const qint64 count
        = std::min(bounded ? m_left : std::numeric_limits<qint64>::max(), qint64(m_input.size() - m_pos));
    if (count <= 0)
        return Event::needMore;
    data = m_pos == 0 && count == m_input.size() ? m_input : m_input.sliced(m_pos, count);
    m_pos += count;
    m_received += count;
    if (bounded) {
        m_left -= count;
        if (m_left == 0)
            m_state = whenComplete;
    }
    return Event::data;
}

// Steps the state machine until there is something to report. Callers repeat it until needMore,
// done or failed, because one append() can hold a head, several pieces of data and the end. An
// answer without a body gives head first and done on the following call.
ApiHttpWireResponseReader::Event ApiHttpWireResponseReader::next(QByteArray &data)
{
    data.clear();
    for (;;) {
        QByteArrayView line;
        switch (m_state) {
        case State::statusLine:
        case State::headers:
        case State::trailers: {
            const Line got = takeLine(line, m_state == State::trailers);
            if (got == Line::incomplete)
                return Event::needMore;
            if (m_state == State::statusLine) {
                if (got == Line::bad || !readStatusLine(line))
                    return fail(u"malformed response head: status line "_s + quoted(line));
                m_state = State::headers;
            } else if (m_state == State::headers) {
                if (got == Line::bad)
                    return fail(u"malformed response head: a header line too long or with a bare CR"_s);
                if (line.isEmpty()) {
                    const Event end = endOfHead();
                    if (end != Event::needMore)
                        return end;
                } else if (!readHeaderLine(line, false))
                    return fail(u"malformed response head: header line "_s + quoted(line));
            } else {
                if (got == Line::bad)
                    return fail(u"malformed chunked body: a trailer line too long or without CRLF"_s);
                if (line.isEmpty()) {
                    m_state = State::done;
                    return Event::done;
                }
                if (!readHeaderLine(line, true))
                    return fail(u"malformed chunked body: trailer line "_s + quoted(line));
            }
            break;
        }
        case State::chunkSize: {
            const Line got = takeLine(line, true);
            if (got == Line::incomplete)
                return Event::needMore;
            if (got == Line::bad)
                return fail(u"malformed chunked body: a chunk size line too long or without CRLF"_s);
            if (readChunkSize(line) == Event::failed)
                return Event::failed;
            break;
        }
        case State::chunkData: return takeBody(data, State::chunkDataEnd);
        case State::chunkDataEnd: {
            // The CRLF after the data is not counted in the chunk size; it is waited for as a
            // pair, since a read may end between the two.
            if (m_input.size() - m_pos < 2)
                return Event::needMore;
            if (m_input.at(m_pos) != '\r' || m_input.at(m_pos + 1) != '\n')
                return fail(u"malformed chunked body: the chunk data runs on past its size"_s);
            m_pos += 2;
            m_state = State::chunkSize;
            break;
        }
        case State::length: return takeBody(data, State::done);
        case State::untilClose: return takeBody(data, State::untilClose);
        case State::done: return Event::done;
        case State::failed: return Event::failed;
        }
    }
}

// Tells the reader that no more bytes will come and turns the state into a verdict. A body that
// runs until the close becomes complete, while one with a length or in chunks was cut short.
// m_closedBeforeAnswer is set when not one byte came, the only case in which socketFailed()
// considers a second try.
ApiHttpWireResponseReader::Event ApiHttpWireResponseReader::closed()
{
    switch (m_state) {
    case State::statusLine:
    case State::headers:
        m_closedBeforeAnswer = !m_anyByte;
        return fail(m_anyByte ? u"The connection closed inside the response head"_s
                              : u"The connection closed before the answer"_s);
    case State::length:
        return fail(u"The connection closed early: the response body ended after "_s + QString::number(m_received)
                    + u" of "_s + QString::number(m_announced) + u" bytes"_s);
    case State::chunkSize:
    case State::chunkData:
    case State::chunkDataEnd:
    case State::trailers:
        return fail(u"The connection closed early: the chunked body ended after "_s + QString::number(m_received)
                    + u" bytes, before its last chunk"_s);
    case State::untilClose: m_state = State::done; return Event::done;
    case State::done: return Event::done;
    case State::failed: break;
    }
    return Event::failed;
}

// A connection to one origin; the pool keeps it between requests.
class ApiHttpWireCall::Connection final : public QObject {
public:
    Connection(QString key, QTcpSocket *socket)
        : m_key(std::move(key))
        , m_socket(socket)
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(tls() ? kWireTlsReadBufferBytes : kWirePlainReadBufferBytes);
    }

    const QString &key() const { return m_key; }
    QTcpSocket *socket() const { return m_socket; }
    QSslSocket *tls() const { return qobject_cast<QSslSocket *>(m_socket); }
    std::chrono::milliseconds idleSince() const { return m_idleSince; }
    void setIdleSince(std::chrono::milliseconds since) { m_idleSince = since; }

    // A server may close an idle connection at any time; one that did (or
    // sent anything unasked) is never used again. Over TLS a record waiting
    // unread is a record of the protocol's own (a session ticket) or the
    // close_notify of a server that closed it, and only reading it would
    // tell: `strict` (for a request that must not reach a server twice)
    // takes no such connection. The peek does not wait.
    bool isStillOpen(bool strict) const
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0)
            return false;
        const qintptr descriptor = m_socket->socketDescriptor();
        if (descriptor < 0)
            return true;
        char byte = 0;
        const ssize_t peeked = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0)
            return false;
        if (peeked > 0)
            return tls() != nullptr && !strict;
        // Having nothing to read right now is the normal idle case; other errors count as closed.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }

private:
    QString m_key;
    QTcpSocket *m_socket;
    std::chrono::milliseconds m_idleSince {0}; // monotonic
};

// Where a request's bytes go: the origin, straight or through a proxy.
struct ApiHttpWireCall::Route {
    QString key;
    bool tls = false;
    QString host;
    quint16 port = 0;
    QNetworkProxy socketProxy = QNetworkProxy(QNetworkProxy::NoProxy);
    bool absoluteForm = false; // plain http through an HTTP proxy
    QByteArray proxyAuthorization;
};

inline namespace api_http_wire_internal {

using WireRoute = ApiHttpWireCall::Route;

// Asks the proxy factory and uses its first answer. Plain http through an HTTP proxy connects to
// the proxy itself and sends the full URL, so host and port become the proxy's and the socket gets
// no proxy. For https through one, or for SOCKS5, the socket makes the tunnel, and host and port
// stay the origin's. The key is built from the URL either way, so two origins behind one proxy do
// not share connections.
WireRoute routeOf(const QUrl &url)
{
    WireRoute route;
    route.tls = url.scheme() == u"https"_s;
    route.host = url.host();
    route.port = quint16(url.port(route.tls ? 443 : 80));
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const QNetworkProxy proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    QString via = u"direct"_s;
    if (proxy.type() == QNetworkProxy::HttpProxy && !route.tls) {
        route.absoluteForm = true;
        route.host = proxy.hostName();
        route.port = proxy.port();
        if (!proxy.user().isEmpty())
            route.proxyAuthorization = "Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64();
        via = u"http-proxy "_s + proxy.hostName() + u':' + QString::number(proxy.port()) + u' ' + proxy.user();
    } else if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy) {
        route.socketProxy = proxy;
        via = QString::number(int(proxy.type())) + u' ' + proxy.hostName() + u':' + QString::number(proxy.port()) + u' '
            + proxy.user();
    }
    route.key = url.scheme() + u"://"_s + url.host() + u':' + QString::number(url.port(route.tls ? 443 : 80))
        + u" via "_s + via;
    return route;
}

// The idle and busy connections per route, and the calls that wait for one.
class WirePool final {
public:
    static WirePool &instance()
    {
        // Never deleted, so a call destroyed late in the shutdown can still hand its connection
        // back.
        static WirePool *const pool = new WirePool;
        return *pool;
    }

    // Gives the call a connection at once or queues it. Idle ones are tried starting with the most
    // recently used; those that no longer look open are closed on the way. A repeated request sets
    // fresh to pass them by. The busy count rises before attach(), which may run handlers that
    // come back to the pool. With 6 busy the call waits until a release() serves it.
    void acquire(ApiHttpWireCall *call, const WireRoute &route, bool fresh)
    {
        dropExpired();
        Origin &origin = m_origins[route.key];
        if (!fresh) {
            while (!origin.idle.empty()) {
                ApiHttpWireCall::Connection *idle = origin.idle.back();
                origin.idle.pop_back();
                // The idle handlers go first; otherwise the first bytes of the answer would make
                // them close the connection.
                idle->socket()->disconnect(&m_context);
                if (idle->isStillOpen(!call->maySendTwice())) {
                    ++origin.busy;
                    call->attach(idle, true);
                    return;
                }
                close(idle);
            }
        }
        if (origin.busy >= kWireMaxBusyPerOrigin) {
            origin.waiting.push_back({call, route, fresh});
            return;
        }
        ++origin.busy;
        call->attach(open(route), false);
    }

    void forget(ApiHttpWireCall *call)
    {
        for (auto &[key, origin] : m_origins)
            std::erase_if(origin.waiting, [call](const Waiting &waiting) { return waiting.call == call; });
    }

    // A call is done with its connection: kept when `reusable`, else closed.
    void release(ApiHttpWireCall::Connection *connection, bool reusable)
    {
        dropExpired();
        Origin &origin = m_origins[connection->key()];
        // The slot is freed before the waiting calls are served, so one of them can take this very
        // connection from the idle list.
        --origin.busy;
        if (reusable && connection->isStillOpen(false)) {
            keepIdle(origin, connection);
        } else {
            close(connection);
        }
        serveWaiting(origin);
    }

private:
    struct Waiting {
        QPointer<ApiHttpWireCall> call;
        WireRoute route;
        bool fresh = false;
    };
    struct Origin {
        std::vector<ApiHttpWireCall::Connection *> idle;
        std::deque<Waiting> waiting;
        int busy = 0;
    };

    static ApiHttpWireCall::Connection *open(const WireRoute &route)
    {
        QTcpSocket *socket = route.tls ? new QSslSocket : new QTcpSocket;
        // The route already asked the proxy factory; the socket must not ask again.
        socket->setProxy(route.socketProxy);
        auto *connection = new ApiHttpWireCall::Connection(route.key, socket);
        if (auto *tls = connection->tls()) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
            tls->setSslConfiguration(configuration);
            tls->connectToHostEncrypted(route.host, route.port);
        } else {
            socket->connectToHost(route.host, route.port);
        }
        return connection;
    }

    static void close(ApiHttpWireCall::Connection *connection)
    {
        // Signals are cut before abort(), which would otherwise report the disconnect to the drop
        // handler; deletion is deferred because this can run inside one of the socket's own
        // signals.
        connection->socket()->disconnect();
        connection->socket()->abort();
        connection->deleteLater();
    }

    void keepIdle(Origin &origin, ApiHttpWireCall::Connection *connection)
    {
        connection->setIdleSince(Clock::current().monotonic());
        origin.idle.push_back(connection);
        const auto drop = [this, connection] {
            for (auto &[key, each] : m_origins) {
                if (std::erase(each.idle, connection) > 0) {
                    close(connection);
                    return;
                }
            }
        };
        QTcpSocket *socket = connection->socket();
        QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, drop);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &m_context, drop);
        // Bytes nobody asked for: the connection is out of step.
        QObject::connect(socket, &QIODevice::readyRead, &m_context, drop);
    }

    // Idle connections go after a while, looked at whenever a request comes
    // or goes: no timer of their own runs on the clock.
    void dropExpired()
    {
        const std::chrono::milliseconds now = Clock::current().monotonic();
        for (auto &[key, origin] : m_origins) {
            std::erase_if(origin.idle, [now](ApiHttpWireCall::Connection *connection) {
                // Idle since 10000 ms, a connection stays at 39999 and goes at 40000. One stamped
                // later than the clock now reads goes too, since its age cannot be told.
                if (now - connection->idleSince() < kWireIdleLifetime && now >= connection->idleSince())
                    return false;
                close(connection);
                return true;
            });
        }
    }

    void serveWaiting(Origin &origin)
    {
        while (!origin.waiting.empty() && origin.busy < kWireMaxBusyPerOrigin) {
            // The entry leaves the queue before acquire() runs, as that calls into the waiting
            // call and its handlers. A call destroyed meanwhile leaves a null pointer, and its
            // turn passes on.
            Waiting next = std::move(origin.waiting.front());
            origin.waiting.pop_front();
            if (next.call)
                acquire(next.call, next.route, next.fresh);
        }
    }

    // A map: an origin stays where it is while calls are handed connections.
    std::map<QString, Origin> m_origins;
    QObject m_context; // the receiver of the idle connections' signals
};

ApiHttpWireError socketError(const QAbstractSocket &socket)
{
    switch (socket.error()) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return {ApiHttpWireError::Kind::certificate, u"The connection failed (badCertificate)"_s, socket.errorString()};
    case QAbstractSocket::UnknownSocketError:
        return {ApiHttpWireError::Kind::unknown, u"The connection failed (unknown)"_s, socket.errorString()};
    default:
        return {ApiHttpWireError::Kind::connection, u"The connection failed (connectionError)"_s, socket.errorString()};
    }
}

// These headers describe the connection and the framing, which requestHeadOf() settles itself. A
// caller's own are left out without notice, since a second Content-Length that differs would make
// the server misjudge where the request ends.
bool isFramingHeader(QByteArrayView name)
{
    for (const char *own : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive"}) {
        if (name.compare(QByteArrayView(own), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray requestHeadOf(const ApiHttpWireCall::Request &request, const WireRoute &route)
{
    const QUrl &url = request.url;
    const bool tls = url.scheme() == u"https"_s;
    QByteArray target = route.absoluteForm
        ? url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // An empty path still needs its slash: a URL with nothing but the query a=1 asks for "/?a=1".
    if (!target.startsWith('/') && !route.absoluteForm)
        target.prepend('/');
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // A colon inside the host means an IPv6 literal, which needs brackets to keep it apart from
    // the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(tls ? 443 : 80);
    if (port != (tls ? 443 : 80))
        host += ':' + QByteArray::number(port);

    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : request.headers) {
        if (!isFramingHeader(name))
            head += name + ": " + value + "\r\n";
    }
    const QByteArrayView method = request.method;
    // An empty POST, PUT or PATCH announces length 0, so the server need not guess whether a body
    // follows; an empty GET sends no length.
    if (!request.body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
        head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    if (!route.proxyAuthorization.isEmpty())
        head += "Proxy-Authorization: " + route.proxyAuthorization + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    return head;
}

} // namespace api_http_wire_internal

ApiHttpWireCall::ApiHttpWireCall(Request request, Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_handlers(std::move(handlers))
{
}

ApiHttpWireCall::~ApiHttpWireCall()
{
    abort();
}

// Returns the reason a request cannot be sent, or an empty text. start() does not check again, and
// the head is built from names and values as they are, so this has to come first.
QString ApiHttpWireCall::invalidRequest(const Request &request)
{
    if (!http::isToken(request.method))
        return u"The request method "_s + quoted(request.method) + u" is not a token"_s;
    for (const auto &[name, value] : request.headers) {
        if (!http::isToken(name))
            return u"The request header name "_s + quoted(name) + u" is not a token"_s;
        if (!isFieldValue(value))
            return u"The request header "_s + QString::fromLatin1(name) + u" holds a line break or control character"_s;
    }
    return {};
}

bool ApiHttpWireCall::isIdempotent(QByteArrayView method)
{
    for (const char *safe : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
        if (method == QByteArrayView(safe))
            return true;
    }
    return false;
}

void ApiHttpWireCall::start()
{
    m_route = std::make_unique<Route>(routeOf(m_request.url));
    m_head = requestHeadOf(m_request, *m_route);
    // Set before acquire(), which can attach an idle connection at once and clear it. The head
    // must be ready by then too, as attach() measures it.
    m_waiting = true;
    WirePool::instance().acquire(this, *m_route, false);
}

// Ends the call without telling the finished handler. A waiting call is taken out of the queue;
// one with a connection closes it, since an exchange broken off halfway leaves bytes the next
// request would misread. Run from the destructor it still finds its queue entry, because a
// QPointer is cleared only when the QObject part goes.
void ApiHttpWireCall::abort()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_waiting)
        WirePool::instance().forget(this);
    release(false);
}

void ApiHttpWireCall::release(bool reusable)
{
    // The pointer is cleared first and the signals are cut, so closing the socket does not come
    // back as socketFailed().
    if (Connection *connection = std::exchange(m_connection, nullptr)) {
        connection->socket()->disconnect(this);
        WirePool::instance().release(connection, reusable);
    }
}

// Starts one attempt on the given connection. The counters and the reader begin anew, because a
// retry comes through here a second time. A new connection continues in connected() once TCP, or
// for TLS the handshake, is done; a reused one goes there directly and skips the connecting
// handler.
void ApiHttpWireCall::attach(Connection *connection, bool reused)
{
    m_waiting = false;
    m_connection = connection;
    m_reader.emplace(m_request.method == "HEAD");
    m_sentAll = false;
    m_queued = 0;
    m_bodyReported = 0;
    m_total = m_head.size() + m_request.body.size();
    QTcpSocket *socket = connection->socket();
    connect(socket, &QIODevice::readyRead, this, &ApiHttpWireCall::readAnswer);
    connect(socket, &QIODevice::bytesWritten, this, &ApiHttpWireCall::writeMore);
    connect(socket, &QAbstractSocket::errorOccurred, this, &ApiHttpWireCall::socketFailed);
    connect(socket, &QAbstractSocket::disconnected, this, &ApiHttpWireCall::socketFailed);
    if (QSslSocket *tls = connection->tls()) {
        connect(tls, &QSslSocket::encrypted, this, &ApiHttpWireCall::connected);
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &ApiHttpWireCall::writeMore);
    } else {
        connect(socket, &QAbstractSocket::connected, this, &ApiHttpWireCall::connected);
    }
    if (reused) {
        connected();
        return;
    }
    if (m_handlers.connecting)
        m_handlers.connecting();
}

void ApiHttpWireCall::connected()
{
    // m_queued stays 0 until the head is written, so it keeps the head from going out twice, and
    // socketFailed() reads 0 as not yet connected.
    if (m_stopped || !m_connection || m_queued > 0)
        return;
    if (m_handlers.sending)
        m_handlers.sending();
    if (m_stopped)
        return;
    m_connection->socket()->write(m_head);
    m_queued = m_head.size();
    writeMore();
}

// Tops up the socket's queue and reports progress whenever bytes leave. m_queued counts head and
// body together. With a 100 byte head and a 300 KiB body of which nothing has left yet, four
// pieces of 64 KiB go in; the fourth lifts the queue past 256 KiB, and the last 44 KiB wait for a
// later call.
void ApiHttpWireCall::writeMore()
{
    if (m_stopped || !m_connection || m_queued == 0)
        return;
    QTcpSocket *socket = m_connection->socket();
    const qint64 headSize = m_head.size();
    while (m_queued < m_total && socket->bytesToWrite() < kWireQueuedBytes) {
        const qint64 count = std::min(kWirePieceBytes, m_total - m_queued);
        socket->write(m_request.body.constData() + (m_queued - headSize), count);
        m_queued += count;
    }
    const QSslSocket *tls = m_connection->tls();
    // Over TLS bytes wait twice, plain and encrypted. With 262244 queued, 65536 pending and a 100
    // byte head, 196608 bytes of the body are out. While the head itself is pending the difference
    // can be negative and counts as 0.
    const qint64 pending = socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    const qint64 bodyOut = std::max<qint64>(0, m_queued - pending - headSize);
    if (bodyOut > m_bodyReported) {
        m_bodyReported = bodyOut;
        if (m_handlers.bodySent)
            m_handlers.bodySent(bodyOut, m_request.body.size());
        if (m_stopped)
            return;
    }
    if (!m_sentAll && m_queued == m_total && pending == 0) {
        m_sentAll = true;
        if (m_handlers.sent)
            m_handlers.sent();
    }
}

// Moves what the socket holds into the reader and passes its events to the handlers until it needs
// more. A handler may abort the call, hence the check after each event, but must not delete it, as
// members are read right afterwards.
void ApiHttpWireCall::readAnswer()
{
    if (m_stopped || !m_connection)
        return;
    m_reader->append(m_connection->socket()->readAll());
    QByteArray data;
    for (;;) {
        switch (m_reader->next(data)) {
        case ApiHttpWireResponseReader::Event::needMore: return;
        case ApiHttpWireResponseReader::Event::head:
            if (m_handlers.head)
                m_handlers.head(m_reader->head());
            break;
        case ApiHttpWireResponseReader::Event::data:
            if (m_handlers.data)
                m_handlers.data(data);
            break;
        case ApiHttpWireResponseReader::Event::done: finish(std::nullopt); return;
        case ApiHttpWireResponseReader::Event::failed:
            finish(ApiHttpWireError {ApiHttpWireError::Kind::connection, m_reader->failure(), {}});
            return;
        }
        if (m_stopped)
            return;
    }
}

// Serves both the error and the disconnect signal; whichever comes first ends or restarts the
// call, and the other finds it stopped or its signals cut. Before the head went out it is a
// failure to connect; later the reader judges whether the answer was complete.
void ApiHttpWireCall::socketFailed()
{
    if (m_stopped || !m_connection)
        return;
    QTcpSocket *socket = m_connection->socket();
    // Not yet connected: refused, unknown host, proxy or TLS handshake.
    if (m_queued == 0) {
        finish(socketError(*socket));
        return;
    }
    // What arrived before the close is read first.
    if (socket->bytesAvailable() > 0) {
        readAnswer();
        if (m_stopped)
            return;
    }
    if (m_reader->closed() == ApiHttpWireResponseReader::Event::done) {
        finish(std::nullopt);
        return;
    }
    const QString cause = socket->errorString();
    // Part of an answer came, so the server took up the request; it is not repeated, whatever the
    // method.
    if (!m_reader->closedBeforeAnswer()) {
        finish(ApiHttpWireError {ApiHttpWireError::Kind::connection, m_reader->failure(), cause});
        return;
    }
    if (!isIdempotent(m_request.method)) {
        finish(ApiHttpWireError {ApiHttpWireError::Kind::connection,
                                 u"The connection closed before the answer; the request is not sent again"_s, cause});
        return;
    }
    if (m_retried) {
        finish(ApiHttpWireError {ApiHttpWireError::Kind::connection, m_reader->failure(), cause});
        return;
    }
    // Nothing of the answer came (a kept connection the server had closed,
    // say): a request that may reach the server twice goes once more, on a
    // connection of its own.
    m_retried = true;
    // The old slot is freed first, since the new connection counts against the same limit of 6 and
    // may have to wait its turn.
    release(false);
    m_waiting = true;
    WirePool::instance().acquire(this, *m_route, true);
}

// Ends the call once, with an error or none. The connection goes back before the handler runs, so
// a request started from there may pick it up, and an abort() in the handler does nothing any
// more.
void ApiHttpWireCall::finish(std::optional<ApiHttpWireError> error)
{
    if (m_stopped)
        return;
    m_stopped = true;
    // An answer that came before all of the request was out leaves the connection out of step.
    release(!error && m_sentAll && m_reader && m_reader->keepsConnection());
    if (m_handlers.finished)
        m_handlers.finished(error);
}

} // namespace nolk
