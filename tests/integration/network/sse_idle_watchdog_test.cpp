/*
 * Checks, on a clock that the tests advance by hand, how SseIdleWatchdog::guard wraps a byte
 * stream and ends it when the source goes silent. Bytes go in through the source and are read from
 * the guarded stream; a cancel travels the other way, back to the source. A silence of 8 s starts
 * a probe of the API host: a failed probe ends the stream at once, while a good one lets the
 * silence run on to 60 s. Most tests script the probe and feed the source directly; the last two
 * use real sockets on the local host.
 */
#include "app/network/http/api_http_manager.h"
#include "app/network/reachability/network_reachability.h"
#include "app/network/streams/sse_frame_parser.h"
#include "app/network/streams/sse_idle_watchdog.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonObject>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Never suspends, and a QCoro task starts eagerly, so the answer is ready as soon as the call
// returns and a test can check the outcome right after advancing the clock.
QCoro::Task<bool> answer(bool reachable)
{
    co_return reachable;
}

// Answers after the test opens the gate.
QCoro::Task<bool> answerWhenOpened(std::shared_ptr<SignalLatch> gate, bool reachable)
{
    // A latch that has already fired emits no second signal, so awaiting it without this check
    // would hang the probe.
    if (!gate->isFired())
        co_await qCoro(gate.get(), &SignalLatch::fired);
    co_return reachable;
}

// A probe whose answer the test sets, counting its calls.
struct ScriptedProbe {
    // The state sits behind shared pointers, so every probe made from this object and the test
    // itself look at the same counter, answer and URL list.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<bool> reachable = std::make_shared<bool>(true);
    std::shared_ptr<QList<QUrl>> urls = std::make_shared<QList<QUrl>>();

    SseIdleWatchdog::Probe probe() const
    {
        // Captures the pointers, not this, so the probe does not depend on the object that made
        // it. The answer is read on each call, which lets a test change it after the guard already
        // holds the probe.
        return [calls = calls, reachable = reachable, urls = urls](QUrl url) {
            ++*calls;
            urls->append(url);
            return answer(*reachable);
        };
    }
};

class SseIdleWatchdogTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and the fake clock last; TearDown undoes them in the
        // opposite order.
        NetworkTestFixture::SetUp();
        m_fakeClock.emplace();
        clock = &m_fakeClock->clock();
    }
    void TearDown() override
    {
        // From here on the clock pointer dangles, so nothing may use it after this reset.
        m_fakeClock.reset();
        NetworkTestFixture::TearDown();
    }

    // Points into m_fakeClock, so it is valid only between SetUp and TearDown.
    FakeClock *clock = nullptr;
    std::shared_ptr<ApiHttpByteStream> source = std::make_shared<ApiHttpByteStream>();
    ScriptedProbe scripted;

private:
    // An optional, so that the fake clock is installed in SetUp and removed in TearDown instead of
    // living as long as the fixture object.
    std::optional<ScopedFakeClock> m_fakeClock;
};

TEST_F(SseIdleWatchdogTest, SilenceWhileTheHostAnswersEndsWithIdle60s)
{
    // Taken as a baseline because timers from elsewhere may already be active; the test then asks
    // for a return to this number, not to zero.
    const int timersBefore = clock->activeTimerCount();
    const std::shared_ptr<ApiHttpByteStream> guarded = SseIdleWatchdog::guard(source, scripted.probe());
    QSignalSpy cancels(source.get(), &ApiHttpByteStream::cancelRequested);
    source->append("data: 1\n\n");
    EXPECT_EQ(guarded->takeAvailable(), "data: 1\n\n") << "the same bytes";

    // One millisecond short of the limit. Probes fall at 8, 16, 24, 32, 40, 48 and 56 s, which
    // makes seven; the next would be at 64 s, past the end.
    clock->advance(59999ms);
    EXPECT_FALSE(guarded->isFinished());
    EXPECT_EQ(*scripted.calls, 7) << "a probe every 8 s of the silence";
    ASSERT_FALSE(scripted.urls->isEmpty());
    EXPECT_EQ(scripted.urls->first(), QUrl(ApiHttpManager::instance().config().baseUrl)) << "the API host";
    clock->advance(1ms);
    ASSERT_TRUE(guarded->isFinished());
    ASSERT_TRUE(guarded->idleTimeout());
    EXPECT_EQ(guarded->idleTimeout()->message, u"idle 60s"_s);
    EXPECT_EQ(guarded->idleTimeout()->toString(), u"SseIdleTimeoutException: idle 60s"_s);
    EXPECT_EQ(cancels.count(), 1) << "the source is cancelled";
    EXPECT_EQ(clock->activeTimerCount(), timersBefore) << "both timers stopped";

    // Closed is final.
    source->append("data: late\n\n");
    source->finish(std::nullopt);
    clock->advance(120s);
    // The first chunk was taken before the timeout, so an empty result here means the late chunk
    // was not passed on.
    EXPECT_TRUE(guarded->takeAvailable().isEmpty());
    EXPECT_EQ(guarded->idleTimeout()->message, u"idle 60s"_s);
    EXPECT_EQ(*scripted.calls, 7);
}

