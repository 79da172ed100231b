/*
 * Runs the transport directly, with a default config and full addresses, against servers that play
 * raw scripted bytes over TLS or behind a proxy. Each test sets a server's script, sends requests
 * with perform and then reads the server's counters, which show what really reached the wire:
 * connections, finished handshakes, requests and bytes. The tests cover certificates, redirects,
 * reuse and replacement of pooled connections, both kinds of tunnel, and picture downloads that
 * share the pool. Proxies are set for the whole application, so TearDown has to remove them again.
 */
#include "app/network/http/api_http_transport.h"
#include "app/services/media/media_image_loader.h"
#include "tests/support/coro_wait.h"
#include "tests/support/network/hostile_http_server.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/network/test_tls.h"
#include "tests/support/network/tunnel_proxy_server.h"

#include <QtCore/QJsonObject>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QSslConfiguration>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using ::testing::HasSubstr;

// Every request through one proxy, whatever its host.
class OneProxyFactory final : public QNetworkProxyFactory {
public:
    explicit OneProxyFactory(QNetworkProxy proxy)
        : m_proxy(std::move(proxy))
    {
    }
    // Returns one entry and no direct connection to fall back on. A refusing proxy therefore has
    // to fail the request, as the client has no other way to the origin.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override { return {m_proxy}; }

private:
    QNetworkProxy m_proxy;
};

// The announced length has to match the body exactly: {"a":1} is 7 bytes. A larger number would
// leave the client waiting for more, and a smaller one would cut the JSON.
const QByteArray kAnswer = HostileHttpServer::lengthHead(7, "application/json") + "{\"a\":1}";

class ApiHttpTlsTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // the test authority in place.
        ASSERT_TRUE(TestTls::install());
    }

    void TearDown() override
    {
        // The factory belongs to the whole process. Left in place, it would send the requests of
        // later tests to a proxy that no longer exists. Qt deletes the factory that was set
        // before.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        NetworkTestFixture::TearDown();
    }

    static ApiHttpRequest requestTo(const QUrl &url, const QString &method = u"GET"_s)
    {
        ApiHttpRequest request;
        // The path holds the full address with scheme, host and port, as the default config used
        // by perform names none of these servers.
        request.path = url.toString();
        request.options.method = method;
        return request;
    }

    static std::optional<ApiHttpResult> perform(const ApiHttpRequest &request)
    {
        return test::waitFor(ApiHttpTransport::perform(request, ApiHttpConfig {}));
    }
};

// The handshake with a certificate of the test authority, then the answer;
// later requests use the same connection, with no second handshake.
TEST_F(ApiHttpTlsTest, RequestsGoOverOneTlsConnectionToATrustedServer)
{
    // Every test starts its own server, so the counters begin at zero and can be compared with
    // absolute numbers.
    HostileHttpServer server;
    ASSERT_TRUE(server.listenTls(TestTls::serverConfiguration(TestTls::Identity::trusted)));
    // Set once and played again for each request, which is why three requests below all get the
    // same answer.
    server.setScript({HostileStep::write(kAnswer)});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto result = perform(requestTo(server.url(u"/public/tls"_s)));
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccess()) << result->error().describe().toStdString();
        EXPECT_EQ(result->value().rawBody, "{\"a\":1}");
    }
    EXPECT_EQ(server.requestCount(), 3);
    // Two counters for two claims: one connection was accepted, and one handshake was completed.
    // Three requests over them show that the connection was kept and used again.
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.encryptedConnectionCount(), 1);
}

