#include "app/network/http/api_http_manager.h"
#include "app/network/http/api_http_transport.h"
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "tests/integration/network/fixed_proxy_source.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network/hostile_http_server.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <memory>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using ::testing::HasSubstr;

// A redirect with `status` to `url`, without a body.
HostileStep redirectTo(int status, const QUrl &url)
{
    return HostileStep::write("HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + url.toEncoded()
                              + "\r\nContent-Length: 0\r\n\r\n");
}

class ApiHttpHostileServerTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders();
        ASSERT_TRUE(server.listen());
    }

    void TearDown() override
    {
        ApiHttpTransport::setMaxBodyBytesForTesting(m_defaultBound);
        resetSystemProxyForTesting();
        NetworkTestFixture::TearDown();
    }

    void useServer(ApiHttpConfig config)
    {
        config.baseUrl = server.url(QString()).toString();
        ApiHttpManager::instance().init(config);
    }

    HostileHttpServer server;

private:
    const qint64 m_defaultBound = ApiHttpTransport::maxBodyBytes();
};

// A server that reads the request and never answers: the wait for the head
// is on the receive limit from the moment the request is out, for requests
// without a body and with one, whatever the connect limit.
TEST_F(ApiHttpHostileServerTest, ARequestWaitsForItsHeadOnTheReceiveLimit)
{
    server.setScript({HostileStep::stall()});
    ApiHttpManager &http = ApiHttpManager::instance();
    const struct {
        const char *name;
        std::chrono::milliseconds receiveLimit;
        std::function<QCoro::Task<ApiHttpResult>()> send;
        std::chrono::milliseconds endsAt;
    } cases[] = {
        {"GET, 3 s receive limit", 3s, [&] { return http.get(u"/public/ping"_s); }, 3s},
        {"GET, 60 s receive limit", 60s, [&] { return http.get(u"/public/ping"_s); }, 60s},
        {"POST with a body, 3 s receive limit", 3s,
         [&] {
             return http.post(u"/public/ping"_s, {.data = QJsonObject {{u"n"_s, 1}}});
         },
         3s},
        {"PUT without a body, 3 s receive limit", 3s, [&] { return http.put(u"/public/ping"_s, {}); }, 3s},
        {"POST without a body, 3 s receive limit", 3s, [&] { return http.post(u"/public/ping"_s); }, 3s},
        {"PATCH without a body, 3 s receive limit", 3s, [&] { return http.request(u"/public/ping"_s, u"PATCH"_s); },
         3s},
        {"the push stream (its own 120 s)", 3s, [&] { return http.getStream(ApiHttpCancelToken::create()); }, 120s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useServer({.connectTimeout = 30000, .sendTimeout = 20000, .receiveTimeout = int(c.receiveLimit.count())});
        const int before = server.requestCount();
        ScopedFakeClock clock;
        const auto pending = startTask(c.send());
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == before + 1; }));
        // Qt tells the transport that the request is out from its own thread,
        // possibly after the server has read it: wait for the limit to be armed.
        const auto armed = [&] {
            const std::vector<std::chrono::milliseconds> left = clock->remainingTimes();
            return std::find(left.begin(), left.end(), c.endsAt) != left.end();
        };
        EXPECT_TRUE(waitUntil(armed, 5s)) << "the wait for the head is not on the receive limit";
        clock->advance(c.endsAt - 1ms);
        EXPECT_FALSE(pending->has_value()) << "neither the connect (30 s) nor the send limit (20 s) applies";
        clock->advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
        const ApiHttpResult &result = **pending;
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error().kind, ApiHttpErrorKind::receiveTimeout) << result.error().describe().toStdString();
        EXPECT_THAT(result.error().message.toStdString(), HasSubstr(std::to_string(c.endsAt.count()) + " ms"));
    }
}