TEST_F(SseIdleWatchdogTest, AnUnreachableHostEndsTheStreamAtTheFirstProbe)
{
    *scripted.reachable = false;
    const std::shared_ptr<ApiHttpByteStream> guarded = SseIdleWatchdog::guard(source, scripted.probe());
    // The chunk comes 5 s in, so the probe is due at 13 s after the guard was made. A count that
    // started with the guard would have probed at 8 s, inside the next advance.
    clock->advance(5s);
    source->append("data: 1\n\n");
    clock->advance(7999ms);
    EXPECT_EQ(*scripted.calls, 0) << "8 s counts from the last chunk";
    EXPECT_FALSE(guarded->isFinished());
    clock->advance(1ms);
    EXPECT_EQ(*scripted.calls, 1);
    ASSERT_TRUE(guarded->isFinished());
    ASSERT_TRUE(guarded->idleTimeout());
    EXPECT_EQ(guarded->idleTimeout()->message, u"network unreachable"_s);
    EXPECT_EQ(guarded->takeAvailable(), "data: 1\n\n") << "bytes before the failure stay readable";
}

TEST_F(SseIdleWatchdogTest, ChunksEveryFiveSecondsKeepTheStreamOpenWithoutAProbe)
{
    const std::shared_ptr<ApiHttpByteStream> guarded = SseIdleWatchdog::guard(source, scripted.probe());
    // 200 rounds of 5 s make 1000 s in all, far beyond both limits, yet no single gap reaches 8 s.
    // The chunks are SSE comments, so any bytes count as activity, not just events.
    for (int i = 0; i < 200; ++i) {
        clock->advance(5s);
        source->append(": tick\n\n");
    }
    EXPECT_FALSE(guarded->isFinished());
    EXPECT_EQ(*scripted.calls, 0);
    // The tick is 8 bytes long with its two line feeds, so 1600 bytes are counted although the
    // test never takes them.
    EXPECT_EQ(guarded->bytesReceived(), 200 * 8);

    // The idle limit counts from the last chunk, whatever came before.
    clock->advance(59s);
    // Probes do run during these 59 s, and the scripted host answers them, so only the idle limit
    // can end the stream one second later.
    EXPECT_FALSE(guarded->isFinished());
    clock->advance(1s);
    ASSERT_TRUE(guarded->idleTimeout());
}