// A certificate nobody trusts and one for another host both fail as
// certificate errors, before a byte of the request is sent.
TEST_F(ApiHttpTlsTest, AnUntrustedOrMisnamedCertificateFailsBeforeTheRequest)
{
    const struct {
        const char *name;
        TestTls::Identity identity;
    } cases[] = {
        {"an untrusted authority", TestTls::Identity::untrusted},
        {"a certificate for another host", TestTls::Identity::otherHost},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server;
        ASSERT_TRUE(server.listenTls(TestTls::serverConfiguration(c.identity)));
        // The server is ready to answer, so a client that went on in spite of the certificate
        // would get a success and the test would notice.
        server.setScript({HostileStep::write(kAnswer)});
        // A second attempt at the same server has to fail in the same way, so the first failure
        // leaves nothing behind that would let the POST through.
        for (const QString &method : {u"GET"_s, u"POST"_s}) {
            const auto result = perform(requestTo(server.url(u"/public/tls"_s), method));
            ASSERT_TRUE(result);
            ASSERT_FALSE(result->isSuccess());
            EXPECT_EQ(result->error().kind, ApiHttpErrorKind::badCertificate)
                << result->error().describe().toStdString();
        }
        // The handshake does exchange bytes, so this counter can only mean what arrives inside the
        // encrypted connection. Zero shows that no header or body was given to a server with the
        // wrong certificate.
        EXPECT_EQ(server.bytesReceived(), 0);
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_EQ(server.encryptedConnectionCount(), 0);
    }
}

// A redirect may not leave TLS: one to plain http is refused before the
// target is reached; one to another https origin is followed.
TEST_F(ApiHttpTlsTest, ARedirectFromHttpsToHttpIsRefused)
{
    // Both targets live outside the loop. The redirecting server inside it is new for each case,
    // so the two cases share no connection to it.
    HostileHttpServer plain;
    ASSERT_TRUE(plain.listen());
    plain.setScript({HostileStep::write(kAnswer)});
    HostileHttpServer secure;
    ASSERT_TRUE(secure.listenTls(TestTls::serverConfiguration(TestTls::Identity::trusted)));
    secure.setScript({HostileStep::write(kAnswer)});
    const struct {
        const char *name;
        // A reference, because the counters that are read afterwards have to be those of the
        // server that is running.
        HostileHttpServer &target;
        bool followed;
    } cases[] = {
        {"to http", plain, false},
        {"to another https origin", secure, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostileHttpServer server;
        ASSERT_TRUE(server.listenTls(TestTls::serverConfiguration(TestTls::Identity::trusted)));
        // The target differs from the redirecting server at least by its port, so both cases cross
        // to another origin. Only the scheme decides whether the redirect is followed.
        server.setScript({HostileStep::write("HTTP/1.1 302 Found\r\nLocation: " + c.target.url(u"/moved"_s).toEncoded()
                                             + "\r\nContent-Length: 0\r\n\r\n")});
        const int before = c.target.requestCount();
        const auto result = perform(requestTo(server.url(u"/public/tls"_s)));
        ASSERT_TRUE(result);
        if (c.followed) {
            ASSERT_TRUE(result->isSuccess()) << result->error().describe().toStdString();
            EXPECT_EQ(c.target.requestCount(), before + 1);
            continue;
        }
        ASSERT_FALSE(result->isSuccess());
        EXPECT_EQ(result->error().kind, ApiHttpErrorKind::connectionError);
        // The kind alone would also fit a server that can't be reached, so the cause is checked to
        // show that the redirect rule was the reason.
        EXPECT_THAT(result->error().cause.toStdString(), HasSubstr("a redirect from https to http"));
        // Counts connections and not requests, which is stricter: the client may not even open a
        // socket to the plain server.
        EXPECT_EQ(c.target.connectionCount(), 0) << "the plain target is never reached";
    }
}

// A server that closes its idle connections (with its close_notify) just
// before the next request: a POST goes out once, on a fresh connection, and
// succeeds; so does a GET.
TEST_F(ApiHttpTlsTest, ARequestAfterTheServerClosedTheIdleConnectionGoesOnAFreshOne)
{
    for (const QString &method : {u"POST"_s, u"GET"_s}) {
        SCOPED_TRACE(method.toStdString());
        // A new server for each method, so the expected counts are the same in both rounds: one
        // warm-up and one real request.
        HostileHttpServer server;
        ASSERT_TRUE(server.listenTls(TestTls::serverConfiguration(TestTls::Identity::trusted)));
        server.setScript({HostileStep::write(kAnswer)});
        // Fills the pool: after this answer the client holds an idle connection, which the next
        // request would normally take.
        const auto warm = perform(requestTo(server.url(u"/public/warm"_s)));
        ASSERT_TRUE(warm && warm->isSuccess());
        // The close reaches the client's socket, which has not read it yet.
        server.closeConnections();
        ApiHttpRequest request = requestTo(server.url(u"/public/once"_s), method);
        if (method == u"POST"_s)
            request.data = QJsonObject {{u"n"_s, 1}};
        const auto result = perform(request);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isSuccess()) << result->error().describe().toStdString();
        EXPECT_EQ(result->value().rawBody, "{\"a\":1}");
        // Two means the warm-up and one more. A POST that was sent again after a failed try would
        // make three, and the server would have carried it out twice.
        ASSERT_EQ(server.requestCount(), 2);
        EXPECT_EQ(server.requestLines().last(), method.toLatin1() + " /public/once HTTP/1.1");
        // The first connection served the warm-up and the second the real request. The client thus
        // noticed the close and made a full new handshake instead of failing.
        EXPECT_EQ(server.connectionCount(), 2);
        EXPECT_EQ(server.encryptedConnectionCount(), 2);
    }
}

