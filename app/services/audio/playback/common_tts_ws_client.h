#pragma once

#include "runtime/async/guard.h"
#include "runtime/clock/timer.h"

#include <QtCore/QByteArray>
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

enum class CommonTtsWsState { disconnected, connecting, connected, error, closed };

// The data of a "BACK_COMMON_TTS_FLAG": "START" or "FINISH" as the server sent it.
struct CommonTtsFlagData {
    std::optional<QString> finishFlag;

    // True when the flag, trimmed and upper-cased, is `flag`.
    bool is(QStringView flag) const;
    static CommonTtsFlagData fromJson(const QJsonObject &json);
};

// The one owner of a client hears everything it receives here.
class CommonTtsWsListener {
public:
    virtual ~CommonTtsWsListener() = default;
    virtual void onTtsFlag(const CommonTtsFlagData &flag) = 0;
    // 24 kHz mono signed 16-bit little-endian PCM, joined from the socket's small messages.
    virtual void onBinaryPcm(const QByteArray &pcm) = 0;
    virtual void onError(const QString &message) = 0;
    virtual void onTtsConnectionState(CommonTtsWsState) { }
};

// The read-aloud speech socket for one utterance at a time: sends the whole
// text with its voice, keeps the socket alive and hands back the PCM, the
// start and finish flags and every failure as a text (nothing is thrown).
// Incoming PCM is joined into pieces of at least 8192 bytes, or what came
// within 16 ms of a piece's first message. Timers run on the runtime clock.
class CommonTtsWsClient final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kPath = u"/pellax-voice/common/tts";
    static constexpr std::chrono::milliseconds kHeartbeatInterval {15000};
    static constexpr std::chrono::milliseconds kCoalesceWindow {16};
    static constexpr qsizetype kCoalesceBytes = 8192;

    explicit CommonTtsWsClient(std::shared_ptr<AuthService> authService, QObject *parent = nullptr);
    ~CommonTtsWsClient() override;

    void setListener(CommonTtsWsListener *listener) { m_listener = listener; }
    CommonTtsWsState state() const { return m_state; }

    // True when the socket is open and ready; a disconnect meanwhile gives
    // false without an error. Hides QObject::connect inside this class on purpose.
    [[nodiscard]] QCoro::Task<bool> connect();
    // An empty voice id sends none.
    void sendTtsText(int platform, const QString &text, const std::optional<QString> &voiceId);
    // What was pending still reaches the listener.
    void disconnect();

    // The socket address on the gateway `baseUrl` for `userId`.
    static QUrl buildUrl(const QString &baseUrl, const std::optional<QString> &userId);

private:
    std::optional<QString> _userId() const;
    void _setState(CommonTtsWsState state);
    void _send(QStringView event, const OrderedJsonObject &pdata);
    void _onMessage(const QString &text);
    void _onBinary(const QByteArray &data);
    void _onSocketError(QAbstractSocket::SocketError code);
    void _onDone();
    void _flush();
    void _zeroStatistics();
    void _tearDownSocket();

    std::shared_ptr<AuthService> m_authService;
    std::unique_ptr<QWebSocket> m_socket;
    Timer m_heartbeatTimer;
    Timer m_coalesceTimer;
    QByteArray m_coalesceBuffer;
    qint64 m_framesReceived = 0;
    qint64 m_bytesReceived = 0;
    qint64 m_flushesDelivered = 0;
    CommonTtsWsState m_state = CommonTtsWsState::disconnected;
    CommonTtsWsListener *m_listener = nullptr;
    Generation m_connectionGeneration;
};

} // namespace nolk
