#pragma once

#include "app/services/audio/audio_serial_queue.h"
#include "app/services/audio/playback/common_tts_ws_client.h"
#include "app/services/audio/playback/general_tts_playback_bridge.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class PcmStreamPlayer;

enum class ChatTtsPhase { idle, loading, playing };

// Which text is read aloud: a spinner while loading, a stop icon while playing.
struct ChatTtsState {
    ChatTtsPhase phase = ChatTtsPhase::idle;
    std::optional<QString> messageId; // none when idle

    bool isActiveFor(const QString &id) const { return phase != ChatTtsPhase::idle && messageId == id; }
    friend bool operator==(const ChatTtsState &, const ChatTtsState &) = default;
};

// A read-aloud voice: its platform, and its id (none: the platform's own).
struct TtsVoice {
    int platform = 0;
    std::optional<QString> voiceId;
};

// Reads texts aloud as the backend synthesises them: the speech socket's PCM
// streams through a bridge of its own into the shared PCM player. Each text
// is read under an id: asked again while it loads or plays it stops, another
// id stops it and starts. Play and stop steps run one at a time in call
// order; audio of a stopped utterance never plays. Emits changed() on every
// change of state.
class TtsStreamPlayer final : public QObject, public CommonTtsWsListener {
    Q_OBJECT
public:
    // The voice of a text, asked once what was read before has stopped.
    using VoiceSource = std::function<QCoro::Task<TtsVoice>()>;

    // `logTag` and `name` (may be empty) mark its log lines; `settleDelay`
    // passes between stopping the player and asking for speech.
    TtsStreamPlayer(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player, QStringView logTag, QString name,
                    std::chrono::milliseconds settleDelay = {}, QObject *parent = nullptr);
    ~TtsStreamPlayer() override;

    const ChatTtsState &state() const { return m_state; }
    bool isActive(const QString &id) const { return !id.isEmpty() && m_state.isActiveFor(id); }

    // The text without its source-icon tags, trimmed; nothing when that is empty.
    [[nodiscard]] QCoro::Task<> play(QString id, QString text, VoiceSource voice);
    [[nodiscard]] QCoro::Task<> stop();
    // Stops, and reads nothing more.
    void dispose();

    void onTtsFlag(const CommonTtsFlagData &flag) override;
    void onBinaryPcm(const QByteArray &pcm) override;
    void onError(const QString &message) override;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<> playStep(QString id, QString text, VoiceSource voice);
    [[nodiscard]] QCoro::Task<> stopStep();
    void spawnStop();
    void setState(ChatTtsState state);
    void onPlaybackEnded();

    PcmStreamPlayer &m_player;
    QStringView m_logTag;
    QString m_name;
    std::chrono::milliseconds m_settleDelay;
    CommonTtsWsClient m_client;
    GeneralTtsPlaybackBridge m_bridge;
    ChatTtsState m_state;
    int m_playbackGeneration = -1;
    int m_requestGeneration = 0;
    AudioSerialQueue m_serial;
    bool m_disposed = false;
};

} // namespace nolk