// https through a CONNECT proxy and through a SOCKS5 proxy, each with and
// without a user: the tunnel names the origin's host, and the certificate is
// checked against it. A CONNECT tunnel serves the next request too (Qt's
// SOCKS5 sockets are not kept: each request opens its own tunnel).
TEST_F(ApiHttpTlsTest, HttpsGoesThroughATunnelOfEitherKind)
{
    HostileHttpServer server;
    ASSERT_TRUE(server.listenTls(TestTls::serverConfiguration(TestTls::Identity::trusted)));
    server.setScript({HostileStep::write(kAnswer)});
    const struct {
        const char *name;
        TunnelProxyServer::Kind kind;
        QNetworkProxy::ProxyType type;
        QString user;
        // The colon in the password is deliberate. Basic credentials are joined as user:password
        // and split at the first colon, so "pa:ss" has to come through whole.
        QString password;
    } cases[] = {
        {"CONNECT", TunnelProxyServer::Kind::connect, QNetworkProxy::HttpProxy, {}, {}},
        {"CONNECT with a user", TunnelProxyServer::Kind::connect, QNetworkProxy::HttpProxy, u"nolk"_s, u"pa:ss"_s},
        {"SOCKS5", TunnelProxyServer::Kind::socks5, QNetworkProxy::Socks5Proxy, {}, {}},
        {"SOCKS5 with a user", TunnelProxyServer::Kind::socks5, QNetworkProxy::Socks5Proxy, u"nolk"_s, u"pa:ss"_s},
    };
    QUrl origin = server.url(u"/public/tunnel"_s);
    // Replaces the server's address by a name while the port stays. The tunnel then has to be
    // asked for by that name, and the certificate has to match it too.
    origin.setHost(TestTls::originHost());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TunnelProxyServer proxy(c.kind, c.user, c.password);
        ASSERT_TRUE(proxy.listen());
        proxy.setTargetPort(server.port());
        // Qt takes ownership of the factory and deletes the one before it, so the raw `new` in the
        // loop does not leak.
        QNetworkProxyFactory::setApplicationProxyFactory(
            new OneProxyFactory(QNetworkProxy(c.type, u"127.0.0.1"_s, proxy.port(), c.user, c.password)));
        // The origin server is shared by all four cases, so only the growth within this case is
        // compared.
        const int before = server.requestCount();
        for (int i = 0; i < 2; ++i) {
            const auto result = perform(requestTo(origin));
            ASSERT_TRUE(result);
            ASSERT_TRUE(result->isSuccess()) << result->error().describe().toStdString();
            EXPECT_EQ(result->value().rawBody, "{\"a\":1}");
        }
        EXPECT_EQ(server.requestCount() - before, 2);
        // Fatal, because the loop below would pass without checking anything if the list were
        // empty, for example if the client had gone past the proxy.
        ASSERT_FALSE(proxy.tunnels().isEmpty());
        for (const QString &tunnel : proxy.tunnels())
            EXPECT_EQ(tunnel, TestTls::originHost() + u':' + QString::number(server.port()));
        // Two requests and one tunnel show the reuse. The check is limited to CONNECT because a
        // SOCKS5 request opens a tunnel of its own.
        if (c.kind == TunnelProxyServer::Kind::connect) {
            EXPECT_EQ(proxy.tunnels().size(), 1) << "the second request went through the same tunnel";
        }
    }
}

