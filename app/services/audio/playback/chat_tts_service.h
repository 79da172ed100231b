#pragma once

#include "app/services/audio/playback/tts_stream_player.h"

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

// Reads chat replies aloud in the voice the model settings choose, a stream
// player under each message's id: a second tap on the message stops it, a
// tap on another one switches. Emits changed() on every change of state.
class ChatTtsService final : public QObject, public ChatReadAloud {
    Q_OBJECT
public:
    // The engine's one service. The first call must pass the auth service
    // (else none, logged); later calls return the same service.
    static ChatTtsService *instance(std::shared_ptr<AuthService> authService = {});

    // Tests make their own, over a player of their own.
    ChatTtsService(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player, QObject *parent = nullptr);
    ~ChatTtsService() override;

    const ChatTtsState &state() const { return m_stream.state(); }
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

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<TtsVoice> defaultVoice();
    [[nodiscard]] QCoro::Task<> ensureDefaultVoice();
    [[nodiscard]] QCoro::Task<> loadDefaultVoice(std::shared_ptr<SignalLatch> done);

    TtsStreamPlayer m_stream;
    QString m_defaultVoiceId;
    int m_defaultPlatform = 0;
    std::shared_ptr<SignalLatch> m_pendingVoiceLoad;
};

} // namespace nolk
