#pragma once

#include "runtime/async/result.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk {

class ApiHttpCancelToken;

enum class MeetingAudioPhase { idle, loading, paused, playing, completed, error };

struct MeetingAudioState {
    MeetingAudioPhase phase = MeetingAudioPhase::idle;
    std::chrono::milliseconds position {0};
    std::chrono::milliseconds duration {0}; // zero while unknown
    std::optional<QString> errorMessage; // only in the error phase

    friend bool operator==(const MeetingAudioState &, const MeetingAudioState &) = default;
};

// The platform's audio file player: what the recorded-audio player needs of it.
// A source call answers the duration when the player knows it.
class MeetingAudioFilePlayer : public QObject {
    Q_OBJECT
public:
    using Duration = std::optional<std::chrono::milliseconds>;
    using QObject::QObject;

    [[nodiscard]] virtual QCoro::Task<Result<Duration, QString>> setUrl(QString url) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<Duration, QString>> setFilePath(QString path) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void, QString>> play() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void, QString>> pause() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds position) = 0;
    virtual void dispose() = 0;

Q_SIGNALS:
    void positionChanged(std::chrono::milliseconds position);
    // None when the player lost the duration.
    void durationChanged(std::optional<std::chrono::milliseconds> duration);
    // The processing state became completed.
    void completed();
    void errorOccurred(QString error);
};

// Over Qt Multimedia to the default output (see meeting_audio_media_player.h);
// without the media library a player whose every step fails.
std::unique_ptr<MeetingAudioFilePlayer> createDefaultMeetingAudioFilePlayer();

// The file player with raw PCM turned into WAV first. Prepared files stay
// until disposal; a preparation that a newer load overtook is deleted.
class MeetingAudioPlayerBackend final : public QObject {
    Q_OBJECT
public:
    explicit MeetingAudioPlayerBackend(std::unique_ptr<MeetingAudioFilePlayer> player);
    ~MeetingAudioPlayerBackend() override;

    [[nodiscard]] QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> load(QString source, bool isPcm);
    [[nodiscard]] QCoro::Task<Result<void, QString>> play();
    [[nodiscard]] QCoro::Task<Result<void, QString>> pause();
    [[nodiscard]] QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds position);
    void dispose();

    MeetingAudioFilePlayer *player() const { return m_player.get(); }
    const QList<QString> &preparedFiles() const { return m_prepared; }

Q_SIGNALS:
    void completed();

private:
    std::unique_ptr<MeetingAudioFilePlayer> m_player;
    QList<QString> m_prepared;
    std::shared_ptr<ApiHttpCancelToken> m_inFlight;
    quint64 m_generation = 0;
    bool m_disposed = false;
};

// The recorded-audio player of the pending pane and the detail page: an
// observable state over the backend. Every step remembers the load it began
// in and drops its result once a newer load or the disposal came.
class MeetingAudioPlayerController final : public QObject {
    Q_OBJECT
public:
    // Without a player the default output's.
    explicit MeetingAudioPlayerController(std::unique_ptr<MeetingAudioFilePlayer> player = {},
                                          QObject *parent = nullptr);
    ~MeetingAudioPlayerController() override;

    const MeetingAudioState &value() const { return m_state; }
    bool isDisposed() const { return m_disposed; }
    MeetingAudioPlayerBackend *backend() const { return m_backend.get(); }

    [[nodiscard]] QCoro::Task<> load(QString source, bool isPcm);
    [[nodiscard]] QCoro::Task<> play();
    [[nodiscard]] QCoro::Task<Result<void, QString>> pause();
    [[nodiscard]] QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds position);
    [[nodiscard]] QCoro::Task<> retry();
    void dispose();

Q_SIGNALS:
    // A new state was published.
    void changed();

private:
    void publish(MeetingAudioState state);
    bool isStale(quint64 generation) const { return m_disposed || generation != m_generation; }
    [[nodiscard]] QCoro::Task<> onCompleted();

    std::unique_ptr<MeetingAudioPlayerBackend> m_backend;
    QList<QMetaObject::Connection> m_subscriptions;
    MeetingAudioState m_state;
    std::optional<QString> m_lastSource;
    bool m_lastPcm = false;
    bool m_disposed = false;
    quint64 m_generation = 0;
};

} // namespace nolk