// A body past the size bound fails with a clear error, whether announced or
// not, for every kind held in memory.
TEST_F(ApiHttpHostileServerTest, ABodyOverTheSizeBoundFails)
{
    constexpr qint64 kBound = 1024 * 1024;
    const QByteArray piece(64 * 1024, 'j');
    const qint64 pieces = 4 * kBound / piece.size();
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    const struct {
        const char *name;
        std::vector<HostileStep> script;
    } bodies[] = {
        {"chunked",
         {HostileStep::write(HostileHttpServer::chunkedHead("application/json")), HostileStep::repeat(chunk, pieces),
          HostileStep::write("0\r\n\r\n")}},
        {"announced",
         {HostileStep::write(HostileHttpServer::lengthHead(pieces * piece.size(), "application/json")),
          HostileStep::repeat(piece, pieces)}},
    };
    const struct {
        const char *name;
        ApiHttpResponseType type;
    } kinds[] = {{"json", ApiHttpResponseType::json},
                 {"plain", ApiHttpResponseType::plain},
                 {"bytes", ApiHttpResponseType::bytes}};
    useServer({});
    ApiHttpTransport::setMaxBodyBytesForTesting(kBound);
    for (const auto &body : bodies) {
        server.setScript(body.script);
        for (const auto &kind : kinds) {
            ApiHttpOptions options;
            options.responseType = kind.type;
            const auto result = test::waitFor(ApiHttpManager::instance().get(u"/public/big"_s, {.options = options}));
            ASSERT_TRUE(result) << body.name << ", " << kind.name;
            ASSERT_FALSE(result->isSuccess()) << body.name << ", " << kind.name;
            EXPECT_EQ(result->error().kind, ApiHttpErrorKind::unknown) << body.name << ", " << kind.name;
            EXPECT_THAT(result->error().message.toStdString(), HasSubstr("larger than 1048576 bytes"))
                << body.name << ", " << kind.name;
        }
    }
}

// A body shorter than its Content-Length, the server closing the connection,
// is a failed connection, never a success with what arrived: as JSON and as a
// download.
TEST_F(ApiHttpHostileServerTest, ABodyShorterThanItsLengthFails)
{
    server.setScript({HostileStep::write(HostileHttpServer::lengthHead(100, "application/json") + "{\"a\":1}"),
                      HostileStep::close()});
    useServer({});
    const auto json = test::waitFor(ApiHttpManager::instance().get(u"/public/cut"_s));
    ASSERT_TRUE(json);
    ASSERT_FALSE(json->isSuccess()) << json->value().rawBody.toStdString();
    EXPECT_EQ(json->error().kind, ApiHttpErrorKind::connectionError) << json->error().describe().toStdString();
    const QString path = TestEnvironment::root() + u"/cut.bin"_s;
    const auto download = test::waitFor(ApiHttpManager::instance().download(server.url(u"/file"_s).toString(), path));
    ASSERT_TRUE(download);
    ASSERT_FALSE(download->isSuccess()) << QFileInfo(path).size() << " bytes on disk";
    EXPECT_EQ(download->error().kind, ApiHttpErrorKind::connectionError) << download->error().describe().toStdString();
}

// A body that never ends goes to disk as it arrives, not into memory, in the
// file beside the target that a cancellation removes.
TEST_F(ApiHttpHostileServerTest, AnEndlessDownloadIsWrittenAsItArrives)
{
    const QByteArray piece(64 * 1024, 'd');
    server.setScript({HostileStep::write(HostileHttpServer::lengthHead(qint64(1) << 40)), HostileStep::endless(piece)});
    const QString path = TestEnvironment::root() + u"/endless.bin"_s;
    ApiHttpRequest request;
    request.path = server.url(u"/endless"_s).toString();
    request.options.method = u"GET"_s;
    request.options.responseType = ApiHttpResponseType::bytes;
    request.downloadPath = path;
    request.cancelToken = ApiHttpCancelToken::create();
    const auto pending = startTask(ApiHttpTransport::perform(request, ApiHttpConfig {}));
    const auto onDisk = [] {
        qint64 size = 0;
        for (const QFileInfo &file : QDir(TestEnvironment::root()).entryInfoList({u"endless.bin*"_s}, QDir::Files))
            size += file.size();
        return size;
    };
    constexpr qint64 kSeen = 32 * 1024 * 1024;
    ASSERT_TRUE(waitUntil([&] { return onDisk() >= kSeen; }, 30s)) << "on disk: " << onDisk();
    EXPECT_FALSE(pending->has_value());
    EXPECT_FALSE(QFile::exists(path)) << "the target is named only once the body is whole";
    request.cancelToken->cancel();
    ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
    ASSERT_FALSE((*pending)->isSuccess());
    EXPECT_EQ((*pending)->error().kind, ApiHttpErrorKind::cancel);
    EXPECT_EQ(onDisk(), 0);
}

