#pragma once

#include "app/services/audio/audio_serial_queue.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/audio/playback/common_tts_ws_client.h"
#include "app/services/audio/playback/local_wav_preview_player.h"
#include "app/services/audio/playback/tts_stream_player.h"

#include <QtCore/QByteArray>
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

// The timbre preview: a sample text in one of the official voices, collected
// whole, wrapped as WAV and played from a temporary file once synthesis is
// finished. Emits changed() on every change of state.
class WsTtsPreviewPlayer final : public QObject, public CommonTtsWsListener {
    Q_OBJECT
public:
    static constexpr QStringView kPreviewId = u"settings-timbre-preview";

    explicit WsTtsPreviewPlayer(std::shared_ptr<AuthService> authService,
                                std::unique_ptr<PreviewAudioFilePlayer> filePlayer = {}, QObject *parent = nullptr);
    ~WsTtsPreviewPlayer() override;

    const ChatTtsState &state() const { return m_state; }
    bool isActive() const { return m_activePreviewId == kPreviewId; }
    LocalWavPreviewPlayer &audioPlayer() { return m_audioPlayer; }

    // A second press (also while it prepares) stops it.
    [[nodiscard]] QCoro::Task<> play(int platform, QString text, QString voiceId);
    [[nodiscard]] QCoro::Task<> stop();
    // At most 800 ms, until nothing is active, awaited or heard.
    [[nodiscard]] QCoro::Task<> waitForOutputIdle();

    void onTtsFlag(const CommonTtsFlagData &flag) override;
    void onBinaryPcm(const QByteArray &pcm) override;
    void onError(const QString &message) override;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<> playStep(int platform, QString text, QString voiceId);
    [[nodiscard]] QCoro::Task<> playOneShot(int platform, QString text, QString voiceId, int generation);
    [[nodiscard]] QCoro::Task<> flushBufferedPlayback(int generation);
    [[nodiscard]] QCoro::Task<> stopInternal();
    void onWavPlayerChanged();
    void endPreview();
    void setState(ChatTtsState state);

    QString m_name = QStringLiteral("timbre");
    CommonTtsWsClient m_client;
    LocalWavPreviewPlayer m_audioPlayer;
    ChatTtsState m_state;
    std::optional<QString> m_activePreviewId;
    bool m_awaitingPlayback = false;
    int m_pcmGeneration = -1;
    int m_requestGeneration = 0;
    AudioSerialQueue m_serial;
    std::optional<QByteArray> m_pcmBuffer;
    QByteArray m_carry;
};

// The my-voice preview: a sample text in the user's own voice, streamed like
// read-aloud by a stream player of its own into the shared PCM player.
class WsTtsStreamPreviewPlayer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPlatform = 3;

    WsTtsStreamPreviewPlayer(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player,
                             QObject *parent = nullptr);
    ~WsTtsStreamPreviewPlayer() override;

    const ChatTtsState &state() const { return m_stream.state(); }
    bool isActive(const QString &previewId) const { return m_stream.isActive(previewId); }

    // Nothing when the trimmed voice id is empty.
    [[nodiscard]] QCoro::Task<> play(QString previewId, QString text, QString voiceId);
    [[nodiscard]] QCoro::Task<> stop();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] static QCoro::Task<TtsVoice> ownVoice(QString voiceId);

    TtsStreamPlayer m_stream;
};

// Owns both previews of the sound settings and releases them one release
// at a time; releasing also stops chat read-aloud, which shares the PCM player.
class SettingsPreviewAudioCoordinator final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSettleDelay {100};

    static SettingsPreviewAudioCoordinator &instance();
    // Tests make their own, over a player of their own.
    explicit SettingsPreviewAudioCoordinator(PcmStreamPlayer &player, QObject *parent = nullptr);
    ~SettingsPreviewAudioCoordinator() override;

    WsTtsPreviewPlayer &timbre(std::shared_ptr<AuthService> authService);
    WsTtsStreamPreviewPlayer &myVoice(std::shared_ptr<AuthService> authService);

    // Runs `step` after every step queued before it.
    [[nodiscard]] QCoro::Task<> runSerial(std::function<QCoro::Task<>()> step);
    [[nodiscard]] QCoro::Task<> releaseAll();
    // Not queued: for a panel switching from one preview to the other inside a queued step.
    [[nodiscard]] QCoro::Task<> _releaseTimbreImpl();
    [[nodiscard]] QCoro::Task<> _releaseMyVoiceImpl();

private:
    [[nodiscard]] QCoro::Task<> releaseAllStep();

    PcmStreamPlayer &m_player;
    AudioSerialQueue m_serial;
    std::shared_ptr<AuthService> m_authService;
    std::unique_ptr<WsTtsStreamPreviewPlayer> m_myVoice;
    std::unique_ptr<WsTtsPreviewPlayer> m_timbre;
};

} // namespace nolk
