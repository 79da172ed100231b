/*
 * Plays a recording through QMediaPlayer and recovers playback that stands still. setUrl first
 * brings an http(s) recording to a local copy, then it and setFilePath go through setSource, which
 * waits until the player has loaded or failed. m_downloading marks the download that still counts
 * and m_downloaded the copy to delete, and dropDownload ends both. The player's state changes
 * switch the stall watch on and off, and the watch polls the position and seeks again when it
 * stops moving.
 */
#include "app/services/meeting/recordings/meeting_audio_media_player.h"

#include "app/network/http/api_http_types.h"
#include "app/services/media/app_media_module.h"
#include "app/services/media/media_player_load_watch.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>

#include <utility>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace nolk {

inline namespace meeting_audio_media_player_internal {

constexpr QStringView kMeetingAudioPlayerTag = u"MeetingAudioMediaPlayer";

// QMediaPlayer reports 0 while it does not know the length, so 0 and below become an empty
// duration.
MeetingAudioFilePlayer::Duration meetingAudioDurationOf(qint64 ms)
{
    return ms > 0 ? MeetingAudioFilePlayer::Duration(std::chrono::milliseconds(ms)) : std::nullopt;
}

} // namespace meeting_audio_media_player_internal

MeetingAudioStallWatch::MeetingAudioStallWatch(PositionSource position, Reseek reseek, QObject *parent)
    : QObject(parent)
    , m_position(std::move(position))
    , m_reseek(std::move(reseek))
    , m_timer(new Timer(this))
{
    m_timer->setInterval(kPollInterval);
    connect(m_timer, &Timer::timeout, this, &MeetingAudioStallWatch::poll);
}

MeetingAudioStallWatch::~MeetingAudioStallWatch() = default;

void MeetingAudioStallWatch::setRunning(bool running)
{
    // State signals can repeat without a change. Starting over on each would reset m_stillSince,
    // and a stall might not reach kStallTime.
    if (running == m_timer->isActive())
        return;
    if (!running) {
        m_timer->stop();
        return;
    }
    // A new run may try again what the last one could not clear.
    m_stalledAt.reset();
    m_last = m_position();
    m_stillSince = Clock::current().monotonic();
    m_timer->start();
}

void MeetingAudioStallWatch::poll()
{
    const milliseconds position = m_position();
    const milliseconds now = Clock::current().monotonic();
    if (position != m_last) {
        m_last = position;
        m_stillSince = now;
        // Only a position other than the stalled one and the seek's target proves that playback
        // moves again. After a stall at 42000 ms and a seek to 41999, a report of 42000 keeps the
        // mark, while 42250 clears it and lets a later stall have its own seek.
        if (m_stalledAt && position != *m_stalledAt && position != m_soughtTo)
            m_stalledAt.reset();
        return;
    }
    // One seek per stall. With the position still since 10000 ms on the clock, the poll at 11250
    // sees 1250 ms and waits, and the one at 11500 reaches the 1500 ms and seeks.
    if (m_stalledAt || now - m_stillSince < kStallTime)
        return;
    m_stalledAt = position;
    Log::warning(kMeetingAudioPlayerTag,
                 u"playback stalled at %1 ms while playing; seeking again"_s.arg(position.count()));
    m_soughtTo = m_reseek(position);
    // The target becomes the last known position, so the jump made by the seek itself is not taken
    // for playback.
    m_last = m_soughtTo;
    m_stillSince = now;
}

std::unique_ptr<MeetingAudioFilePlayer> createMeetingAudioMediaPlayer()
{
    return std::make_unique<MeetingAudioMediaPlayer>();
}

MeetingAudioMediaPlayer::MeetingAudioMediaPlayer(std::optional<QAudioDevice> device, QObject *parent)
    : MeetingAudioFilePlayer(parent)
    , m_player(new QMediaPlayer(this))
    , m_output(device ? new QAudioOutput(*device, this) : new QAudioOutput(this))
    , m_stallWatch(new MeetingAudioStallWatch([this] { return milliseconds(m_player->position()); },
                                              [this](milliseconds at) {
                                                  // Qt drops a seek to the very position it stands at.
                                                  const milliseconds to
                                                      = at > milliseconds(0) ? at - milliseconds(1) : milliseconds(1);
                                                  // A stall at 42000 ms seeks to 41999, and one at 0
                                                  // goes to 1 because there is nothing before it.
                                                  m_player->setPosition(to.count());
                                                  return to;
                                              },
                                              this))
{
    m_player->setAudioOutput(m_output);
    // The watch depends on playback state and media status together, so both signals lead to
    // updateStallWatch.
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MeetingAudioMediaPlayer::updateStallWatch);
    connect(m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { Q_EMIT positionChanged(std::chrono::milliseconds(ms)); });
    connect(m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 ms) { Q_EMIT durationChanged(meetingAudioDurationOf(ms)); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        updateStallWatch();
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT completed();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error) { Q_EMIT errorOccurred(MediaPlayerLoadWatch::errorName(error)); });
}