// Chunk framing that is broken or cut before the zero-size chunk fails the
// request and closes the connection, never passes as the end of the body:
// for JSON held in memory and for a download, whose file is reported failed.
TEST_F(ApiHttpHostileServerTest, ABrokenOrCutChunkedBodyFails)
{
    const struct {
        const char *name;
        QByteArray body;
        const char *message;
    } bodies[] = {
        {"a size that is no number", "zz\r\n{\"a\":1}\r\n0\r\n\r\n", "malformed chunked body"},
        {"a negative size", "-5\r\n{\"a\":1}\r\n0\r\n\r\n", "malformed chunked body"},
        {"a size of 20 hex digits", "00000000000000000007\r\n{\"a\":1}\r\n0\r\n\r\n", "malformed chunked body"},
        {"data running into the next size line", "3\r\n{\"a\":1}\r\n0\r\n\r\n", "malformed chunked body"},
        {"no CRLF after the data", "7\r\n{\"a\":1}0\r\n\r\n", "malformed chunked body"},
        {"a size line without its CRLF", "7\n{\"a\":1}\r\n0\r\n\r\n", "malformed chunked body"},
        // The server closes the connection after these.
        {"cut before the last chunk", "7\r\n{\"a\":1}\r\n", "closed early"},
        {"cut inside a chunk", "20\r\n{\"a\":1}", "closed early"},
    };
    useServer({});
    for (const auto &body : bodies) {
        SCOPED_TRACE(body.name);
        const bool cut = std::string_view(body.message) == "closed early";
        std::vector<HostileStep> script {
            HostileStep::write(HostileHttpServer::chunkedHead("application/json") + body.body)};
        if (cut)
            script.push_back(HostileStep::close());
        server.setScript(script);
        const auto json = test::waitFor(ApiHttpManager::instance().get(u"/public/chunks"_s));
        ASSERT_TRUE(json);
        ASSERT_FALSE(json->isSuccess()) << json->value().rawBody.toStdString();
        EXPECT_EQ(json->error().kind, ApiHttpErrorKind::connectionError);
        EXPECT_THAT(json->error().message.toStdString(), HasSubstr(body.message));
        EXPECT_FALSE(json->error().response);

        // A failed download leaves the target as it was: absent, or the previous file.
        for (const bool previous : {false, true}) {
            const QString path = TestEnvironment::root() + u"/chunks.bin"_s;
            QFile::remove(path);
            if (previous)
                writeBytes(path, "previous");
            const auto download
                = test::waitFor(ApiHttpManager::instance().download(server.url(u"/file"_s).toString(), path));
            ASSERT_TRUE(download);
            ASSERT_FALSE(download->isSuccess()) << QFileInfo(path).size() << " bytes on disk";
            EXPECT_EQ(download->error().kind, ApiHttpErrorKind::connectionError);
            EXPECT_THAT(download->error().message.toStdString(), HasSubstr(body.message));
            EXPECT_EQ(QFile::exists(path), previous);
            if (previous) {
                EXPECT_EQ(readBytes(path), "previous");
            }
            EXPECT_EQ(QDir(TestEnvironment::root()).entryList({u"chunks.bin*"_s}, QDir::Files | QDir::Hidden),
                      previous ? QStringList {u"chunks.bin"_s} : QStringList {})
                << "nothing of the failed body is left";
        }
    }
    EXPECT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }))
        << "the client closed every connection whose framing broke";
}

// Chunk extensions and trailers are read past; the chunks make the body, and
// the connection serves the next request.
TEST_F(ApiHttpHostileServerTest, AChunkedBodyWithExtensionsAndTrailersArrivesWhole)
{
    server.setScript({HostileStep::write(HostileHttpServer::chunkedHead("application/json")
                                         + "4;name=value\r\n{\"a\"\r\n3 ; bare\r\n:1}\r\n0;last\r\n"
                                           "X-Checksum: abc\r\nX-Other: 1\r\n\r\n")});
    useServer({});
    const auto json = test::waitFor(ApiHttpManager::instance().get(u"/public/chunks"_s));
    ASSERT_TRUE(json);
    ASSERT_TRUE(json->isSuccess()) << json->error().describe().toStdString();
    EXPECT_EQ(json->value().rawBody, "{\"a\":1}");
    EXPECT_EQ(json->value().data.toObject().value(u"a"_s).toInt(), 1);

    const QString path = TestEnvironment::root() + u"/chunks.bin"_s;
    const auto download = test::waitFor(ApiHttpManager::instance().download(server.url(u"/file"_s).toString(), path));
    ASSERT_TRUE(download);
    ASSERT_TRUE(download->isSuccess()) << download->error().describe().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{\"a\":1}");
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.connectionCount(), 1) << "the second request went over the kept connection";
}

