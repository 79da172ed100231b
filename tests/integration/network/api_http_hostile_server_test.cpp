#include "app/network/api_http_manager.h"
#include "app/network/api_http_transport.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/hostile_http_server.h"
#include "tests/support/network_test_fixture.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using ::testing::HasSubstr;

// Signals the transport's thread has already posted (it posts them before the
// bytes leave, so they are queued once the peer has seen the bytes).
void deliverPendingSignals()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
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

// A server that takes the request and never answers: requests without a body
// wait for the head on the receive limit, from the moment they are sent.
TEST_F(ApiHttpHostileServerTest, ARequestWithoutABodyWaitsForItsHeadOnTheReceiveLimit)
{
    server.setScript({HostileStep::stall()});
    ApiHttpManager &http = ApiHttpManager::instance();
    const struct {
        const char *name;
        int receiveLimitMs;
        std::function<QCoro::Task<ApiHttpResult>()> send;
        std::chrono::milliseconds endsAt;
    } cases[] = {
        {"GET, 3 s receive limit", 3000, [&] { return http.get(u"/public/ping"_s); }, 3s},
        {"GET, 60 s receive limit", 60000, [&] { return http.get(u"/public/ping"_s); }, 60s},
        {"POST without a body, 60 s receive limit", 60000, [&] { return http.post(u"/public/ping"_s); }, 60s},
        {"the push stream (its own 120 s)", 30000, [&] { return http.getStream(ApiHttpCancelToken::create()); }, 120s},
    };
    for (const auto &c : cases) {
        useServer({.connectTimeout = 30000, .sendTimeout = 30000, .receiveTimeout = c.receiveLimitMs});
        const int before = server.requestCount();
        ScopedFakeClock clock;
        const auto pending = startTask(c.send());
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == before + 1; })) << c.name;
        deliverPendingSignals();
        clock->advance(c.endsAt - 1ms);
        EXPECT_FALSE(pending->has_value()) << c.name << ": the connect limit (30 s) does not apply once it is sent";
        clock->advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return pending->has_value(); })) << c.name;
        const ApiHttpResult &result = **pending;
        ASSERT_FALSE(result.isSuccess()) << c.name;
        EXPECT_EQ(result.error().kind, ApiHttpErrorKind::receiveTimeout)
            << c.name << ": " << result.error().describe().toStdString();
        EXPECT_THAT(result.error().message.toStdString(),
                    HasSubstr(std::to_string(std::chrono::milliseconds(c.endsAt).count()) + " ms"))
            << c.name;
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
            const auto result = waitFor(ApiHttpManager::instance().get(u"/public/big"_s, {.options = options}));
            ASSERT_TRUE(result) << body.name << ", " << kind.name;
            ASSERT_FALSE(result->isSuccess()) << body.name << ", " << kind.name;
            EXPECT_EQ(result->error().kind, ApiHttpErrorKind::unknown) << body.name << ", " << kind.name;
            EXPECT_THAT(result->error().message.toStdString(), HasSubstr("larger than 1048576 bytes"))
                << body.name << ", " << kind.name;
        }
    }
}

// Broken framing is a failed connection, never a success with what was
// decoded of it: as JSON and as a download.
TEST_F(ApiHttpHostileServerTest, ABodyWithBrokenFramingFails)
{
    const QByteArray chunked = HostileHttpServer::chunkedHead("application/json");
    const struct {
        const char *name;
        std::vector<HostileStep> script;
    } cases[] = {
        {"chunk size \"zz\"", {HostileStep::write(chunked + "zz\r\n{\"a\":1}\r\n0\r\n\r\n")}},
        {"chunk size \"-5\"", {HostileStep::write(chunked + "-5\r\n{\"a\":1}\r\n0\r\n\r\n")}},
        {"a chunk size of 20 hex digits",
         {HostileStep::write(chunked + "123456789abcdef01234\r\n{\"a\":1}\r\n0\r\n\r\n")}},
        {"data running into the next size line", {HostileStep::write(chunked + "7\r\n{\"a\":1}xyz\r\n0\r\n\r\n")}},
        {"no zero-size chunk before the close",
         {HostileStep::write(chunked + "7\r\n{\"a\":1}\r\n"), HostileStep::close()}},
        {"shorter than its Content-Length",
         {HostileStep::write(HostileHttpServer::lengthHead(100, "application/json") + "{\"a\":1}"),
          HostileStep::close()}},
    };
    useServer({});
    const QString path = TestEnvironment::root() + u"/framing.bin"_s;
    for (const auto &c : cases) {
        server.setScript(c.script);
        const auto json = waitFor(ApiHttpManager::instance().get(u"/public/framing"_s));
        ASSERT_TRUE(json) << c.name;
        ASSERT_FALSE(json->isSuccess()) << c.name << ": " << json->value().statusCode << " "
                                        << json->value().rawBody.toStdString();
        EXPECT_EQ(json->error().kind, ApiHttpErrorKind::connectionError)
            << c.name << ": " << json->error().describe().toStdString();
        const auto download = waitFor(ApiHttpManager::instance().download(server.url(u"/file"_s).toString(), path));
        ASSERT_TRUE(download) << c.name;
        ASSERT_FALSE(download->isSuccess()) << c.name << ": " << QFileInfo(path).size() << " bytes on disk";
        EXPECT_EQ(download->error().kind, ApiHttpErrorKind::connectionError)
            << c.name << ": " << download->error().describe().toStdString();
    }
}

// A body that never ends goes to the file as it arrives, not into memory.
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
    constexpr qint64 kSeen = 32 * 1024 * 1024;
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() >= kSeen; }, 30s))
        << "on disk: " << QFileInfo(path).size();
    EXPECT_FALSE(pending->has_value());
    request.cancelToken->cancel();
    ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
    ASSERT_FALSE((*pending)->isSuccess());
    EXPECT_EQ((*pending)->error().kind, ApiHttpErrorKind::cancel);
}

} // namespace
} // namespace nolk::test
