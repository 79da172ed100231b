#pragma once

#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "app/services/meeting/recordings/meeting_service.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class SignalLatch;
struct MeetingDetail;

// The detail page's playback of its meeting's recording: the reference
// resolved and loaded once, play and pause, jumps and seeks through one
// serial queue, a transcript segment's play or pause and the real-time
// tab's seek and play. Every action takes a serial; a newer one cancels
// what an older one would still do after its wait.
class MeetingDetailPlayback final : public QObject {
    Q_OBJECT
public:
    using UrlResolver = std::function<QCoro::Task<AudioUrlResult>(QString reference)>;
    // The page's detail, none before it is loaded.
    using DetailSource = std::function<const MeetingDetail *()>;
    using PlayerFactory = std::function<std::unique_ptr<MeetingAudioFilePlayer>()>;

    MeetingDetailPlayback(DetailSource detail, UrlResolver resolver, QObject *parent = nullptr);
    ~MeetingDetailPlayback() override;

    // Players made afterwards come from the factory (undone after the test).
    static void setPlayerFactoryForTesting(PlayerFactory factory);

    MeetingAudioPlayerController *controller() const { return m_controller.get(); }
    bool audioPreparing() const { return m_audioPreparing; }
    bool audioReady() const { return m_audioReady; }
    const std::optional<QString> &audioError() const { return m_audioError; }
    bool transcriptPlaybackPending() const { return m_transcriptPlaybackPending; }
    bool transportBusy() const { return m_transportBusy; }
    quint64 audioActionSerial() const { return m_audioActionSerial; }
    bool _hasAudioError() const;
    // The detail has a recording reference.
    bool hasAudio() const;
    // What the card shows under its title: the page's text, else the player's.
    std::optional<QString> cardErrorMessage() const;

    quint64 _nextAudioAction();
    bool _isCurrentAudioAction(quint64 serial) const;
    [[nodiscard]] QCoro::Task<bool> _ensureAudioPrepared(bool retryingFromError = false);
    [[nodiscard]] QCoro::Task<> _toggleAudio();
    void _retryAudio();
    [[nodiscard]] QCoro::Task<> _retryAudioPlayback();
    [[nodiscard]] QCoro::Task<> _seekAudio(std::chrono::milliseconds position);
    [[nodiscard]] QCoro::Task<bool> _queueSeek(std::chrono::milliseconds position, quint64 serial);
    [[nodiscard]] QCoro::Task<> _toggleTranscriptPlayback(std::chrono::milliseconds start,
                                                          std::chrono::milliseconds end);
    [[nodiscard]] QCoro::Task<> _seekAndPlayFromRealtime(std::chrono::milliseconds position);

    // Cancels every continuation and stops the player.
    void dispose();
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // One of the page's playback fields changed (the player's own state has its signal).
    void changed();

private:
    enum class Transport { pause, play };
    [[nodiscard]] QCoro::Task<> _runTranscriptTransportAction(Transport action);
    [[nodiscard]] QCoro::Task<> transcriptSeekAndPlay(std::chrono::milliseconds start, quint64 serial);
    [[nodiscard]] QCoro::Task<bool> seekStep(std::shared_ptr<SignalLatch> previous, std::shared_ptr<SignalLatch> done,
                                             std::chrono::milliseconds position, quint64 serial);

    DetailSource m_detail;
    UrlResolver m_resolver;
    std::unique_ptr<MeetingAudioPlayerController> m_controller;
    bool m_audioPreparing = false;
    bool m_audioReady = false;
    std::optional<QString> m_audioError;
    bool m_transcriptPlaybackPending = false;
    bool m_transportBusy = false;
    quint64 m_audioActionSerial = 0;
    // Fired when the last queued seek has finished; none while nothing was queued.
    std::shared_ptr<SignalLatch> m_seekTail;
    bool m_disposed = false;
};

// The service's resolution, keeping the service until it answers; without a
// service every reference fails as without a session.
MeetingDetailPlayback::UrlResolver meetingAudioUrlResolver(std::shared_ptr<const MeetingService> service);

} // namespace nolk