// A connection that closes before any byte of the answer: a POST (on a new
// connection or a kept one) fails and reaches the server once; a GET on a
// kept connection that the server closed goes once more on a new one.
TEST_F(ApiHttpHostileServerTest, AConnectionClosedBeforeTheAnswerIsRetriedOnlyForAnIdempotentRequest)
{
    const QByteArray answer = HostileHttpServer::lengthHead(7, "application/json") + "{\"a\":1}";
    const struct {
        const char *name;
        bool warm; // a GET first, answered on the connection the server then closes
        QByteArray method;
        bool succeeds;
        int requests; // what the server saw of the request itself
        int connections;
    } cases[] = {
        {"POST on a new connection", false, "POST", false, 1, 1},
        {"POST on a kept connection", true, "POST", false, 1, 1},
        {"PATCH on a kept connection", true, "PATCH", false, 1, 1},
        {"GET on a kept connection", true, "GET", true, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer own;
        ASSERT_TRUE(own.listen());
        if (c.warm) {
            own.setScript({HostileStep::write(answer)});
            own.setLaterScript({HostileStep::close()});
        } else {
            own.setScript({HostileStep::close()});
        }
        ApiHttpRequest request;
        request.path = own.url(u"/public/once"_s).toString();
        if (c.warm) {
            request.options.method = u"GET"_s;
            const auto warm = test::waitFor(ApiHttpTransport::perform(request, ApiHttpConfig {}));
            ASSERT_TRUE(warm && warm->isSuccess());
        }
        const int before = own.requestCount();
        request.options.method = QString::fromLatin1(c.method);
        const auto result = test::waitFor(ApiHttpTransport::perform(request, ApiHttpConfig {}));
        ASSERT_TRUE(result);
        EXPECT_EQ(own.requestCount() - before, c.requests);
        EXPECT_EQ(own.connectionCount(), c.connections);
        for (const QByteArray &line : own.requestLines().mid(before))
            EXPECT_TRUE(line.startsWith(QByteArray(c.method + ' '))) << line.toStdString();
        if (c.succeeds) {
            ASSERT_TRUE(result->isSuccess()) << result->error().describe().toStdString();
            EXPECT_EQ(result->value().rawBody, "{\"a\":1}");
        } else {
            ASSERT_FALSE(result->isSuccess());
            EXPECT_EQ(result->error().kind, ApiHttpErrorKind::connectionError);
            EXPECT_THAT(result->error().message.toStdString(), HasSubstr("not sent again"));
        }
    }
}

// Redirects: 301, 302 and 303 fetch the target with a GET, 307 and 308 repeat
// the method; a loop ends after 20 redirects; a client that follows none gets
// the redirect as an answer.
TEST_F(ApiHttpHostileServerTest, RedirectsAreFollowedAsTheStatusSays)
{
    HostileHttpServer target;
    ASSERT_TRUE(target.listen());
    target.setScript({HostileStep::write(HostileHttpServer::lengthHead(7, "application/json") + "{\"a\":1}")});
    const struct {
        const char *name;
        int status;
        bool follow;
        const char *method; // what reached the target
        bool loop = false;
    } cases[] = {
        {"301", 301, true, "GET"},
        {"302", 302, true, "GET"},
        {"303", 303, true, "GET"},
        {"307", 307, true, "POST"},
        {"308", 308, true, "POST"},
        {"302, not followed", 302, false, nullptr},
        {"a loop", 302, true, nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.setScript({redirectTo(c.status, c.loop ? server.url(u"/again"_s) : target.url(u"/moved"_s))});
        const int before = server.requestCount();
        const int targetBefore = target.requestCount();
        ApiHttpRequest request;
        request.path = server.url(u"/public/first"_s).toString();
        request.options.method = u"POST"_s;
        request.data = QJsonObject {{u"n"_s, 1}};
        ApiHttpConfig config;
        config.followRedirects = c.follow;
        const auto result = test::waitFor(ApiHttpTransport::perform(request, config));
        ASSERT_TRUE(result);
        if (c.loop) {
            ASSERT_FALSE(result->isSuccess());
            EXPECT_EQ(result->error().kind, ApiHttpErrorKind::connectionError);
            EXPECT_THAT(result->error().cause.toStdString(), HasSubstr("more than 20 redirects"));
            EXPECT_EQ(server.requestCount() - before, 21);
        } else if (!c.follow) {
            ASSERT_FALSE(result->isSuccess());
            EXPECT_EQ(result->error().kind, ApiHttpErrorKind::badResponse);
            ASSERT_TRUE(result->error().response);
            EXPECT_EQ(result->error().response->statusCode, c.status);
            EXPECT_EQ(target.requestCount(), targetBefore);
        } else {
            ASSERT_TRUE(result->isSuccess()) << result->error().describe().toStdString();
            EXPECT_EQ(result->value().rawBody, "{\"a\":1}");
            ASSERT_EQ(target.requestCount(), targetBefore + 1);
            EXPECT_EQ(target.requestLines().last(), QByteArray(c.method) + " /moved HTTP/1.1");
        }
    }
}

// A server that answers a request as soon as its head is in, before its
// body: the rest of the body would go out ahead of the next request, so the
// connection is closed and the next request goes on a new one.
TEST_F(ApiHttpHostileServerTest, AnAnswerThatCameBeforeTheWholeRequestWasSentClosesTheConnection)
{
    QTcpServer early;
    ASSERT_TRUE(early.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&early, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = early.nextPendingConnection()) {
            ++connections;
            socket->setParent(&early);
            // Read no further than a head's worth: the body fills the socket buffers and stalls.
            socket->setReadBufferSize(64 * 1024);
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head] {
                if (head->contains("\r\n\r\n"))
                    return;
                *head += socket->readAll();
                if (head->contains("\r\n\r\n"))
                    socket->write(HostileHttpServer::lengthHead(7, "application/json") + "{\"a\":1}");
            });
        }
    });
    const QString url = u"http://127.0.0.1:"_s + QString::number(early.serverPort());
    ApiHttpConfig config;
    config.sendTimeout = 5000;
    config.receiveTimeout = 5000;
    ApiHttpRequest upload;
    upload.path = url + u"/public/upload"_s;
    upload.options.method = u"POST"_s;
    // Far more than the socket buffers on both ends hold.
    upload.data = QJsonObject {{u"blob"_s, QString(32 * 1024 * 1024, u'x')}};
    const auto answered = test::waitFor(ApiHttpTransport::perform(upload, config));
    ASSERT_TRUE(answered);
    ASSERT_TRUE(answered->isSuccess()) << answered->error().describe().toStdString();
    EXPECT_EQ(answered->value().rawBody, "{\"a\":1}");

    ApiHttpRequest next;
    next.path = url + u"/public/next"_s;
    const auto again = test::waitFor(ApiHttpTransport::perform(next, config));
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->isSuccess()) << again->error().describe().toStdString();
    EXPECT_EQ(connections, 2) << "the first connection is not used again";
}

