#pragma once

#include "app/services/media/chat_podcast_playback_controller.h"

class QAudioOutput;
class QMediaPlayer;

namespace nolk {

// The podcast player over Qt Multimedia, to the default audio output.
class ChatPodcastMediaPlayer final : public ChatPodcastAudioPlayer {
    Q_OBJECT
public:
    explicit ChatPodcastMediaPlayer(QObject *parent = nullptr);
    ~ChatPodcastMediaPlayer() override;

    [[nodiscard]] QCoro::Task<Result<void, QString>> play(QString url) override;
    void pause() override;
    void stop() override;

private:
    QMediaPlayer *m_player;
    QAudioOutput *m_output;
};

} // namespace nolk
