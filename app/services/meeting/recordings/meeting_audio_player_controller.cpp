/*
 * Plays a meeting recording and keeps one observable state of it. A load passes from the
 * controller to the backend, which turns raw PCM into a temporary WAV file first and then hands a
 * path or address to the file player; the player's signals travel back into the published state.
 * Loads and disposal raise a generation number, and the controller drops what a coroutine brings
 * back under an older number. Either object may be deleted during a wait, so the coroutines look
 * at a QPointer before they touch members again. Play, pause and seek leave the number alone and
 * so do not invalidate one another.
 */
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_types.h"
#include "app/services/media/app_media_module.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"
#include "runtime/async/spawn.h"
#include "runtime/modules/module_loader.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_audio_player_internal {

// Runs on a worker thread. The list comes by value, so the worker has its own copy and the backend
// may clear its list or be destroyed meanwhile.
void meetingAudioRemovePrepared(QList<QString> files)
{
    for (const QString &file : files)
        removePreparedMeetingPcmAudio(file);
}

// Folders a crashed run left go once per process, when the first player is made, off the loop.
void meetingAudioSweepStaleOnce()
{
    // A plain bool without a lock: backends have to be created on one thread for this to hold.
    static bool swept = false;
    if (swept)
        return;
    swept = true;
    // Dropping the QFuture neither waits for the worker nor stops it, so the sweep goes on by
    // itself and its count is not used.
    QFuture<int> sweeping = QtConcurrent::run(&removeStaleMeetingPcmFolders);
    Q_UNUSED(sweeping);
}

// Without the media library: every source and step fails saying why.
class UnavailableMeetingAudioFilePlayer final : public MeetingAudioFilePlayer {
public:
    QCoro::Task<Result<Duration, QString>> setUrl(QString) override { co_return unavailable<Duration>(); }
    QCoro::Task<Result<Duration, QString>> setFilePath(QString) override { co_return unavailable<Duration>(); }
    QCoro::Task<Result<void, QString>> play() override { co_return unavailable<void>(); }
    QCoro::Task<Result<void, QString>> pause() override { co_return unavailable<void>(); }
    QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds) override { co_return unavailable<void>(); }
    void dispose() override { }

private:
    // A template because the steps differ in what they answer on success, a duration or nothing,
    // while the failure text is the same.
    template<typename T>
    static Result<T, QString> unavailable()
    {
        return Result<T, QString>::failure(kAppMediaUnavailable.toString());
    }
};

} // namespace meeting_audio_player_internal

// Asks for the media module on demand and falls back to the player that refuses each step. Callers
// therefore get a usable object in both cases and learn of the missing library through an ordinary
// failed result.
std::unique_ptr<MeetingAudioFilePlayer> createDefaultMeetingAudioFilePlayer()
{
    if (const AppMediaModule *media = onDemandModule<AppMediaModule>())
        return media->createMeetingAudioFilePlayer();
    return std::make_unique<UnavailableMeetingAudioFilePlayer>();
}

// Takes ownership of the player, which must not be null: it is connected here and used by the
// later calls without a check. The completed signal is passed on so that the controller can listen
// to the backend for it.
MeetingAudioPlayerBackend::MeetingAudioPlayerBackend(std::unique_ptr<MeetingAudioFilePlayer> player)
    : m_player(std::move(player))
{
    meetingAudioSweepStaleOnce();
    connect(m_player.get(), &MeetingAudioFilePlayer::completed, this, &MeetingAudioPlayerBackend::completed);
}

MeetingAudioPlayerBackend::~MeetingAudioPlayerBackend()
{
    dispose();
}

