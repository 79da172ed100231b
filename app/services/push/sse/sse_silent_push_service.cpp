/*
 * Runs a reconnect loop around one long-lived response. connectStream opens it, readFrames drains
 * it when the parser signals, and endStream or the watchdog tears it down and hands over to
 * scheduleReconnect, whose timer calls connectStream again. m_running is the wish to be connected,
 * while m_connecting and m_streaming tell what is open. The opening reply, the frame signal and
 * the watchdog tick carry the m_generation they began with and give up once it has moved on.
 */
#include "app/services/push/sse/sse_silent_push_service.h"

#include "app/network/http/api_http_manager.h"
#include "app/network/reachability/network_reachability.h"
#include "app/network/streams/sse_frame_parser.h"
#include "app/services/auth/auth_service.h"
#include "app/services/push/push_receive_log.h"
#include "app/services/push/silent_push_dispatcher.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/lifecycle/application_lifecycle.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSseSilentPushTag = u"SsePush";

SseSilentPushService *sseSilentPushServiceInstance = nullptr;
SseSilentPushSession *sseSilentPushSessionInstance = nullptr;

// Stops a timer and lets it go; it may be the one whose signal is running.
void sseSilentPushDropTimer(Timer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

} // namespace

SseSilentPushService &SseSilentPushService::instance()
{
    if (!sseSilentPushServiceInstance) {
        sseSilentPushServiceInstance = new SseSilentPushService;
        static bool pending = false;
        TestHooks::onResetOnce(pending, [] {
            delete sseSilentPushServiceInstance;
            sseSilentPushServiceInstance = nullptr;
        });
    }
    return *sseSilentPushServiceInstance;
}

void SseSilentPushService::setAuthService(const std::shared_ptr<AuthService> &authService)
{
    m_authService = authService;
}

bool SseSilentPushService::hasLoginSession() const
{
    const std::shared_ptr<AuthService> auth = m_authService.lock();
    if (!auth || !auth->session())
        return false;
    // The token is required besides the id. PushSessionBinding checks the id alone, so a session
    // without a token still binds native push but opens no stream.
    return !auth->session()->userId.trimmed().isEmpty() && !auth->session()->userToken.trimmed().isEmpty();
}

void SseSilentPushService::start()
{
    if (!hasLoginSession())
        return;
    m_running = true;
    if (m_streaming || m_connecting)
        return;
    // An explicit start replaces a waiting delay with an immediate attempt, unlike
    // ensureConnected, which lets the delay run out.
    m_backoffSeconds = 1;
    cancelReconnectTimer();
    spawn(kSseSilentPushTag, u"connect"_s, connectStream());
}

void SseSilentPushService::stop()
{
    m_running = false;
    // Raised before tearDown cancels the request, so a reply or frame already on its way is stale
    // and cannot lead to a reconnect.
    ++m_generation;
    cancelReconnectTimer();
    tearDown(u"stop"_s);
    SilentPushDispatcher::instance().clear();
}

void SseSilentPushService::ensureConnected()
{
    if (!m_running || !hasLoginSession() || m_connecting || m_streaming || m_reconnectTimer)
        return;
    spawn(kSseSilentPushTag, u"connect"_s, connectStream());
}