// A proxy that wants credentials the client lacks: a CONNECT answered 407
// and a SOCKS5 proxy refusing the login fail the request as a connection
// failure, and nothing reaches the origin; plain http through an HTTP proxy
// gets the 407 as the answer.
TEST_F(ApiHttpTlsTest, AProxyThatRefusesTheClientFailsTheRequest)
{
    HostileHttpServer server;
    ASSERT_TRUE(server.listenTls(TestTls::serverConfiguration(TestTls::Identity::trusted)));
    server.setScript({HostileStep::write(kAnswer)});
    QUrl origin = server.url(u"/public/tunnel"_s);
    origin.setHost(TestTls::originHost());
    const struct {
        const char *name;
        TunnelProxyServer::Kind kind;
        QNetworkProxy::ProxyType type;
        // Compared with the fixed login of the proxy below. Empty means that the client offers
        // none, the other cases have the right user with a wrong password.
        QString user; // the client's
        QString password;
    } cases[] = {
        {"CONNECT without a user", TunnelProxyServer::Kind::connect, QNetworkProxy::HttpProxy, {}, {}},
        {"CONNECT with a wrong password", TunnelProxyServer::Kind::connect, QNetworkProxy::HttpProxy, u"nolk"_s,
         u"wrong"_s},
        {"SOCKS5 without a user", TunnelProxyServer::Kind::socks5, QNetworkProxy::Socks5Proxy, {}, {}},
        {"SOCKS5 with a wrong password", TunnelProxyServer::Kind::socks5, QNetworkProxy::Socks5Proxy, u"nolk"_s,
         u"wrong"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TunnelProxyServer proxy(c.kind, u"nolk"_s, u"secret"_s);
        ASSERT_TRUE(proxy.listen());
        proxy.setTargetPort(server.port());
        QNetworkProxyFactory::setApplicationProxyFactory(
            new OneProxyFactory(QNetworkProxy(c.type, u"127.0.0.1"_s, proxy.port(), c.user, c.password)));
        const auto result = perform(requestTo(origin));
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->isSuccess());
        EXPECT_EQ(result->error().kind, ApiHttpErrorKind::connectionError) << result->error().describe().toStdString();
        // At least one, not exactly one, as the client may try again before it gives up.
        EXPECT_GE(proxy.refusals(), 1);
        // Without a tunnel the client has no path to the origin, so this and the refusal count
        // together show that the login was where it stopped.
        EXPECT_TRUE(proxy.tunnels().isEmpty());
    }
    // Checked once after the loop, as the origin is shared: the sum over all four cases has to be
    // zero.
    EXPECT_EQ(server.bytesReceived(), 0);

    // An ordinary server can play the proxy here, because a plain http request is sent to the
    // proxy itself and no tunnel is opened first.
    HostileHttpServer httpProxy;
    ASSERT_TRUE(httpProxy.listen());
    httpProxy.setScript({HostileStep::write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                            "Proxy-Authenticate: Basic realm=\"nolk\"\r\nContent-Length: 0\r\n\r\n")});
    QNetworkProxyFactory::setApplicationProxyFactory(
        new OneProxyFactory(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, httpProxy.port())));
    // The host need not exist: the proxy receives the full address and the client does not have to
    // resolve the name.
    const auto plain = perform(requestTo(QUrl(u"http://nolk-proxied.test/public/via"_s)));
    ASSERT_TRUE(plain);
    ASSERT_FALSE(plain->isSuccess());
    // Unlike the tunnel cases this is no connection failure. The 407 answers the request itself,
    // so it is reported like any error status, with its response attached.
    EXPECT_EQ(plain->error().kind, ApiHttpErrorKind::badResponse);
    ASSERT_TRUE(plain->error().response);
    EXPECT_EQ(plain->error().response->statusCode, 407);
}

