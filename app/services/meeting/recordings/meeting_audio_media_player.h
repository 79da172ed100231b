#pragma once

#include "app/services/meeting/recordings/meeting_audio_player_controller.h"

#include <QtMultimedia/QAudioDevice>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAudioOutput;
class QMediaPlayer;

namespace nolk {

class ApiHttpCancelToken;
class Timer;

// A playing player whose position stands still though its data is at hand:
// after a pause and a seek, GStreamer's audio sink can take its clock to be
// hours off, write far past the playing point and wait there while the
// player goes on saying playing. A seek resets the sink (and now and then
// stalls it again further on: that stall gets its own seek). A stall the
// seek does not move (no sound device) is not sought again.
class MeetingAudioStallWatch final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStallTime {1500};
    static constexpr std::chrono::milliseconds kPollInterval {250};
    using PositionSource = std::function<std::chrono::milliseconds()>;
    // Seeks near where the player stalled and answers where it went.
    using Reseek = std::function<std::chrono::milliseconds(std::chrono::milliseconds stalledAt)>;

    MeetingAudioStallWatch(PositionSource position, Reseek reseek, QObject *parent = nullptr);
    ~MeetingAudioStallWatch() override;

    // Playing with its data at hand: a player that waits for data is not stalled.
    void setRunning(bool running);

private:
    void poll();

    PositionSource m_position;
    Reseek m_reseek;
    Timer *m_timer;
    std::chrono::milliseconds m_last {0};
    std::chrono::milliseconds m_stillSince {0};
    // Where the stall being recovered stood, and where the seek took it.
    std::optional<std::chrono::milliseconds> m_stalledAt;
    std::chrono::milliseconds m_soughtTo {0};
};

// The recorded-audio file player over Qt Multimedia. The output device is
// the system's default unless one is given. A recording over http(s) is
// downloaded first and played from its local copy (see downloadMeetingAudio),
// which goes with the next source, the release or the player.
class MeetingAudioMediaPlayer final : public MeetingAudioFilePlayer {
    Q_OBJECT
public:
    explicit MeetingAudioMediaPlayer(std::optional<QAudioDevice> device = std::nullopt, QObject *parent = nullptr);
    ~MeetingAudioMediaPlayer() override;

    [[nodiscard]] QCoro::Task<Result<Duration, QString>> setUrl(QString url) override;
    [[nodiscard]] QCoro::Task<Result<Duration, QString>> setFilePath(QString path) override;
    [[nodiscard]] QCoro::Task<Result<void, QString>> play() override;
    [[nodiscard]] QCoro::Task<Result<void, QString>> pause() override;
    [[nodiscard]] QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds position) override;
    void dispose() override;

private:
    [[nodiscard]] QCoro::Task<Result<Duration, QString>> setSource(QUrl url);
    void updateStallWatch();
    // Stops a download under way and lets the local copy go.
    void dropDownload();

    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    MeetingAudioStallWatch *m_stallWatch;
    std::shared_ptr<ApiHttpCancelToken> m_downloading;
    QString m_downloaded;
};

} // namespace nolk
