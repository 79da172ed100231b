#pragma once

#include "app/services/audio/audio_serial_queue.h"
#include "app/services/audio/common_tts_ws_client.h"
#include "app/services/audio/general_tts_playback_bridge.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class PcmStreamPlayer;
class SignalLatch;
struct ModelSettingsData;

enum class ChatTtsPhase { idle, loading, playing };

// Which message is read aloud: a spinner while loading, a stop icon while playing.
struct ChatTtsState {
    ChatTtsPhase phase = ChatTtsPhase::idle;
    std::optional<QString> messageId; // none when idle

    bool isActiveFor(const QString &id) const { return phase != ChatTtsPhase::idle && messageId == id; }
    friend bool operator==(const ChatTtsState &, const ChatTtsState &) = default;
};

// What a chat page's session needs of read-aloud: it stops reading on a
// conversation switch, a new chat, and before it deletes or regenerates the
// message being read.
class ChatReadAloud {
public:
    virtual ~ChatReadAloud() = default;

    virtual void stopReading() = 0;
    // The id of the message loading or playing; none while silent.
    virtual std::optional<QString> readingMessageId() const = 0;
};

// Reads chat replies aloud: synthesised on the backend, played as it
// streams in. A second tap on the message stops it, a tap on another one
// switches. Play and stop steps run one at a time in call order; audio of a
// stopped utterance never plays. Emits changed() on every change of state.
class ChatTtsService final : public QObject, public CommonTtsWsListener, public ChatReadAloud {
    Q_OBJECT
public:
    // The engine's one service. The first call must pass the auth service
    // (else none, logged); later calls return the same service.
    static ChatTtsService *instance(std::shared_ptr<AuthService> authService = {});

    // Tests make their own, over a player of their own.
    ChatTtsService(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player, QObject *parent = nullptr);
    ~ChatTtsService() override;

    const ChatTtsState &state() const { return m_state; }
    const QString &defaultVoiceId() const { return m_defaultVoiceId; }
    int defaultPlatform() const { return m_defaultPlatform; }

    [[nodiscard]] QCoro::Task<> playText(QString messageId, QString text);
    [[nodiscard]] QCoro::Task<> stop();
    // Ignored when the trimmed id is empty.
    void applyDefaultVoice(int platform, const QString &voiceId);
    void syncFromModelSettings(const ModelSettingsData &modelSettings);
    void dispose();

    void stopReading() override;
    std::optional<QString> readingMessageId() const override;

    void onTtsFlag(const CommonTtsFlagData &flag) override;
    void onBinaryPcm(const QByteArray &pcm) override;
    void onError(const QString &message) override;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<> playStep(QString messageId, QString text);
    [[nodiscard]] QCoro::Task<> stopStep();
    [[nodiscard]] QCoro::Task<> ensureDefaultVoice();
    [[nodiscard]] QCoro::Task<> loadDefaultVoice(std::shared_ptr<SignalLatch> done);
    void setState(ChatTtsState state);
    void onPlaybackEnded();

    std::shared_ptr<AuthService> m_authService;
    PcmStreamPlayer &m_player;
    CommonTtsWsClient m_client;
    GeneralTtsPlaybackBridge m_bridge;
    ChatTtsState m_state;
    int m_playbackGeneration = -1;
    int m_requestGeneration = 0;
    AudioSerialQueue m_serial;
    QString m_defaultVoiceId;
    int m_defaultPlatform = 0;
    std::shared_ptr<SignalLatch> m_pendingVoiceLoad;
    bool m_disposed = false;
};

} // namespace nolk