QCoro::Task<> SseSilentPushService::connectStream()
{
    if (!m_running || !hasLoginSession() || m_connecting || m_streaming)
        co_return;
    const quint64 generation = ++m_generation;
    m_connecting = true;
    const std::shared_ptr<ApiHttpCancelToken> token = ApiHttpCancelToken::create();
    m_cancelToken = token;

    const QPointer<SseSilentPushService> self(this);
    QCoro::Task<ApiHttpResult> opening = ApiHttpManager::instance().getStream(token);
    const ApiHttpResult result = co_await std::move(opening);
    // The service may be destroyed while the request is open, so no member may be touched before
    // this check.
    if (!self)
        co_return;
    // A stop, or a stop and a new start, may have happened during the wait. If this attempt was 1,
    // the stop makes it 2 and the next attempt 3; reply 1 then closes just its own stream and
    // leaves the shared members alone.
    if (m_generation != generation || !m_running) {
        token->cancel(u"stale generation"_s);
        if (result.isSuccess() && result.value().stream)
            result.value().stream->cancel();
        // Once the number has moved on, m_connecting may describe a newer attempt and has to stay
        // as it is.
        if (m_generation == generation)
            m_connecting = false;
        co_return;
    }
    // Our own cancellation is no failure: it is neither logged nor retried.
    if (token->isCancelled()) {
        m_connecting = false;
        co_return;
    }
    const std::shared_ptr<ApiHttpByteStream> body = result.isSuccess() ? result.value().stream : nullptr;
    if (!body) {
        PushReceiveLog::error(u"sse connect failed: "_s
                              + (result.isSuccess() ? u"empty SSE body"_s : result.error().describe()));
        m_connecting = false;
        endStream(generation, u"connect_failed"_s);
        co_return;
    }

    m_responseBody = body;
    m_connecting = false;
    m_streaming = true;
    // The delay returns to 1 s as soon as the response opens, before a frame has arrived, so a
    // stream that then breaks off is retried after 1 s.
    m_backoffSeconds = 1;
    // Opening counts as a sign of life; otherwise the watchdog would measure from the last frame
    // of the previous stream and could end this one at its first tick.
    markAlive();
    startWatchdog(generation);
    m_frames = SseFrameParser::parseByteStream(body);
    SseFrameStream *frames = m_frames.get();
    QObject::connect(frames, &SseFrameStream::updated, this,
                     [this, generation, frames] { readFrames(generation, frames); });
    // Frames parsed before the connection above was made would raise no signal here, so the first
    // read is made directly.
    readFrames(generation, frames);
}

void SseSilentPushService::readFrames(quint64 generation, SseFrameStream *frames)
{
    // The frames pointer serves for comparison alone and is not dereferenced, so a signal from a
    // stream already let go does no harm.
    if (m_generation != generation || m_frames.get() != frames)
        return;
    // Kept while a listener of a dispatched event may stop the stream.
    const std::shared_ptr<SseFrameStream> keep = m_frames;
    for (const SseFrame &frame : keep->takeFrames()) {
        // Repeated for each frame, since dispatching the one before may have stopped or restarted
        // the stream; the rest of the batch is then dropped.
        if (m_generation != generation)
            return;
        // Placed ahead of the filters below, so that keepalives and ignored events also hold off
        // the watchdog.
        markAlive();
        if (SseFrameParser::isKeepalive(frame))
            continue;
        const auto event = frame.constFind(u"event"_s);
        // A frame without an event field counts as a message, and " Message " passes as well;
        // "ping" does not.
        if (event != frame.cend() && event->trimmed().toLower() != u"message"_s)
            continue; // ping, connected and events of no use here only keep the stream alive
        const QString data = frame.value(u"data"_s).trimmed();
        if (!data.isEmpty())
            SilentPushDispatcher::instance().dispatchMessageData(data, u"sse"_s);
    }
    // The end is examined after the taken frames were dispatched, so messages that arrive together
    // with the end of the stream are still delivered.
    if (m_generation != generation || !keep->isFinished())
        return;
    if (const std::optional<ApiHttpStreamError> &error = keep->error()) {
        PushReceiveLog::error(u"sse stream error: "_s + describeStreamError(*error));
        endStream(generation, u"stream_error"_s);
        return;
    }
    endStream(generation, u"stream_done"_s);
}

void SseSilentPushService::endStream(quint64 generation, const QString &reason)
{
    if (m_generation != generation)
        return;
    // The number stays the same here: with m_frames emptied, a late readFrames fails its pointer
    // comparison, and the next connectStream raises the number.
    tearDown(reason);
    if (m_running)
        spawn(kSseSilentPushTag, u"reconnect"_s, scheduleReconnect(reason));
}

void SseSilentPushService::tearDown(const QString &reason)
{
    sseSilentPushDropTimer(m_watchdogTimer);
    // Members are emptied before their objects are cancelled, and the signal is disconnected
    // first, so a cancellation that calls back finds nothing left to read or cancel.
    if (const std::shared_ptr<SseFrameStream> frames = std::exchange(m_frames, nullptr)) {
        QObject::disconnect(frames.get(), nullptr, this, nullptr);
        frames->cancel();
    }
    if (const std::shared_ptr<ApiHttpCancelToken> token = std::exchange(m_cancelToken, nullptr))
        if (!token->isCancelled())
            token->cancel(reason);
    m_responseBody.reset();
    m_connecting = false;
    m_streaming = false;
}

