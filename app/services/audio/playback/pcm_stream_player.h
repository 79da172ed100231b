#pragma once

#include "app/services/audio/audio_serial_queue.h"
#include "app/services/audio/playback/pcm_playback_engine.h"
#include "runtime/async/result.h"
#include "runtime/clock/timer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {

struct PcmAudioConfig {
    int sampleRate = 24000;
    int channel = 1;
    int bitsPerSample = 16;

    // Each key read as a number, its integer part; missing ones keep the defaults.
    static PcmAudioConfig fromMap(const QVariantMap &map);
};

// The carry and `bytes` joined, cut to an even length; the odd last byte is
// the new carry (at most one byte).
std::pair<QByteArray, QByteArray> alignPcm16LeBytes(const QByteArray &bytes, const QByteArray &carry);

// Plays PCM that arrives in pieces while it is synthesised: one engine
// session per utterance, fed from a queue by a 16 ms drain in slices of at
// most 24000 bytes (0.5 s), started with the first piece, ended once the
// utterance is finished and the queue is empty. An odd byte waits for the
// next piece and is dropped at the end. Starts and stops run one at a time
// in call order, so a new utterance never overlaps the one before.
class PcmStreamPlayer final : public QObject {
    Q_OBJECT
public:
    using EngineFactory = std::function<std::unique_ptr<PcmPlaybackEngine>()>;
    using PlaybackEndedListener = std::function<void()>;

    static constexpr std::chrono::milliseconds kDrainInterval {16};
    static constexpr qsizetype kMaxBytesPerDrain = 24000;

    // The engine's one player, over Qt Multimedia's output in the media library.
    static PcmStreamPlayer &instance();
    // Later uses of instance() build their engine with this factory (until the test ends).
    static void setEngineFactoryForTesting(EngineFactory factory);

    // The engine is made at the first start; a factory that gives none fails it.
    explicit PcmStreamPlayer(EngineFactory factory, QObject *parent = nullptr);
    ~PcmStreamPlayer() override;

    // Opens a new session behind earlier starts and stops; done once its source exists.
    [[nodiscard]] QCoro::Task<Result<void, QString>> start(QString sessionId);
    void feedDelta(const QByteArray &bytes);
    void finish();
    // Ends the session at once (queued); listeners are not called.
    [[nodiscard]] QCoro::Task<> stop();

    // A listener is known by its key; one already present is not added twice.
    void addPlaybackEndedListener(const void *key, PlaybackEndedListener callback);
    void removePlaybackEndedListener(const void *key);

    bool isActive() const { return m_active; }
    bool isPlaying() const { return m_voiceHandle.has_value(); }
    const std::optional<QString> &sessionId() const { return m_sessionId; }
    qint64 bytesFed() const { return m_bytesFed; }
    int feeds() const { return m_feeds; }
    int drains() const { return m_drains; }
    qsizetype queuedBytes() const { return m_queue.size() - m_queueOffset; }
    PcmPlaybackEngine *engine() const { return m_engine.get(); }

private:
    [[nodiscard]] QCoro::Task<Result<void, QString>> startStep(QString sessionId);
    // Logs a failed start and leaves the session inactive.
    Result<void, QString> failStart(const QString &error);
    [[nodiscard]] QCoro::Task<> stopStep();
    [[nodiscard]] QCoro::Task<> startPlayback(PcmPlaybackEngine::SourceId source);
    void scheduleDrain();
    void drainOnce();
    void applyDataEnded(PcmPlaybackEngine::SourceId source);
    void listenEnded(PcmPlaybackEngine::SourceId source, PcmPlaybackEngine::VoiceHandle handle);
    void onPlaybackEnded(PcmPlaybackEngine::SourceId source);
    void stopNow();
    void releaseSource(PcmPlaybackEngine::SourceId source);
    QString statistics() const;

    EngineFactory m_factory;
    std::unique_ptr<PcmPlaybackEngine> m_engine;
    std::optional<PcmPlaybackEngine::SourceId> m_currentSource;
    std::optional<PcmPlaybackEngine::SourceId> m_ownedSource;
    std::optional<PcmPlaybackEngine::VoiceHandle> m_voiceHandle;
    QMetaObject::Connection m_soundEvents;
    bool m_active = false;
    bool m_dataEnded = false;
    bool m_finishing = false;
    QList<QByteArray> m_pendingPieces;
    bool m_finishBeforeReady = false;
    QByteArray m_carry;
    // Aligned PCM waiting to be fed: the bytes from the offset on.
    QByteArray m_queue;
    qsizetype m_queueOffset = 0;
    QList<std::pair<const void *, PlaybackEndedListener>> m_listeners;
    AudioSerialQueue m_serial;
    Timer m_drainTimer;
    std::optional<QString> m_sessionId;
    qint64 m_bytesFed = 0;
    int m_feeds = 0;
    int m_drains = 0;
    bool m_startPending = false;
    bool m_playInProgress = false;
};

} // namespace nolk
