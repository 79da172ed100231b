#include "app/services/meeting/recordings/meeting_audio_media_player.h"

#include "runtime/async/signal_latch.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_audio_media_player_internal {

// The error's kind only: the player's own text may quote a signed URL.
QString meetingAudioPlayerErrorName(QMediaPlayer::Error error)
{
    const char *name = QMetaEnum::fromType<QMediaPlayer::Error>().valueToKey(error);
    return name ? QString::fromLatin1(name) : u"UnknownError"_s;
}

MeetingAudioFilePlayer::Duration meetingAudioDurationOf(qint64 ms)
{
    return ms > 0 ? MeetingAudioFilePlayer::Duration(std::chrono::milliseconds(ms)) : std::nullopt;
}

} // namespace meeting_audio_media_player_internal

std::unique_ptr<MeetingAudioFilePlayer> createDefaultMeetingAudioFilePlayer()
{
    return std::make_unique<MeetingAudioMediaPlayer>();
}

MeetingAudioMediaPlayer::MeetingAudioMediaPlayer(std::optional<QAudioDevice> device, QObject *parent)
    : MeetingAudioFilePlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_output(device ? new QAudioOutput(*device, this) : new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { Q_EMIT positionChanged(std::chrono::milliseconds(ms)); });
    connect(m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 ms) { Q_EMIT durationChanged(meetingAudioDurationOf(ms)); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT completed();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error) { Q_EMIT errorOccurred(meetingAudioPlayerErrorName(error)); });
}

MeetingAudioMediaPlayer::~MeetingAudioMediaPlayer() = default;

QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> MeetingAudioMediaPlayer::setUrl(QString url)
{
    return setSource(QUrl(url));
}

QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> MeetingAudioMediaPlayer::setFilePath(QString path)
{
    return setSource(QUrl::fromLocalFile(path));
}

QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> MeetingAudioMediaPlayer::setSource(QUrl url)
{
    using SourceResult = Result<Duration, QString>;
    const QPointer<MeetingAudioMediaPlayer> guard(this);
    SignalLatch latch;
    std::optional<QString> failure;
    connect(m_player, &QMediaPlayer::mediaStatusChanged, &latch, [&latch, &failure](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia: latch.fire(); break;
        case QMediaPlayer::InvalidMedia:
            if (!failure)
                failure = u"InvalidMedia"_s;
            latch.fire();
            break;
        case QMediaPlayer::NoMedia:
        case QMediaPlayer::LoadingMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::StalledMedia: break;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, &latch, [&latch, &failure](QMediaPlayer::Error error) {
        failure = meetingAudioPlayerErrorName(error);
        latch.fire();
    });
    connect(this, &QObject::destroyed, &latch, [&latch] { latch.fire(); });
    m_player->setSource(url);
    if (url.isEmpty())
        co_return SourceResult(u"no source"_s);
    if (!latch.isFired()) {
        auto fired = qCoro(&latch, &SignalLatch::fired);
        co_await std::move(fired);
    }
    if (!guard)
        co_return SourceResult(u"player released"_s);
    if (failure)
        co_return SourceResult(*failure);
    co_return SourceResult(meetingAudioDurationOf(m_player->duration()));
}

QCoro::Task<Result<void, QString>> MeetingAudioMediaPlayer::play()
{
    m_player->play();
    if (m_player->error() != QMediaPlayer::NoError)
        co_return Result<void, QString>::failure(meetingAudioPlayerErrorName(m_player->error()));
    co_return Result<void, QString>::success();
}

QCoro::Task<Result<void, QString>> MeetingAudioMediaPlayer::pause()
{
    m_player->pause();
    co_return Result<void, QString>::success();
}

QCoro::Task<Result<void, QString>> MeetingAudioMediaPlayer::seek(std::chrono::milliseconds position)
{
    m_player->setPosition(position.count());
    co_return Result<void, QString>::success();
}

void MeetingAudioMediaPlayer::dispose()
{
    m_player->stop();
    m_player->setSource(QUrl());
}

} // namespace nolk
