/*
 * Counts how often a request reaches the server and checks which time limit ends it, using fake
 * gateways that drop, hold, delay or refuse traffic. The timeout tests replace real time with a
 * ScopedFakeClock and start the call without waiting for its result. They then wait until the
 * gateway or the stream shows that the wanted stage is reached, and only then advance the clock.
 * That order matters, because a limit counts from its stage: time advanced too early would not
 * count towards it.
 */
#include "app/network/http/api_http_manager.h"
#include "app/network/http/api_http_transport.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A request left running while the test moves the clock.
struct Pending {
    // Shared with the coroutine in start(), which writes here after Pending has been returned. The
    // outer optional stays empty until the request ends, whether in success or in error.
    std::shared_ptr<std::optional<ApiHttpResult>> result = std::make_shared<std::optional<ApiHttpResult>>();

    bool done() const { return result->has_value(); }
    // Dereferences the pointer and the optional without a check, so call it only once done() is
    // true.
    const ApiHttpResult &get() const { return **result; }
};

Pending start(QCoro::Task<ApiHttpResult> task)
{
    Pending pending;
    // The task and the result slot are parameters rather than captures: parameters are kept in the
    // coroutine frame, while captures would die with this temporary lambda at the end of the
    // statement. A QCoro task starts at once and carries on after its returned handle is dropped,
    // so nothing has to keep it.
    [](QCoro::Task<ApiHttpResult> running, std::shared_ptr<std::optional<ApiHttpResult>> out) -> QCoro::Task<> {
        *out = co_await std::move(running);
    }(std::move(task), pending.result);
    return pending;
}

// Signals the transport's thread has already posted (it posts them before the
// bytes leave, so they are queued once the peer has seen the bytes).
void deliverPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

const ApiHttpHeaders kStreamHeaders {{u"accept"_s, u"text/event-stream"_s}, {u"Content-Type"_s, u"application/json"_s}};

class ApiHttpTransportTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders();
    }
};

TEST_F(ApiHttpTransportTest, ARequestThatIsNotIdempotentReachesTheServerAtMostOnce)
{
    const FakeResponse dropped = FakeResponse::envelope(u"x"_s).withDrop(FakeDrop::BeforeResponse);
    // The gateway records a request before it drops the connection, so each attempt shows up in
    // its counts.
    gateway.route("POST", u"/public/create"_s, dropped);
    gateway.route("PATCH", u"/public/create"_s, dropped);
    gateway.route("GET", u"/public/create"_s, dropped);
    gateway.route("POST", u"/public/stream"_s, dropped);
    gateway.routeEnvelope("POST", u"/public/warm"_s, QJsonObject {});
    ApiHttpManager &http = ApiHttpManager::instance();

    // Qt sends a request whose connection closed before the answer once more:
    // the idempotent GET shows that this path is taken here.
    const auto get = test::waitFor(http.get(u"/public/create"_s));
    ASSERT_TRUE(get && !get->isSuccess());
    EXPECT_EQ(gateway.requestsTo(u"/public/create"_s).size(), 2) << "the retry these cases must not make";

    const struct {
        const char *name;
        // A function and not a task, because a QCoro task starts as soon as it is created: tasks
        // in the table would all send before the loop could take its count.
        std::function<QCoro::Task<ApiHttpResult>()> send;
        bool warmConnection;
    } cases[] = {
        {"POST with a JSON body",
         [&] {
             return http.post(u"/public/create"_s, {.data = QJsonObject {{u"n"_s, 1}}});
         },
         false},
        {"POST without a body", [&] { return http.post(u"/public/create"_s); }, false},
        {"POST on a connection that served a request before",
         [&] {
             return http.post(u"/public/create"_s, {.data = QJsonObject {{u"n"_s, 2}}});
         },
         true},
        {"PATCH",
         [&] { return http.request(u"/public/create"_s, u"PATCH"_s, std::nullopt, {.data = QByteArray("patch")}); },
         false},
        {"a streamed POST",
         [&] {
             return http.postStream(u"/public/stream"_s, ApiHttpCancelToken::create(), QJsonObject {{u"q"_s, 1}},
                                    kStreamHeaders);
         },
         false},
    };
    for (const auto &c : cases) {
        // The warm-up is answered normally, which leaves an open connection for the next POST to
        // reuse. A reused connection that closes early is the classic case for a silent resend.
        if (c.warmConnection) {
            ASSERT_TRUE(test::waitFor(http.post(u"/public/warm"_s))) << c.name;
        }
        // Taken after the warm-up, so the difference below covers the tested call alone, whatever
        // path it uses.
        const int before = gateway.requestCount();
        const auto result = test::waitFor(c.send());
        ASSERT_TRUE(result) << c.name;
        ASSERT_FALSE(result->isSuccess()) << c.name;
        EXPECT_EQ(result->error().kind, ApiHttpErrorKind::connectionError)
            << c.name << ": " << result->error().describe().toStdString();
        EXPECT_FALSE(result->error().response) << c.name;
        EXPECT_EQ(gateway.requestCount() - before, 1) << c.name << ": reached the server once";
    }
    // Entries 0 and 1 are the GET and its retry, so entry 2 is the first POST of the table, the
    // one with n = 1.
    const RecordedRequest first = gateway.requestsTo(u"/public/create"_s)[2];
    EXPECT_EQ(first.json().object().value(u"n"_s).toInt(), 1) << "the body arrived whole";
    EXPECT_EQ(first.header("Content-Type"), "application/json");
}