// Six connections to an origin are busy at most; a seventh request waits for
// one on its connect limit, not without a bound, while the six go on waiting
// for their answers on the receive limit.
TEST_F(ApiHttpHostileServerTest, ARequestQueuedBehindSixStalledOnesEndsOnItsConnectLimit)
{
    server.setScript({HostileStep::stall()});
    ApiHttpConfig config;
    config.connectTimeout = 10000;
    config.receiveTimeout = 60000;
    ScopedFakeClock clock;
    std::vector<std::shared_ptr<std::optional<ApiHttpResult>>> pending;
    for (int i = 0; i < 7; ++i) {
        ApiHttpRequest request;
        request.path = server.url(u"/public/stalled/"_s + QString::number(i)).toString();
        pending.push_back(startTask(ApiHttpTransport::perform(request, config)));
    }
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 6; }));
    clock->advance(10s);
    ASSERT_TRUE(waitUntil([&] { return pending.back()->has_value(); })) << "the seventh request waits for ever";
    ASSERT_FALSE((*pending.back())->isSuccess());
    EXPECT_EQ((*pending.back())->error().kind, ApiHttpErrorKind::connectionTimeout);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(pending[i]->has_value()) << i;
    EXPECT_EQ(server.connectionCount(), 6);
    clock->advance(50s);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(waitUntil([&] { return pending[i]->has_value(); })) << i;
        EXPECT_EQ((*pending[i])->error().kind, ApiHttpErrorKind::receiveTimeout) << i;
    }
    EXPECT_EQ(server.requestCount(), 6) << "the seventh was never sent";
}