// Non-PCM sources go straight to the player; PCM is prepared into a file first. A new call cancels
// the preparation of the one before, so at most the newest preparation leads to a file the player
// opens. The answer is the duration if the player knows it, or the text of the failure.
QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> MeetingAudioPlayerBackend::load(QString source,
                                                                                               bool isPcm)
{
    using LoadResult = Result<MeetingAudioFilePlayer::Duration, QString>;
    // Raised before any wait, so an earlier load that wakes up later finds its number outdated.
    const quint64 generation = ++m_generation;
    if (m_inFlight)
        m_inFlight->cancel();
    m_inFlight.reset();
    const QPointer<MeetingAudioPlayerBackend> guard(this);
    if (!isPcm && !isPcmMeetingAudioSource(source)) {
        const QUrl url(source);
        // Holds for file: URIs. A bare path such as /tmp/a.mp3 has no scheme and goes to setUrl
        // like an http address.
        if (url.isLocalFile()) {
            QCoro::Task<LoadResult> setting = m_player->setFilePath(url.toLocalFile());
            co_return co_await std::move(setting);
        }
        QCoro::Task<LoadResult> setting = m_player->setUrl(std::move(source));
        co_return co_await std::move(setting);
    }
    std::shared_ptr<ApiHttpCancelToken> token = ApiHttpCancelToken::create();
    // Shared with the preparation, so that a later load or the disposal can cancel it from outside
    // while this coroutine waits.
    m_inFlight = token;
    QCoro::Task<Result<QString, MeetingPcmFailure>> preparing = prepareMeetingPcmAudio(std::move(source), token);
    const Result<QString, MeetingPcmFailure> prepared = co_await std::move(preparing);
    // Reads nothing but the local result, so it needs no guard even if the backend went during the
    // wait.
    if (!prepared.isSuccess())
        co_return LoadResult(prepared.error().message);
    const QString file = prepared.value();
    // Cancelling can come too late to stop a preparation that was just finishing. Such a file is
    // in no list yet, so it has to be deleted here or it would stay until a later sweep. The empty
    // success is harmless, as the controller compares its own generation before it looks at the
    // result.
    if (!guard || m_disposed || m_generation != generation) {
        QFuture<void> removing = QtConcurrent::run(&meetingAudioRemovePrepared, QList<QString> {file});
        Q_UNUSED(removing);
        co_return LoadResult(MeetingAudioFilePlayer::Duration {});
    }
    // Listed before the wait below, so that a disposal during that wait finds the file and deletes
    // it.
    m_prepared.append(file);
    QCoro::Task<LoadResult> setting = m_player->setFilePath(file);
    LoadResult set = co_await std::move(setting);
    if (!set.isSuccess()) {
        // The player refused the file, so it leaves the list and the disk now instead of at
        // disposal. The list belongs to the backend and needs the guard; the path is a local copy.
        if (guard)
            m_prepared.removeAll(file);
        removePreparedMeetingPcmAudio(file);
    }
    co_return set;
}

// Hands out the player's own task without a coroutine of its own. The same holds for pause and
// seek.
QCoro::Task<Result<void, QString>> MeetingAudioPlayerBackend::play()
{
    return m_player->play();
}

QCoro::Task<Result<void, QString>> MeetingAudioPlayerBackend::pause()
{
    return m_player->pause();
}

QCoro::Task<Result<void, QString>> MeetingAudioPlayerBackend::seek(std::chrono::milliseconds position)
{
    return m_player->seek(position);
}

// Runs once, from the owner or from the destructor. The raised generation and the flag make a
// preparation still under way delete its own file when it returns.
void MeetingAudioPlayerBackend::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    if (m_inFlight)
        m_inFlight->cancel();
    m_inFlight.reset();
    // The player lets go before the deletion starts, as one of the files may be the one it is
    // playing.
    m_player->dispose();
    if (!m_prepared.isEmpty()) {
        // Deleting a long recording takes a while: off the loop.
        QFuture<void> removing = QtConcurrent::run(&meetingAudioRemovePrepared, m_prepared);
        Q_UNUSED(removing);
    }
    m_prepared.clear();
}