MeetingAudioMediaPlayer::~MeetingAudioMediaPlayer()
{
    // The pipeline lets the file go before the file goes.
    m_player->setSource(QUrl());
    dropDownload();
}

void MeetingAudioMediaPlayer::dropDownload()
{
    if (m_downloading)
        m_downloading->cancel();
    m_downloading.reset();
    if (m_downloaded.isEmpty())
        return;
    // A long recording takes a while to delete: off the loop.
    QFuture<void> removing = QtConcurrent::run(&removePreparedMeetingPcmAudio, std::exchange(m_downloaded, {}));
    Q_UNUSED(removing);
}

void MeetingAudioMediaPlayer::updateStallWatch()
{
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    // Buffering, loading and the end of the media also hold the position still, so they must not
    // count as stalls.
    m_stallWatch->setRunning(m_player->playbackState() == QMediaPlayer::PlayingState
                             && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia));
}

QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> MeetingAudioMediaPlayer::setUrl(QString url)
{
    using SourceResult = Result<Duration, QString>;
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // Other schemes, and addresses without one, go to the player as they are, with no download.
    if (scheme != u"http" && scheme != u"https") {
        QCoro::Task<SourceResult> setting = setSource(address);
        co_return co_await std::move(setting);
    }
    m_player->setSource(QUrl());
    dropDownload();
    const QPointer<MeetingAudioMediaPlayer> guard(this);
    const std::shared_ptr<ApiHttpCancelToken> token = ApiHttpCancelToken::create();
    // The token doubles as the mark of the current download. A second http(s) setUrl replaces it,
    // so the first call sees a different token when it resumes and must not touch the player.
    m_downloading = token;
    QCoro::Task<Result<QString, MeetingPcmFailure>> downloading = downloadMeetingAudio(std::move(url), token);
    const Result<QString, MeetingPcmFailure> downloaded = co_await std::move(downloading);
    if (!guard || m_downloading != token) {
        // Released or given another source meanwhile.
        if (downloaded.isSuccess()) {
            // This copy never reached m_downloaded, so dropDownload would not find it and it has
            // to be removed here.
            QFuture<void> removing = QtConcurrent::run(&removePreparedMeetingPcmAudio, downloaded.value());
            Q_UNUSED(removing);
        }
        co_return SourceResult::failure(u"player released"_s);
    }
    m_downloading.reset();
    if (!downloaded.isSuccess()) {
        Log::warning(kMeetingAudioPlayerTag, u"recording download failed: "_s + downloaded.error().message);
        co_return SourceResult::failure(downloaded.error().message);
    }
    // Recorded before loading, so that the copy is still found and deleted if the load fails or
    // another source takes over.
    m_downloaded = downloaded.value();
    QCoro::Task<SourceResult> setting = setSource(QUrl::fromLocalFile(m_downloaded));
    co_return co_await std::move(setting);
}

QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> MeetingAudioMediaPlayer::setFilePath(QString path)
{
    // The old source is let go before its local copy is deleted, as in the destructor.
    m_player->setSource(QUrl());
    dropDownload();
    return setSource(QUrl::fromLocalFile(path));
}

QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> MeetingAudioMediaPlayer::setSource(QUrl url)
{
    using SourceResult = Result<Duration, QString>;
    if (url.isEmpty())
        co_return SourceResult::failure(u"no source"_s);
    const QPointer<MeetingAudioMediaPlayer> guard(this);
    // The watch is in place before setSource, which may already change the player's status. The
    // guard is needed because this object can be destroyed during the wait, and m_player goes with
    // it.
    MediaPlayerLoadWatch watch(m_player, this);
    m_player->setSource(url);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QString>> waiting = watch.wait();
    const std::optional<QString> failure = co_await std::move(waiting);
    if (failure)
        co_return SourceResult::failure(*failure);
    if (!guard)
        co_return SourceResult::failure(u"player released"_s);
    co_return SourceResult::success(meetingAudioDurationOf(m_player->duration()));
}

QCoro::Task<Result<void, QString>> MeetingAudioMediaPlayer::play()
{
    m_player->play();
    // Catches only an error known right after the call. Later ones arrive through errorOccurred.
    if (m_player->error() != QMediaPlayer::NoError)
        co_return Result<void, QString>::failure(MediaPlayerLoadWatch::errorName(m_player->error()));
    co_return Result<void, QString>::success();
}

QCoro::Task<Result<void, QString>> MeetingAudioMediaPlayer::pause()
{
    m_player->pause();
    co_return Result<void, QString>::success();
}

QCoro::Task<Result<void, QString>> MeetingAudioMediaPlayer::seek(std::chrono::milliseconds position)
{
    // Success means the request was handed over. The position reached is reported by
    // positionChanged.
    m_player->setPosition(position.count());
    co_return Result<void, QString>::success();
}

void MeetingAudioMediaPlayer::dispose()
{
    m_player->stop();
    m_player->setSource(QUrl());
    // A setUrl still waiting for its download then finds its token gone and ends with a failure
    // instead of loading the file.
    dropDownload();
}

} // namespace nolk
