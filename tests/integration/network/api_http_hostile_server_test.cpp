#include "app/network/api_http_manager.h"
#include "app/network/api_http_transport.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/hostile_http_server.h"
#include "tests/support/network_test_fixture.h"
#include "tests/support/test_environment.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>

#include <algorithm>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using ::testing::HasSubstr;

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
// download. (A chunked body cut before its zero-size chunk is left out: Qt
// 6.4 takes the close as the end of the body when it sees the close before
// its read error, and reports no error then.)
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
