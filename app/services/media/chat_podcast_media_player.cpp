#include "app/services/media/chat_podcast_media_player.h"

#include "runtime/async/signal_latch.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>

#include <qcoro/qcorosignal.h>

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
    return ChatPodcastAudioPlayer::State::stopped;
}

// The error's kind only: the player's own text may quote a signed URL.
QString chatPodcastPlayerErrorName(QMediaPlayer::Error error)
{
    const char *name = QMetaEnum::fromType<QMediaPlayer::Error>().valueToKey(error);
    return name ? QString::fromLatin1(name) : u"UnknownError"_s;
}

} // namespace

ChatPodcastMediaPlayer::ChatPodcastMediaPlayer(QObject *parent)
    : ChatPodcastAudioPlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { Q_EMIT stateChanged(chatPodcastPlayerState(state)); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT completed();
    });
}

ChatPodcastMediaPlayer::~ChatPodcastMediaPlayer() = default;

QCoro::Task<Result<void, QString>> ChatPodcastMediaPlayer::play(QString url)
{
    const QPointer<ChatPodcastMediaPlayer> guard(this);
    SignalLatch latch;
    std::optional<QString> failure;
    connect(m_player, &QMediaPlayer::mediaStatusChanged, &latch, [&latch, &failure](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia: latch.fire(); break;
        case QMediaPlayer::InvalidMedia:
            if (!failure)
                failure = u"InvalidMedia"_s;
            latch.fire();
            break;
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::LoadingMedia:
        case QMediaPlayer::StalledMedia: break;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, &latch, [&latch, &failure](QMediaPlayer::Error error) {
        failure = chatPodcastPlayerErrorName(error);
        latch.fire();
    });
    connect(this, &QObject::destroyed, &latch, [&latch] { latch.fire(); });
    m_player->setSource(QUrl(url));
    m_player->play();
    if (!latch.isFired()) {
        auto fired = qCoro(&latch, &SignalLatch::fired);
        co_await std::move(fired);
    }
    if (!guard)
        co_return Result<void, QString>::failure(u"player released"_s);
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