// Pictures come over the same client as the API: one pooled TLS connection
// serves both, with progress and the picture's size bound, announced or not.
TEST_F(ApiHttpTlsTest, PicturesAndApiRequestsShareTheClient)
{
    HostileHttpServer server;
    ASSERT_TRUE(server.listenTls(TestTls::serverConfiguration(TestTls::Identity::trusted)));
    // 3000 bytes lie below the bound of 4096 passed to the download, so this picture has to be
    // accepted.
    const QByteArray picture(3000, 'p');
    server.setScript({HostileStep::write(HostileHttpServer::lengthHead(picture.size(), "image/png") + picture)});
    std::vector<std::pair<qint64, qint64>> progress;
    const auto fetched = test::waitFor(
        downloadMediaBytes(server.url(u"/oss/a.png?Signature=x"_s).toString(), 4096,
                           [&](qint64 received, qint64 total) { progress.emplace_back(received, total); }));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->error, MediaImageError::none);
    EXPECT_EQ(fetched->bytes, picture);
    // Fatal, because calling `back()` on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    // The last report has to show the end of the transfer, 3000 of 3000. The total is known here
    // because the header announces the length.
    EXPECT_EQ(progress.back(), std::make_pair(qint64(picture.size()), qint64(picture.size())));

    server.setScript({HostileStep::write(kAnswer)});
    const auto api = perform(requestTo(server.url(u"/public/after"_s)));
    ASSERT_TRUE(api && api->isSuccess());
    EXPECT_EQ(server.connectionCount(), 1) << "the API request took the picture's connection";
    // The query has to reach the server exactly as given, since a signed address stops being valid
    // once its query is altered.
    EXPECT_EQ(server.requestLines().first(), "GET /oss/a.png?Signature=x HTTP/1.1");

    const struct {
        const char *name;
        // The first script sends only a head that announces 5000 bytes, so the refusal has to come
        // from the number alone. The second announces no length: each chunk is hexadecimal 800, or
        // 2048 bytes, so two chunks reach 4096 exactly and the third goes over.
        std::vector<HostileStep> script;
    } oversized[] = {
        {"announced", {HostileStep::write(HostileHttpServer::lengthHead(5000, "image/png"))}},
        {"sent",
         {HostileStep::write(HostileHttpServer::chunkedHead("image/png")),
          HostileStep::endless("800\r\n" + QByteArray(2048, 'q') + "\r\n")}},
    };
    for (const auto &c : oversized) {
        SCOPED_TRACE(c.name);
        server.setScript(c.script);
        // Keeps the last progress value. It stays 0 if the download is refused before any byte is
        // reported, which the check below accepts.
        qint64 shown = 0;
        const auto refused = test::waitFor(downloadMediaBytes(server.url(u"/oss/big.png"_s).toString(), 4096,
                                                              [&](qint64 received, qint64) { shown = received; }));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error, MediaImageError::tooLarge);
        // Progress may not go beyond the bound either, so a caller never sees more bytes than the
        // picture was allowed to have.
        EXPECT_LE(shown, 4096);
    }
}

} // namespace
} // namespace nolk::test