// Builds the backend around the given player, or the default one for null, and turns the player's
// signals into states. The connections are kept so that dispose can cut them before the player is
// shut down.
MeetingAudioPlayerController::MeetingAudioPlayerController(std::unique_ptr<MeetingAudioFilePlayer> player,
                                                           QObject *parent)
    : QObject(parent)
    , m_backend(std::make_unique<MeetingAudioPlayerBackend>(player ? std::move(player)
                                                                   : createDefaultMeetingAudioFilePlayer()))
{
    MeetingAudioFilePlayer *source = m_backend->player();
    m_subscriptions.append(
        connect(source, &MeetingAudioFilePlayer::positionChanged, this, [this](std::chrono::milliseconds position) {
            // After completion the position has been put back to zero; a late report from the
            // player would move it to the end again.
            if (m_disposed || m_state.phase == MeetingAudioPhase::completed)
                return;
            MeetingAudioState next = m_state;
            next.position = position;
            publish(next);
        }));
    m_subscriptions.append(connect(source, &MeetingAudioFilePlayer::durationChanged, this,
                                   [this](std::optional<std::chrono::milliseconds> duration) {
                                       MeetingAudioState next = m_state;
                                       // A lost duration keeps the last known one: with 90 s
                                       // known, an empty report leaves 90 s and not zero.
                                       next.duration = duration.value_or(m_state.duration);
                                       publish(next);
                                   }));
    m_subscriptions.append(connect(m_backend.get(), &MeetingAudioPlayerBackend::completed, this, [this] {
        if (!m_disposed)
            spawn(u"MeetingAudioPlayer", u"completion"_s, onCompleted());
    }));
    m_subscriptions.append(connect(source, &MeetingAudioFilePlayer::errorOccurred, this, [this](const QString &) {
        MeetingAudioState next = m_state;
        next.phase = MeetingAudioPhase::error;
        next.errorMessage = S::current().meetingRecordingPlaybackFailed();
        publish(next);
    }));
}

MeetingAudioPlayerController::~MeetingAudioPlayerController()
{
    dispose();
}

// The one place that replaces the state. It ignores calls after disposal and clears the error text
// outside the error phase, so callers can copy the old state and change just the phase.
void MeetingAudioPlayerController::publish(MeetingAudioState state)
{
    if (m_disposed)
        return;
    if (state.phase != MeetingAudioPhase::error)
        state.errorMessage.reset();
    m_state = std::move(state);
    Q_EMIT changed();
}

QCoro::Task<> MeetingAudioPlayerController::load(QString source, bool isPcm)
{
    if (m_disposed)
        co_return;
    const quint64 generation = ++m_generation;
    // Remembered for retry, and before the source is moved into the backend.
    m_lastSource = source;
    m_lastPcm = isPcm;
    // A fresh state, so position and duration of the previous recording return to zero.
    publish(MeetingAudioState {.phase = MeetingAudioPhase::loading});
    const QPointer<MeetingAudioPlayerController> guard(this);
    QCoro::Task<Result<MeetingAudioFilePlayer::Duration, QString>> loading = m_backend->load(std::move(source), isPcm);
    const Result<MeetingAudioFilePlayer::Duration, QString> loaded = co_await std::move(loading);
    // Tested before success: an overtaken load usually ends as a cancelled one, and its failure
    // must not replace the state of the newer load.
    if (!guard || isStale(generation))
        co_return;
    if (!loaded.isSuccess()) {
        publish(MeetingAudioState {.phase = MeetingAudioPhase::error,
                                   .errorMessage = S::current().meetingRecordingPlaybackFailed()});
        co_return;
    }
    // Loading does not start playback. An unknown duration is shown as zero until the player
    // reports one.
    publish(MeetingAudioState {.phase = MeetingAudioPhase::paused,
                               .duration = loaded.value().value_or(std::chrono::milliseconds {0})});
}