TEST_F(ApiHttpTransportTest, TheReceiveTimeoutCountsFromTheLastChunk)
{
    // The gateway sends the head, stops at the hold named at-20 until the test releases it, sends
    // one more chunk and stops again at end. After that chunk the stream is silent but still open.
    gateway.route("POST", u"/public/stream"_s,
                  FakeResponse::eventStream({StreamStep::write("data: head\n\n"), StreamStep::hold(u"at-20"_s),
                                             StreamStep::write("data: at 20 s\n\n"), StreamStep::hold(u"end"_s)}));
    ScopedFakeClock clock;
    const auto opened = test::waitFor(ApiHttpManager::instance().postStream(
        u"/public/stream"_s, ApiHttpCancelToken::create(), QJsonObject {}, kStreamHeaders, 30s));
    ASSERT_TRUE(opened && opened->isSuccess());
    const std::shared_ptr<ApiHttpByteStream> stream = opened->value().stream;
    // Both conditions are needed before time moves: the head has been counted by the client, and
    // the gateway is parked at the hold.
    ASSERT_TRUE(waitUntil([&] { return stream->bytesReceived() > 0 && gateway.heldCount(u"at-20"_s) == 1; }));
    const qint64 head = stream->bytesReceived();

    clock->advance(20s);
    gateway.release(u"at-20"_s);
    // The chunk has to arrive while the clock still reads 20 s. If time moved first, the limit
    // would restart from a later moment and the sums below would be off.
    ASSERT_TRUE(waitUntil([&] { return stream->bytesReceived() > head; }));
    clock->advance(20s);
    EXPECT_FALSE(stream->isFinished()) << "40 s: 40 s since the head, 20 s since the last chunk";
    // 20 s plus 9.999 s is 29.999 s since the last chunk, just under the limit of 30 s; the next
    // millisecond reaches it.
    clock->advance(9999ms);
    EXPECT_FALSE(stream->isFinished()) << "49.999 s";
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return stream->isFinished(); })) << "50 s: 30 s of silence";
    // The call itself succeeded when the stream opened, so a later timeout can only be reported by
    // the stream.
    ASSERT_TRUE(stream->httpError());
    EXPECT_EQ(stream->httpError()->kind, ApiHttpErrorKind::receiveTimeout);
    EXPECT_THAT(stream->httpError()->message.toStdString(), ::testing::HasSubstr("30000 ms"));
    gateway.release(u"end"_s);
}

// Qt reports the progress of a body it sends in pieces; the wait for the head
// starts when the last piece is out.
TEST_F(ApiHttpTransportTest, AHeadThatNeverComesAfterTheBodyIsAReceiveTimeout)
{
    gateway.route("POST", u"/public/silent"_s, FakeResponse::envelope(u"late"_s).withDelay(1h));
    // The receive limit is the longest of the three, so a connect or send limit left running would
    // end the request at 20 s or 25 s, before the check at 29.999 s.
    ApiHttpManager::instance().init(ApiHttpConfig {.baseUrl = gateway.baseUrl().toString(),
                                                   .connectTimeout = 20000,
                                                   .sendTimeout = 25000,
                                                   .receiveTimeout = 30000});
    ScopedFakeClock clock;
    Pending pending
        = start(ApiHttpManager::instance().post(u"/public/silent"_s, {.data = QByteArray(256 * 1024, 'x')}));
    ASSERT_TRUE(waitUntil([&] { return gateway.requestCount() == 1; }));
    // Handles the progress signals that start the wait for the head while the clock still stands
    // at its starting value. Left in the queue, they could start the wait after the advance, and
    // the last millisecond would not complete 30 s.
    deliverPosted();
    clock->advance(29999ms);
    EXPECT_FALSE(pending.done()) << "neither the connect nor the send limit applies once the request is out";
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    ASSERT_FALSE(pending.get().isSuccess());
    EXPECT_EQ(pending.get().error().kind, ApiHttpErrorKind::receiveTimeout)
        << pending.get().error().describe().toStdString();
    EXPECT_THAT(pending.get().error().message.toStdString(), ::testing::HasSubstr("30000 ms"));
}