// A redirect to another origin (scheme, host or port) leaves the session's
// headers behind; one within the origin keeps them.
TEST_F(ApiHttpHostileServerTest, ARedirectToAnotherOriginDropsTheSessionHeaders)
{
    HostileHttpServer other;
    ASSERT_TRUE(other.listen());
    const QByteArray answer = HostileHttpServer::lengthHead(7, "application/json") + "{\"a\":1}";
    other.setScript({HostileStep::write(answer)});
    const struct {
        const char *name;
        int status;
        bool sameOrigin;
    } cases[] = {
        {"302 to another port", 302, false},
        {"307 to another port", 307, false},
        {"302 within the origin", 302, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer &target = c.sameOrigin ? server : other;
        server.queueScript({redirectTo(c.status, target.url(u"/moved"_s))});
        server.setScript({HostileStep::write(answer)});
        ApiHttpRequest request;
        request.path = server.url(u"/public/first"_s).toString();
        request.options.method = u"POST"_s;
        request.options.headers.set(u"x-user-token"_s, u"tok-secret"_s);
        request.options.headers.set(u"x-app-user-token"_s, u"app-secret"_s);
        request.options.headers.set(u"Authorization"_s, u"Bearer secret"_s);
        request.options.headers.set(u"x-client-type"_s, u"macos"_s);
        request.data = QJsonObject {{u"n"_s, 1}};
        const auto result = test::waitFor(ApiHttpTransport::perform(request, ApiHttpConfig {}));
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccess()) << result->error().describe().toStdString();
        const QByteArray head = target.requestHeads().last().toLower();
        EXPECT_TRUE(head.contains("/moved ")) << head.toStdString();
        EXPECT_EQ(head.contains("x-user-token: tok-secret"), c.sameOrigin) << head.toStdString();
        EXPECT_EQ(head.contains("x-app-user-token: app-secret"), c.sameOrigin) << head.toStdString();
        EXPECT_EQ(head.contains("authorization: bearer secret"), c.sameOrigin) << head.toStdString();
        EXPECT_TRUE(head.contains("x-client-type: macos")) << head.toStdString();
    }
}

// Plain http through the desktop's HTTP proxy: the proxy gets the request in
// absolute form, and the client never looks the host up; a loopback host is
// reached directly, as Qt's proxy query has it.
TEST_F(ApiHttpHostileServerTest, PlainHttpGoesThroughTheChosenProxy)
{
    auto source = std::make_shared<FixedProxySource>();
    SystemProxyBridge::setSourceForTesting(source);
    HostileHttpServer proxy;
    ASSERT_TRUE(proxy.listen());
    const QByteArray answer = HostileHttpServer::lengthHead(7, "application/json");
    proxy.setScript({HostileStep::write(answer + "{\"p\":1}")});
    server.setScript({HostileStep::write(answer + "{\"d\":1}")});
    source->answer = SystemProxySourceAnswer::of(
        {{u"http"_s,
          QVariantMap {{u"enabled"_s, true}, {u"host"_s, u"127.0.0.1"_s}, {u"port"_s, int(proxy.url().port())}}}});
    ASSERT_TRUE(test::waitFor(refreshSystemProxyHttpOverrides(true)));
    const QUrl named(u"http://nolk-proxied.test:8080/public/via?q=1"_s);
    const struct {
        const char *name;
        QUrl url;
        HostileHttpServer *reached;
        QByteArray requestLine;
        const char *body;
    } cases[] = {
        {"a named host", named, &proxy, "GET http://nolk-proxied.test:8080/public/via?q=1 HTTP/1.1", "{\"p\":1}"},
        {"a loopback host", server.url(u"/public/via?q=1"_s), &server, "GET /public/via?q=1 HTTP/1.1", "{\"d\":1}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = proxy.requestCount() + server.requestCount();
        ApiHttpRequest request;
        request.path = c.url.toString();
        const auto result = test::waitFor(ApiHttpTransport::perform(request, ApiHttpConfig {}));
        ASSERT_TRUE(result && result->isSuccess()) << result->error().describe().toStdString();
        EXPECT_EQ(result->value().rawBody, c.body);
        EXPECT_EQ(proxy.requestCount() + server.requestCount(), before + 1);
        ASSERT_FALSE(c.reached->requestLines().isEmpty());
        EXPECT_EQ(c.reached->requestLines().last(), c.requestLine);
    }
}
} // namespace
} // namespace nolk::test
