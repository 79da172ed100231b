#pragma once

#include "runtime/async/guard.h"
#include "runtime/async/result.h"
#include "runtime/clock/timer.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QUrl>
#include <QtNetwork/QAbstractSocket>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QJsonObject;
class QWebSocket;

namespace nolk {

class AuthService;
class OrderedJsonObject;
// A one-shot completion (the configuration and final-text waits).
template<typename T>
class AsrWsWait;

enum class AsrWsState { closed, connecting, connected, configured, disconnected, error };

struct AsrResultData {
    QString fixedText;
    QString tmpText;
    QString text;
    bool isEnd = false;

    // A text of the wrong type is an error; "isEnd" is true only as true or 1.
    static Result<AsrResultData, QString> fromJson(const QJsonObject &json);
};

struct AsrConfigAckData {
    QString status;
    QString message;

    bool isSuccess() const { return status == u"success"; }
    static AsrConfigAckData fromJson(const QJsonObject &json);
};

struct AsrFinalTextResult {
    QString text;
    // The 30 s wait ran out and the last partial text was taken instead.
    bool timedOut = false;

    friend bool operator==(const AsrFinalTextResult &, const AsrFinalTextResult &) = default;
};

// What the dictating composer hears of its client.
class AsrWsListener {
public:
    virtual ~AsrWsListener() = default;
    virtual void onAsrResult(const AsrResultData &result) = 0;
    virtual void onVadTimeout() = 0;
    virtual void onError(const QString &message) = 0;
};

// The voice-input socket of one dictation: sends the recognition
// configuration, accepts the session only once the server acknowledged it
// (within 10 s), streams the microphone's Base64 frames and waits at most
// 30 s for the final text. Every failure reaches the listener as a text and
// `connect` as false; waits and the heartbeat run on the runtime clock.
class AsrWsClient final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kPath = u"/pellax-voice/asr/v1/overseas";
    static constexpr std::chrono::milliseconds kHeartbeatInterval {10000};
    static constexpr std::chrono::milliseconds kConfigAckTimeout {10000};
    static constexpr std::chrono::milliseconds kFinalTextTimeout {30000};

    AsrWsClient(std::shared_ptr<AuthService> authService, AsrWsListener *listener, QObject *parent = nullptr);
    ~AsrWsClient() override;

    AsrWsState state() const { return m_state; }
    bool configAccepted() const { return m_configAccepted; }
    const QString &lastText() const { return m_lastText; }

    // True when the session is open and configured. Hides QObject::connect
    // inside this class on purpose.
    [[nodiscard]] QCoro::Task<bool> connect();
    // Dropped unless the server accepted the configuration.
    void sendAudio(const QString &audioData, bool isEnd = false);
    [[nodiscard]] QCoro::Task<AsrFinalTextResult> finishAndAwaitFinalText();
    // Ends a pending final-text wait with the last text.
    void cancelFinalWait();
    void disconnect();

    // The socket address on the gateway `baseUrl` (no query).
    static QUrl buildUrl(const QString &baseUrl);

private:
    std::optional<QString> _userId() const;
    void _setState(AsrWsState state);
    void _send(QStringView event, const OrderedJsonObject &pdata);
    void _onMessage(const QString &text);
    void _onSocketError(QAbstractSocket::SocketError code);
    void _onDone();
    void _endConfigWait(bool accepted);
    void _endFinalWait(const QString &text);
    void _tearDownSocket();

    std::shared_ptr<AuthService> m_authService;
    std::unique_ptr<QWebSocket> m_socket;
    Timer m_heartbeatTimer;
    AsrWsListener *m_listener;
    AsrWsState m_state = AsrWsState::disconnected;
    bool m_configAccepted = false;
    QString m_lastText;
    std::shared_ptr<AsrWsWait<bool>> m_configWait;
    std::shared_ptr<AsrWsWait<QString>> m_finalWait;
    // Moves on at every disconnect, so that an opening still under way gives up.
    Generation m_generation;
};

} // namespace nolk