TEST_F(SseIdleWatchdogTest, TheSourcesEndAndErrorsPassThrough)
{
    const int timersBefore = clock->activeTimerCount();
    {
        auto ends = std::make_shared<ApiHttpByteStream>();
        const auto guarded = SseIdleWatchdog::guard(ends, scripted.probe());
        ends->append("data: a\n\n");
        ends->finish(std::nullopt);
        EXPECT_TRUE(guarded->isFinished());
        EXPECT_FALSE(guarded->error());
        EXPECT_EQ(guarded->takeAvailable(), "data: a\n\n");
    }
    {
        auto fails = std::make_shared<ApiHttpByteStream>();
        const auto guarded = SseIdleWatchdog::guard(fails, scripted.probe());
        // An error of the source must arrive with its own kind and message, not turned into an
        // idle timeout.
        ApiHttpError error;
        error.kind = ApiHttpErrorKind::receiveTimeout;
        error.message = u"The request took longer than 30000 ms (receiveTimeout)"_s;
        fails->finish(error);
        ASSERT_TRUE(guarded->httpError());
        EXPECT_EQ(guarded->httpError()->kind, ApiHttpErrorKind::receiveTimeout);
        EXPECT_EQ(guarded->httpError()->message, error.message);
    }
    {
        // Already over when the guard came.
        auto over = std::make_shared<ApiHttpByteStream>();
        // The bytes and the end both precede the guard, so no further signal will announce them;
        // the guard has to pick up what the source already holds.
        over->append("data: early\n\n");
        over->finish(std::nullopt);
        const auto guarded = SseIdleWatchdog::guard(over, scripted.probe());
        EXPECT_TRUE(guarded->isFinished());
        EXPECT_EQ(guarded->takeAvailable(), "data: early\n\n");
    }
    // Checked after all three blocks, when each guarded stream has both ended and been dropped; no
    // timer may be left behind by any of them.
    EXPECT_EQ(clock->activeTimerCount(), timersBefore);
    clock->advance(120s);
    EXPECT_EQ(*scripted.calls, 0);
}

TEST_F(SseIdleWatchdogTest, CancellingOrDroppingStopsTheTimersAndCancelsTheSource)
{
    const int timersBefore = clock->activeTimerCount();
    QSignalSpy cancels(source.get(), &ApiHttpByteStream::cancelRequested);
    std::shared_ptr<ApiHttpByteStream> guarded = SseIdleWatchdog::guard(source, scripted.probe());
    // Passes the 8 s mark once, so one probe has run and the timers are known to be working before
    // the cancel.
    clock->advance(10s);
    EXPECT_EQ(*scripted.calls, 1);
    guarded->cancel();
    EXPECT_EQ(cancels.count(), 1);
    ASSERT_TRUE(guarded->httpError());
    EXPECT_EQ(guarded->httpError()->kind, ApiHttpErrorKind::cancel);
    EXPECT_EQ(clock->activeTimerCount(), timersBefore);
    clock->advance(120s);
    EXPECT_EQ(*scripted.calls, 1) << "no probe after the cancel";
    EXPECT_FALSE(guarded->idleTimeout()) << "and no idle error";

    auto other = std::make_shared<ApiHttpByteStream>();
    QSignalSpy otherCancels(other.get(), &ApiHttpByteStream::cancelRequested);
    guarded = SseIdleWatchdog::guard(other, scripted.probe());
    // The test holds the last reference to the guarded stream, so this destroys it without a call
    // to cancel.
    guarded.reset();
    EXPECT_EQ(otherCancels.count(), 1) << "a dropped guard cancels its source";
    EXPECT_EQ(clock->activeTimerCount(), timersBefore);
}

TEST_F(SseIdleWatchdogTest, AProbeThatAnswersAfterTheEndChangesNothing)
{
    // Keeps the probe pending for as long as the test likes, so the stream can end between the
    // question and its answer.
    auto gate = std::make_shared<SignalLatch>();
    auto calls = std::make_shared<int>(0);
    const SseIdleWatchdog::Probe late = [gate, calls](QUrl) {
        ++*calls;
        return answerWhenOpened(gate, false);
    };
    const std::shared_ptr<ApiHttpByteStream> guarded = SseIdleWatchdog::guard(source, late);
    clock->advance(8s);
    ASSERT_EQ(*calls, 1);
    source->append("data: 1\n\n");
    source->finish(std::nullopt);
    ASSERT_TRUE(guarded->isFinished());
    // Resumes the pending probe with false, the answer that would end a live stream as
    // unreachable.
    gate->fire();
    // Lets a resumption that waits on the event loop run before the check; without it the test
    // could pass merely because the answer had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(guarded->error()) << "the stream ended cleanly before the probe failed";
}