TEST_F(ApiHttpTransportTest, AConnectionThatIsNeverAcceptedIsAConnectTimeout)
{
    FakeGateway slow;
    slow.setSlowAccept(true);
    ASSERT_TRUE(slow.listen());
    slow.routeEnvelope("GET", u"/public/ping"_s, QJsonObject {});
    // The connect limit is the shortest, and the three values differ, so the 20000 ms in the
    // message tells which one fired.
    ApiHttpManager::instance().init(ApiHttpConfig {
        .baseUrl = slow.baseUrl().toString(), .connectTimeout = 20000, .sendTimeout = 30000, .receiveTimeout = 40000});

    ScopedFakeClock clock;
    Pending pending = start(ApiHttpManager::instance().get(u"/public/ping"_s));
    // The clock may move only once the connection attempt is under way, since the connect limit
    // has nothing to count before that.
    ASSERT_TRUE(waitUntil([&] { return slow.connectingClientCount() == 1; })) << "the SYN waits unanswered";
    deliverPosted();
    clock->advance(19999ms);
    EXPECT_FALSE(pending.done());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    ASSERT_FALSE(pending.get().isSuccess());
    EXPECT_EQ(pending.get().error().kind, ApiHttpErrorKind::connectionTimeout)
        << pending.get().error().describe().toStdString();
    EXPECT_THAT(pending.get().error().message.toStdString(), ::testing::HasSubstr("20000 ms"));
    EXPECT_EQ(slow.requestCount(), 0);
}

TEST_F(ApiHttpTransportTest, AnUploadThatStallsIsASendTimeout)
{
    FakeGateway slow;
    slow.setSlowRead(true);
    ASSERT_TRUE(slow.listen());
    slow.routeEnvelope("POST", u"/public/upload"_s, QJsonObject {});
    const ApiHttpConfig config {
        .baseUrl = slow.baseUrl().toString(), .connectTimeout = 20000, .sendTimeout = 30000, .receiveTimeout = 40000};

    ScopedFakeClock clock;
    // Built by hand and given straight to the transport, because the test needs the onSendProgress
    // hook to see when body bytes go out.
    ApiHttpRequest request;
    request.baseUrl = slow.baseUrl();
    request.path = u"/public/upload"_s;
    request.options.method = u"POST"_s;
    // Far more than the socket buffers on both ends hold.
    request.data = QByteArray(8 * 1024 * 1024, 'u');
    // The peer may see the head before Qt's thread reports the first piece: the
    // clock moves only once the transport counts the send limit.
    auto piecesSeen = std::make_shared<int>(0);
    // The counter is held by shared pointer, so it stays valid for as long as the request keeps
    // the callback. Reports of zero bytes are skipped because they don't show that the body has
    // started to leave.
    request.onSendProgress = [piecesSeen](qint64 sent, qint64) {
        if (sent > 0)
            ++*piecesSeen;
    };
    Pending pending = start(ApiHttpTransport::perform(request, config));
    ASSERT_TRUE(waitUntil([&] { return slow.stalledRequestCount() == 1 && *piecesSeen > 0; }));
    // The body goes on until the buffers are full; every piece restarts the limit.
    const std::chrono::milliseconds startedAt = clock->monotonic();
    // The moment of the last piece isn't known beforehand, so time moves in steps of 1 s, with
    // events handled in between. If the last piece goes out after three steps, the limit ends the
    // request at about 33 s.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(1s);
        return pending.done();
    }));
    ASSERT_FALSE(pending.get().isSuccess());
    EXPECT_EQ(pending.get().error().kind, ApiHttpErrorKind::sendTimeout)
        << pending.get().error().describe().toStdString();
    EXPECT_THAT(pending.get().error().message.toStdString(), ::testing::HasSubstr("30000 ms"));
    // Only a lower bound can hold: the last piece left at startedAt or later, and the full 30 s
    // follow it.
    EXPECT_GE(clock->monotonic() - startedAt, 30s);
    EXPECT_EQ(slow.requestCount(), 0) << "the request never arrived whole";
}

} // namespace
} // namespace nolk::test
