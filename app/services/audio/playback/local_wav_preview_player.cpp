/*
 * Plays a byte buffer by writing it to a temporary file on a worker thread and giving that file to
 * a PreviewAudioFilePlayer. playBytes() moves from preparing to playing, and reports success only
 * after short waits have shown that playback did not end at once. m_suppressCompletion masks
 * completion signals while playback is being stopped or replaced; otherwise onCompleted() ends the
 * preview and deletes the file. The change callback runs on these state changes, and coroutines
 * check a QPointer after each wait, since the player may be destroyed meanwhile.
 */
#include "app/services/audio/playback/local_wav_preview_player.h"

#include "app/services/audio/app_audio_module.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"
#include "runtime/paths/standard_paths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QPointer>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace local_wav_preview_player_internal {

constexpr auto kWavPreviewTag = u"SettingsPreview";

// Stands in when the audio module cannot be had, so that callers get an ordinary failure from
// playFile() and need no null check.
class UnavailablePreviewAudioFilePlayer final : public PreviewAudioFilePlayer {
public:
    QCoro::Task<Result<void, QString>> playFile(QString, QString) override
    {
        co_return Result<void, QString>::failure(kAppAudioUnavailable.toString());
    }
    void stop() override { }
    bool isCompleted() const override { return false; }
    std::optional<std::chrono::milliseconds> duration() const override { return std::nullopt; }
};

// Only letters, digits, '-' and '_' name a file.
QString wavPreviewFilePart(const QString &text)
{
    QString part;
    // Separators and dots become '_' too, so a name cannot lead out of the folder: "../x" gives
    // "___x".
    for (const QChar c : text)
        part += c.isLetterOrNumber() || c == u'-' || c == u'_' ? c : u'_';
    return part;
}

// On a worker: the file, owner-only, flushed; false when any step failed.
bool writeWavPreviewFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed before the first byte is written, so the audio is not in the file under wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure, and the partial file is removed below.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written)
        QFile::remove(path);
    return written;
}

} // namespace local_wav_preview_player_internal

std::unique_ptr<PreviewAudioFilePlayer> createDefaultPreviewAudioFilePlayer()
{
    if (const AppAudioModule *module = onDemandModule<AppAudioModule>())
        return module->createPreviewAudioFilePlayer();
    return std::make_unique<UnavailablePreviewAudioFilePlayer>();
}

LocalWavPreviewPlayer::LocalWavPreviewPlayer(QString name, std::unique_ptr<PreviewAudioFilePlayer> player,
                                             QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_player(player ? std::move(player) : createDefaultPreviewAudioFilePlayer())
{
    connect(m_player.get(), &PreviewAudioFilePlayer::completed, this, &LocalWavPreviewPlayer::onCompleted);
}

LocalWavPreviewPlayer::~LocalWavPreviewPlayer()
{
    // Playback is stopped before the file it reads is deleted.
    m_player->stop();
    removeTemporaryFile();
}

QCoro::Task<Result<void, QString>> LocalWavPreviewPlayer::playBytes(QByteArray bytes, QString name)
{
    using PlayResult = Result<void, QString>;
    if (bytes.size() < kMinimumBytes)
        co_return PlayResult::failure(u"audio too small ("_s + QString::number(bytes.size()) + u')');
    // Only the leading RIFF tag decides. Other data is still played, as .bin with a generic MIME
    // type.
    const bool wav = bytes.size() >= 12 && bytes.startsWith("RIFF");
    m_preparing = true;
    notify();

    const QString folder = StandardPaths::privateTemp();
    if (folder.isEmpty()) {
        m_preparing = false;
        notify();
        co_return PlayResult::failure(u"no private temporary folder"_s);
    }
    const QString path = folder + u"/nolk_"_s + wavPreviewFilePart(m_name) + u'_' + wavPreviewFilePart(name) + u'_'
        + QString::number(Clock::current().nowMs()) + (wav ? u".wav"_s : u".bin"_s);
    const QPointer<LocalWavPreviewPlayer> self(this);
    QFuture<bool> writing = QtConcurrent::run(&writeWavPreviewFile, path, bytes);
    const bool written = co_await writing;
    // m_temporaryFile does not hold this path yet, so the destructor could not remove the file; it
    // is done here.
    if (!self) {
        QFile::remove(path);
        co_return PlayResult::failure(u"player released"_s);
    }
    // A failed write ends only the preparing state; the earlier file and its playback are left as
    // they were.
    if (!written) {
        m_preparing = false;
        notify();
        co_return PlayResult::failure(u"the preview file could not be written"_s);
    }
    removeTemporaryFile();
    m_temporaryFile = path;

    // Stopping the previous sound may still raise its completion signal. Unmasked, onCompleted()
    // would stop the new playback and delete the new file.
    m_suppressCompletion = true;
    m_player->stop();
    QCoro::Task<PlayResult> playing = m_player->playFile(path, wav ? u"audio/wav"_s : u"application/octet-stream"_s);
    const PlayResult played = co_await std::move(playing);
    if (!self)
        co_return PlayResult::failure(u"player released"_s);
    if (!played.isSuccess()) {
        // Late signals of the failed start pass while still masked. The file stays until the next
        // play, stop() or destruction.
        co_await sleepFor(50ms);
        if (self) {
            m_suppressCompletion = false;
            m_preparing = false;
            notify();
        }
        co_return played;
    }
    co_await sleepFor(50ms);
    if (!self)
        co_return PlayResult::failure(u"player released"_s);
    // Completions count again from here, so a sound that ends within the next 80 ms is noticed.
    // Success is thus reported no sooner than about 130 ms after playback began.
    m_suppressCompletion = false;
    co_await sleepFor(80ms);
    if (!self)
        co_return PlayResult::failure(u"player released"_s);
    if (!m_player->isCompleted()) {
        m_preparing = false;
        m_playing = true;
        notify();
        const std::optional<std::chrono::milliseconds> duration = m_player->duration();
        // An unknown duration is logged as -1.
        Log::info(kWavPreviewTag,
                  u"["_s + m_name + u"] playing bytes="_s + QString::number(bytes.size()) + u" durationMs="_s
                      + QString::number(duration ? duration->count() : -1));
        co_return PlayResult::success();
    }
    m_preparing = false;
    m_playing = false;
    notify();
    co_return PlayResult::failure(u"player completed immediately ("_s + QString::number(bytes.size()) + u" bytes)"_s);
}

QCoro::Task<> LocalWavPreviewPlayer::stop()
{
    const QPointer<LocalWavPreviewPlayer> self(this);
    // Masked for the 40 ms after stopping, so a late completion signal does not run onCompleted()
    // as well; the state is cleared once, below.
    m_suppressCompletion = true;
    m_player->stop();
    co_await sleepFor(40ms);
    if (!self)
        co_return;
    m_suppressCompletion = false;
    m_playing = false;
    m_preparing = false;
    removeTemporaryFile();
    notify();
}

void LocalWavPreviewPlayer::notify()
{
    if (m_changeCallback)
        m_changeCallback();
}

void LocalWavPreviewPlayer::onCompleted()
{
    if (m_suppressCompletion)
        return;
    m_playing = false;
    m_preparing = false;
    // Heard: the file has served its purpose.
    m_player->stop();
    // Removed only after the player was stopped, so that it no longer plays from the file.
    removeTemporaryFile();
    notify();
}

void LocalWavPreviewPlayer::removeTemporaryFile()
{
    // The path is cleared as it is read, so a second call does nothing.
    if (const std::optional<QString> file = std::exchange(m_temporaryFile, std::nullopt))
        QFile::remove(*file);
}

} // namespace nolk