// The guard and the parser together on a real stream; the refused host is
// probed for real.
TEST_F(SseIdleWatchdogTest, AGuardedChatStreamAgainstTheGateway)
{
    signInHeaders();
    gateway.route("POST", u"/public/chat"_s,
                  FakeResponse::eventStream(
                      {StreamStep::write("event: delta\ndata: {\"t\":1}\n\n"), StreamStep::hold(u"chat-silence"_s)}));
    QTcpSocket deaf; // bound, never listening: connections are refused
    // DontShareAddress keeps other sockets from binding the same port, so nothing can start
    // listening there during the test.
    ASSERT_TRUE(deaf.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const QString refused = u"http://127.0.0.1:"_s + QString::number(deaf.localPort());

    const struct {
        const char *name;
        QString baseUrl;
        SseIdleWatchdog::Probe probe;
        // How long the silence lasts before the stream fails: the full idle limit when the host
        // answers, the first probe when it refuses.
        std::chrono::milliseconds failsAfter;
        QString message;
    } cases[] = {
        {"the host answers", gateway.baseUrl().toString(), scripted.probe(), 60s, u"idle 60s"_s},
        {"the host refuses", refused, {}, 8s, u"network unreachable"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The base URL decides which host is probed. The chat request below uses an absolute
        // gateway URL, so it succeeds even when the base URL names the refusing port.
        ApiHttpManager::instance().init(ApiHttpConfig {.baseUrl = c.baseUrl});
        const auto opened = test::waitFor(ApiHttpManager::instance().postStream(
            gateway.url(u"/public/chat"_s).toString(), ApiHttpCancelToken::create(), QJsonObject {},
            {{u"accept"_s, u"text/event-stream"_s}, {u"Content-Type"_s, u"application/json"_s}}));
        ASSERT_TRUE(opened && opened->isSuccess());
        const std::shared_ptr<ApiHttpByteStream> bytes = opened->value().stream;
        // The guard sits between the transfer and the parser. The test keeps bytes as well, to see
        // later that the cancel reached the transfer itself.
        const std::shared_ptr<SseFrameStream> frames
            = SseFrameParser::parseByteStream(SseIdleWatchdog::guard(bytes, c.probe));
        const auto first = test::waitFor(SseFrameStream::next(frames));
        ASSERT_TRUE(first && *first);
        EXPECT_EQ((*first)->value(u"event"_s), u"delta"_s);
        // Once the gateway is at its hold, nothing more will be sent, so the silence is measured
        // from the chunk already received.
        ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"chat-silence"_s) == 1; }));

        clock->advance(c.failsAfter - 1ms);
        EXPECT_FALSE(frames->isFinished());
        clock->advance(1ms);
        // The refused probe is a real connection attempt that finishes in real time, so the end is
        // polled for and not expected right after the advance.
        ASSERT_TRUE(waitUntil([&] { return frames->isFinished(); }));
        ASSERT_TRUE(frames->error());
        const auto *idle = std::get_if<SseIdleTimeoutException>(&*frames->error());
        ASSERT_TRUE(idle) << describeStreamError(*frames->error()).toStdString();
        EXPECT_EQ(idle->message, c.message);
        EXPECT_TRUE(waitUntil([&] { return bytes->isFinished(); })) << "the transfer was cancelled";
        // Back to zero before the next case, whose own wait for one held connection would
        // otherwise be met by this one.
        EXPECT_TRUE(waitUntil([&] { return gateway.heldCount(u"chat-silence"_s) == 0; }));
    }
    gateway.release(u"chat-silence"_s);
}

TEST_F(SseIdleWatchdogTest, TheDefaultProbeConnectsToTheHost)
{
    QTcpSocket deaf;
    ASSERT_TRUE(deaf.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const int before = gateway.connectionCount();
    const auto open = test::waitFor(NetworkReachability::check(gateway.baseUrl()));
    ASSERT_TRUE(open);
    EXPECT_TRUE(*open);
    // The client may see the connection open before the gateway has counted it, hence the wait.
    // The exact number also shows that one check makes one connection.
    EXPECT_TRUE(waitUntil([&] { return gateway.connectionCount() == before + 1; }));
    const auto refused
        = test::waitFor(NetworkReachability::check(QUrl(u"http://127.0.0.1:"_s + QString::number(deaf.localPort()))));
    // Two layers: the outer value says that the check finished in time, the inner one is its
    // answer. A refused host must give false, not a check that never ends.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
}

} // namespace
} // namespace nolk::test