QCoro::Task<> SseSilentPushService::scheduleReconnect(QString reason)
{
    if (!m_running)
        co_return;
    cancelReconnectTimer();
    const int delaySeconds = m_backoffSeconds;
    if (reason == u"connect_failed"_s) {
        // Only waits out a network that is down; the delay stays the same.
        const QPointer<SseSilentPushService> self(this);
        QCoro::Task<bool> probing = NetworkReachability::check(QUrl(ApiHttpManager::instance().config().baseUrl));
        co_await std::move(probing);
        // During the probe a start or a return to the foreground may have opened an attempt, or
        // another timer may have been set. Either takes precedence, and this run ends without
        // touching the delay.
        if (!self || !m_running || m_connecting || m_streaming || m_reconnectTimer)
            co_return;
    }
    if (!m_running || m_connecting || m_streaming)
        co_return;
    m_reconnectTimer = new Timer(this);
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_reconnectTimer, &Timer::timeout, this, [this] {
        // Cleared before connecting, because a non-null pointer means that a delay is pending and
        // makes ensureConnected return.
        sseSilentPushDropTimer(m_reconnectTimer);
        if (m_running)
            spawn(kSseSilentPushTag, u"connect"_s, connectStream());
    });
    m_reconnectTimer->start(std::chrono::seconds(delaySeconds));
    // Doubled once a timer is really set. Repeated connection failures thus wait 1, 2, 4 and so on
    // up to 256 s, after which 512 is clamped to 300.
    m_backoffSeconds = std::clamp(m_backoffSeconds * 2, 1, kMaxBackoffSeconds);
}

void SseSilentPushService::cancelReconnectTimer()
{
    sseSilentPushDropTimer(m_reconnectTimer);
}

void SseSilentPushService::startWatchdog(quint64 generation)
{
    sseSilentPushDropTimer(m_watchdogTimer);
    m_watchdogTimer = new Timer(this);
    QObject::connect(m_watchdogTimer, &Timer::timeout, this, [this, generation] { onWatchdogTick(generation); });
    m_watchdogTimer->start(kWatchdogTick);
}

void SseSilentPushService::onWatchdogTick(quint64 generation)
{
    if (m_generation != generation || !m_running || !m_lastAliveAt)
        return;
    // Silence is noticed at a tick, so between 45 and 50 s after the last frame: a frame 2 s after
    // one tick is 43 s old nine ticks on, which passes, and 48 s old at the tenth, which does not.
    if (Clock::current().monotonic() - *m_lastAliveAt < kStaleAfter)
        return;
    // m_running stays true, so unlike stop() this leads to a reconnect; the new number shuts out
    // whatever the silent stream still delivers.
    ++m_generation;
    tearDown(u"ping_stale"_s);
    spawn(kSseSilentPushTag, u"reconnect"_s, scheduleReconnect(u"ping_stale"_s));
}

void SseSilentPushService::markAlive()
{
    m_lastAliveAt = Clock::current().monotonic();
}

SseSilentPushSession &SseSilentPushSession::instance()
{
    if (!sseSilentPushSessionInstance) {
        sseSilentPushSessionInstance = new SseSilentPushSession;
        static bool pending = false;
        TestHooks::onResetOnce(pending, [] {
            delete sseSilentPushSessionInstance;
            sseSilentPushSessionInstance = nullptr;
        });
    }
    return *sseSilentPushSessionInstance;
}

void SseSilentPushSession::start()
{
    // Connected once per object, however often start() runs. stop() leaves the connection in
    // place, since ensureConnected does nothing while the stream is not wanted.
    if (!m_listening) {
        m_listening = true;
        QObject::connect(&ApplicationLifecycle::instance(), &ApplicationLifecycle::stateChanged, this,
                         [](AppLifecycleState state) {
                             if (state == AppLifecycleState::Resumed)
                                 SseSilentPushService::instance().ensureConnected();
                         });
    }
    SseSilentPushService::instance().start();
}

void SseSilentPushSession::stop()
{
    SseSilentPushService::instance().stop();
}

} // namespace nolk
