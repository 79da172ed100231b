#include "app/network/api_http_manager.h"
#include "app/network/api_http_transport.h"
#include "tests/support/coro_wait.h"
#include "tests/support/hostile_http_server.h"
#include "tests/support/network_test_fixture.h"
#include "tests/support/test_environment.h"

#include <QtCore/QFileInfo>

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
