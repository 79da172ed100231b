#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk {

class ApiHttpByteStream;
class ApiHttpCancelToken;
class AuthService;
class SseFrameStream;
class Timer;

// The signed-in user's silent-push event stream: keeps one GET of the
// gateway's subscribe path open, hands its message frames to the
// dispatcher, restarts the stream after 45 s without any frame and
// reconnects after failures with a delay doubling from 1 s to 300 s.
// Every attempt has a number; a reply, frame, error or tick of an older
// attempt changes nothing. All on the runtime clock; one per engine.
class SseSilentPushService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kWatchdogTick {5};
    static constexpr std::chrono::seconds kStaleAfter {45};
    static constexpr int kMaxBackoffSeconds = 300;

    static SseSilentPushService &instance();

    // Whose session the stream uses; not kept alive by the stream.
    void setAuthService(const std::shared_ptr<AuthService> &authService);
    // Wanted from now on: connects at once unless an attempt is open, the next delay back at 1 s.
    void start();
    // Not wanted: the open attempt is cancelled (unlogged, no reconnect) and the seen message ids forgotten.
    void stop();
    // Connects when wanted and nothing is open or waiting; a pending delay is never cut short.
    void ensureConnected();

    bool isRunning() const { return m_running; }
    bool isConnecting() const { return m_connecting; }
    bool isStreaming() const { return m_streaming; }
    bool isWaitingToReconnect() const { return m_reconnectTimer != nullptr; }
    int backoffSeconds() const { return m_backoffSeconds; }
    quint64 generation() const { return m_generation; }

private:
    SseSilentPushService() = default;

    bool hasLoginSession() const;
    [[nodiscard]] QCoro::Task<> connectStream();
    void readFrames(quint64 generation, SseFrameStream *frames);
    void endStream(quint64 generation, const QString &reason);
    void tearDown(const QString &reason);
    [[nodiscard]] QCoro::Task<> scheduleReconnect(QString reason);
    void cancelReconnectTimer();
    void startWatchdog(quint64 generation);
    void onWatchdogTick(quint64 generation);
    void markAlive();

    std::weak_ptr<AuthService> m_authService;
    bool m_running = false;
    quint64 m_generation = 0;
    int m_backoffSeconds = 1;
    std::shared_ptr<ApiHttpCancelToken> m_cancelToken;
    std::shared_ptr<ApiHttpByteStream> m_responseBody;
    std::shared_ptr<SseFrameStream> m_frames;
    Timer *m_watchdogTimer = nullptr;
    Timer *m_reconnectTimer = nullptr;
    std::optional<std::chrono::milliseconds> m_lastAliveAt; // monotonic
    bool m_connecting = false;
    bool m_streaming = false;
};

// Starts and stops the stream for the signed-in user and nudges it when the
// application comes back to the foreground. One per engine.
class SseSilentPushSession final : public QObject {
    Q_OBJECT
public:
    static SseSilentPushSession &instance();

    void start();
    void stop();

private:
    SseSilentPushSession() = default;

    bool m_listening = false;
};

} // namespace nolk
