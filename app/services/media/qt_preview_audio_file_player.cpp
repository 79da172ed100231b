// The timbre preview's file player over Qt Multimedia.
#include "app/services/audio/playback/local_wav_preview_player.h"
#include "app/services/media/media_player_load_watch.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace qt_preview_audio_file_player_internal {

// playFile() returns once playback has started; the end comes later, through completed() and
// isCompleted().
class QtPreviewAudioFilePlayer final : public PreviewAudioFilePlayer {
public:
    QtPreviewAudioFilePlayer()
        : m_player(new QMediaPlayer(this))
        , m_output(new QAudioOutput(this))
    {
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::EndOfMedia)
                return;
            // Set before the signal, so a slot that asks isCompleted() already sees true.
            m_completed = true;
            Q_EMIT completed();
        });
    }

    // The type is read from the file itself; the name says what it is.
    QCoro::Task<Result<void, QString>> playFile(QString path, QString) override
    {
        // Cleared before loading, so a replay does not show the end of the previous run.
        m_completed = false;
        // The player may be destroyed while the coroutine is suspended; after the await, members
        // may be touched only once this guard has been checked.
        const QPointer<QtPreviewAudioFilePlayer> guard(this);
        // Created before setSource(), so it is in place when loading begins.
        MediaPlayerLoadWatch watch(m_player, this);
        m_player->setSource(QUrl::fromLocalFile(path));
        // Built apart: GCC 12 destroys temporaries in a co_await operand twice.
        QCoro::Task<std::optional<QString>> waiting = watch.wait();
        const std::optional<QString> failure = co_await std::move(waiting);
        if (failure)
            co_return Result<void, QString>::failure(*failure);
        if (!guard)
            co_return Result<void, QString>::failure(u"player released"_s);
        m_player->play();
        // Catches only an error already present when play() returns; later ones are not part of
        // this result.
        if (m_player->error() != QMediaPlayer::NoError)
            co_return Result<void, QString>::failure(MediaPlayerLoadWatch::errorName(m_player->error()));
        co_return Result<void, QString>::success();
    }

    void stop() override
    {
        m_player->stop();
        // Dropping the source unloads the media. m_completed is left as it was, since stopping is
        // not reaching the end.
        m_player->setSource(QUrl());
    }

    bool isCompleted() const override { return m_completed; }

    std::optional<std::chrono::milliseconds> duration() const override
    {
        const qint64 ms = m_player->duration();
        // QMediaPlayer gives 0 while the length is unknown, which becomes none here.
        return ms > 0 ? std::optional(std::chrono::milliseconds(ms)) : std::nullopt;
    }

private:
    // A child of this object, as is the output, so Qt deletes both with it.
    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    bool m_completed = false;
};

} // namespace qt_preview_audio_file_player_internal

std::unique_ptr<PreviewAudioFilePlayer> createQtPreviewAudioFilePlayer()
{
    return std::make_unique<QtPreviewAudioFilePlayer>();
}

} // namespace nolk
