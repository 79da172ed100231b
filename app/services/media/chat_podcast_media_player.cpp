/*
 * Plays podcast audio with a QMediaPlayer feeding a QAudioOutput, and translates Qt's signals into
 * those of the base class. The result of play() tells only whether the source loaded; pausing,
 * stopping and reaching the end are reported later through stateChanged and completed.
 */
#include "app/services/media/chat_podcast_media_player.h"

#include "app/services/media/app_media_module.h"
#include "app/services/media/media_player_load_watch.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

ChatPodcastAudioPlayer::State chatPodcastPlayerState(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::PlayingState: return ChatPodcastAudioPlayer::State::playing;
    case QMediaPlayer::PausedState: return ChatPodcastAudioPlayer::State::paused;
    case QMediaPlayer::StoppedState: return ChatPodcastAudioPlayer::State::stopped;
    }
    // Reached only by a value outside the three enumerators, which counts as stopped.
    return ChatPodcastAudioPlayer::State::stopped;
}

} // namespace

std::unique_ptr<ChatPodcastAudioPlayer> createChatPodcastMediaPlayer()
{
    return std::make_unique<ChatPodcastMediaPlayer>();
}

ChatPodcastMediaPlayer::ChatPodcastMediaPlayer(QObject *parent)
    : ChatPodcastAudioPlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { Q_EMIT stateChanged(chatPodcastPlayerState(state)); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // Only the media status tells a natural end from a call to stop(), as both leave the
        // player in StoppedState.
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT completed();
    });
}

ChatPodcastMediaPlayer::~ChatPodcastMediaPlayer() = default;

QCoro::Task<Result<void, QString>> ChatPodcastMediaPlayer::play(QString url)
{
    // Made before setSource(), so that no status change or error of the new source can come before
    // the watch exists.
    MediaPlayerLoadWatch watch(m_player, this);
    m_player->setSource(QUrl(url));
    m_player->play();
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QString>> waiting = watch.wait();
    const std::optional<QString> failure = co_await std::move(waiting);
    if (failure)
        co_return Result<void, QString>::failure(*failure);
    co_return Result<void, QString>::success();
}

void ChatPodcastMediaPlayer::pause()
{
    m_player->pause();
}

void ChatPodcastMediaPlayer::stop()
{
    m_player->stop();
}

} // namespace nolk
