#pragma once

#include "app/services/meeting/recordings/meeting_audio_player_controller.h"

#include <QtMultimedia/QAudioDevice>

class QAudioOutput;
class QMediaPlayer;

namespace nolk {

// The recorded-audio file player over Qt Multimedia. The output device is
// the system's default unless one is given.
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

    QMediaPlayer *m_player;
    QAudioOutput *m_output;
};

} // namespace nolk