QCoro::Task<> MeetingAudioPlayerController::play()
{
    if (m_disposed)
        co_return;
    const quint64 generation = m_generation;
    const QPointer<MeetingAudioPlayerController> guard(this);
    // A finished recording starts over from zero. The result of the seek is ignored, and play is
    // attempted whatever it was.
    if (m_state.phase == MeetingAudioPhase::completed) {
        QCoro::Task<Result<void, QString>> seeking = m_backend->seek(std::chrono::milliseconds {0});
        const Result<void, QString> sought = co_await std::move(seeking);
        Q_UNUSED(sought);
        if (!guard || isStale(generation))
            co_return;
        MeetingAudioState next = m_state;
        next.phase = MeetingAudioPhase::playing;
        next.position = std::chrono::milliseconds {0};
        publish(next);
    } else {
        MeetingAudioState next = m_state;
        next.phase = MeetingAudioPhase::playing;
        publish(next);
    }
    // The state says playing at once; a refusal of the player turns it into an error later.
    QCoro::Task<Result<void, QString>> playing = m_backend->play();
    const Result<void, QString> started = co_await std::move(playing);
    if (!guard || isStale(generation) || started.isSuccess())
        co_return;
    MeetingAudioState next = m_state;
    next.phase = MeetingAudioPhase::error;
    next.errorMessage = S::current().meetingRecordingPlaybackFailed();
    publish(next);
}

// Unlike play, a failure leaves the published state as it was and goes back to the caller.
QCoro::Task<Result<void, QString>> MeetingAudioPlayerController::pause()
{
    const quint64 generation = m_generation;
    const QPointer<MeetingAudioPlayerController> guard(this);
    QCoro::Task<Result<void, QString>> pausing = m_backend->pause();
    Result<void, QString> paused = co_await std::move(pausing);
    if (!paused.isSuccess())
        co_return paused;
    if (guard && !isStale(generation)) {
        MeetingAudioState next = m_state;
        next.phase = MeetingAudioPhase::paused;
        publish(next);
    }
    co_return paused;
}

// The new position is published once the player has accepted it; the phase stays the same.
QCoro::Task<Result<void, QString>> MeetingAudioPlayerController::seek(std::chrono::milliseconds position)
{
    const quint64 generation = m_generation;
    const QPointer<MeetingAudioPlayerController> guard(this);
    QCoro::Task<Result<void, QString>> seeking = m_backend->seek(position);
    Result<void, QString> sought = co_await std::move(seeking);
    if (!sought.isSuccess())
        co_return sought;
    if (guard && !isStale(generation)) {
        MeetingAudioState next = m_state;
        next.position = position;
        publish(next);
    }
    co_return sought;
}

// Repeats the last load with its PCM flag and does nothing before a first load. It ends paused,
// like any successful load.
QCoro::Task<> MeetingAudioPlayerController::retry()
{
    if (m_disposed || !m_lastSource)
        co_return;
    QCoro::Task<> loading = load(*m_lastSource, m_lastPcm);
    co_await std::move(loading);
}

// Pauses and rewinds the player before completed is published, so state and player agree on
// position zero. If the pause fails the seek is skipped, and the last result decides between
// completed and error.
QCoro::Task<> MeetingAudioPlayerController::onCompleted()
{
    const quint64 generation = m_generation;
    const QPointer<MeetingAudioPlayerController> guard(this);
    QCoro::Task<Result<void, QString>> pausing = m_backend->pause();
    Result<void, QString> step = co_await std::move(pausing);
    if (guard && step.isSuccess()) {
        QCoro::Task<Result<void, QString>> seeking = m_backend->seek(std::chrono::milliseconds {0});
        step = co_await std::move(seeking);
    }
    if (!guard || isStale(generation))
        co_return;
    MeetingAudioState next = m_state;
    if (step.isSuccess()) {
        next.phase = MeetingAudioPhase::completed;
        next.position = std::chrono::milliseconds {0};
    } else {
        next.phase = MeetingAudioPhase::error;
        next.errorMessage = S::current().meetingRecordingPlaybackFailed();
    }
    publish(next);
}

// Raises the generation first, so waiting steps drop their results, then cuts the signals and
// shuts the backend down. Later calls return at once.
void MeetingAudioPlayerController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    for (const QMetaObject::Connection &subscription : std::as_const(m_subscriptions))
        disconnect(subscription);
    m_subscriptions.clear();
    m_backend->dispose();
}

} // namespace nolk
